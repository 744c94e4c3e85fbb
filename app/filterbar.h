#pragma once
// The filter bar above the event tree: text (plain or a regular expression),
// a toggle per event type, an optional date-time range, and what matched.
// It gathers the filter and asks the document it observes for it; the
// document does the filtering, and the bar shows what it matched.
#include "app/model/eventfilter.h"
#include "app/model/eventtreemodel.h"

#include <QTimer>
#include <QWidget>
#include <array>

class QCheckBox;
class QDateTimeEdit;
class QLabel;
class QLineEdit;
class QToolButton;

namespace zeq {

class TLogDocument;

class TFilterBar : public QWidget {
    Q_OBJECT
public:
    explicit TFilterBar(QWidget* parent = nullptr);

    TEventFilter Filter() const;
    // From now on the bar's filter is asked of `document`, and its counts shown.
    void Observe(TLogDocument* document);
    // Asks the document for the bar's filter now.
    void Apply();
    // Shows what the tree holds under the filter, or why it holds nothing.
    void ShowCounts(const TMatchCounts& counts, const QString& error);
    // While a filter is being matched.
    void ShowFiltering();
    // Shows the bar with the text selected for typing over.
    void Open();
    // Emits filterChanged now for typing still gathered, so that a command
    // right after the last key acts on what was typed.
    void FlushTyping();
    // Sets the range's bounds to the days a log covers, unless the user set them.
    void SetRangeBounds(TDateTime first, TDateTime last);
    // Turns both bounds on at the minutes of `from` and `until` (inclusive),
    // as one change.
    void SetRange(TDateTime from, TDateTime until);
    // Narrows the filter to the events of one problem (the Problems panel's
    // double click); its button, or closing the bar, lets it go.
    void SetProblem(const TProblemKey& problem);

    QLineEdit* edtText = nullptr;
    QCheckBox* chkRegularExpression = nullptr;
    // Information, warning, error, exception.
    std::array<QToolButton*, 4> btnTypes{};
    QCheckBox* chkFrom = nullptr;
    QDateTimeEdit* dtpFrom = nullptr;
    QCheckBox* chkUntil = nullptr;
    QDateTimeEdit* dtpUntil = nullptr;
    QLabel* lblMatches = nullptr;
    QToolButton* btnClose = nullptr;
    QToolButton* btnProblem = nullptr;

signals:
    // The filter changed (typing is gathered for a moment first).
    void filterChanged();
    // Return in the text: next match; Shift+Return: previous.
    void findNext(bool backward);
    // Escape or the close button: the bar hides and the filter is cleared.
    void closed();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void Changed(bool soon);
    void Close();

    void ShowDocumentCounts();

    TLogDocument* FDocument = nullptr;
    QTimer FTyping;
    std::optional<TProblemKey> FProblem;
};

// QDateTime (local wall-clock time) to our day count and back.
TDateTime ToDateTime(const QDateTime& value);
QDateTime ToQDateTime(TDateTime value);

}  // namespace zeq
