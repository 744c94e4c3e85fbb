/*
 * Builds the filter bar's widgets and turns their state into a TEventFilter for the observed
 * document. Every control change goes through Changed: text and date edits restart the single-shot
 * typing timer, and the other controls emit filterChanged at once, as does the timer's timeout.
 * Observe ties filterChanged and closed to Apply, which requests the filter and shows a notice
 * while the document is still busy. The document's filterShown and sessionsChanged signals then
 * bring the counts back into the label. Close and SetRange change many controls under a signal
 * blocker on the bar, so all those changes end in one emit.
 */
#include "app/filterbar.h"

#include "app/model/logdocument.h"

#include <QCheckBox>
#include <QDateTimeEdit>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QToolButton>

namespace zeq {

namespace {

// Zero: keys already queued are taken in first, so a burst of typing filters once.
constexpr int kTypingPauseMs = 0;
// Indexed by event type number 0 to 3, in the same order as btnTypes and the casts in Filter.
const char* const kTypeCaptions[4] = {"Inf", "Warn", "Err", "Except"};
const char* const kTypeTips[4] = {"Information events", "Warnings", "Errors", "Exceptions"};
const QString kDateTimeFormat = QStringLiteral("dd/MM/yyyy HH:mm");

// Uses the default locale's digit grouping; for example, an English locale shows 12345 as 12,345.
QString Number(qint64 value)
{
    return QLocale().toString(value);
}

}  // namespace

// Copies the local date and time fields one by one, milliseconds included, with no time zone
// conversion.
TDateTime ToDateTime(const QDateTime& value)
{
    const QDate d = value.date();
    const QTime t = value.time();
    return EncodeDateTime(d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second(), t.msec());
}

// The inverse of ToDateTime: the decoded parts fill a QDate and a QTime field for field.
QDateTime ToQDateTime(TDateTime value)
{
    const DateTimeParts p = DecodeDateTime(value);
    return QDateTime(QDate(p.Year, p.Month, p.Day), QTime(p.Hour, p.Minute, p.Second, p.MSec));
}

TFilterBar::TFilterBar(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("pnlFilter"));
    // Fixed vertically, so the bar keeps the height of its two rows when the window grows.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // Two rows, so that the bar fits the window's designed width: what to
    // look for and what matched above, the time range below.
    auto* rows = new QVBoxLayout(this);
    rows->setContentsMargins(4, 3, 4, 3);
    rows->setSpacing(2);
    auto* layout = new QHBoxLayout;
    layout->setSpacing(6);
    auto* rangeRow = new QHBoxLayout;
    rangeRow->setSpacing(6);
    rows->addLayout(layout);
    rows->addLayout(rangeRow);

    edtText = new QLineEdit(this);
    edtText->setObjectName(QStringLiteral("edtFilterText"));
    edtText->setPlaceholderText(QStringLiteral("Search title and detail"));
    edtText->setClearButtonEnabled(true);
    edtText->setMinimumWidth(100);
    // Stretch 2 against the match label's 1: the row's spare width goes two parts to the text and
    // one part to the count.
    layout->addWidget(edtText, 2);

    chkRegularExpression = new QCheckBox(QStringLiteral("Re&gex"), this);
    chkRegularExpression->setObjectName(QStringLiteral("chkRegularExpression"));
    chkRegularExpression->setToolTip(QStringLiteral("Match the text as a regular expression"));
    layout->addWidget(chkRegularExpression);

    // Every type starts checked, and toggling any of them refilters at once.
    for (int type = 0; type < 4; ++type) {
        auto* button = new QToolButton(this);
        button->setObjectName(QStringLiteral("btnType%1").arg(QLatin1String(kTypeCaptions[type])));
        button->setText(QLatin1String(kTypeCaptions[type]));
        button->setToolTip(QStringLiteral("Show %1").arg(QString::fromLatin1(kTypeTips[type]).toLower()));
        button->setCheckable(true);
        button->setChecked(true);
        layout->addWidget(button);
        btnTypes[static_cast<std::size_t>(type)] = button;
        connect(button, &QToolButton::toggled, this, [this] { Changed(false); });
    }

    // Builds both the From and the Until pair; each edit starts disabled and is enabled only while
    // its check box is on.
    auto addBound = [&](const QString& caption, const char* name, QCheckBox*& check, QDateTimeEdit*& edit) {
        check = new QCheckBox(caption, this);
        check->setObjectName(QStringLiteral("chk%1").arg(QLatin1String(name)));
        edit = new QDateTimeEdit(this);
        edit->setObjectName(QStringLiteral("dtp%1").arg(QLatin1String(name)));
        edit->setDisplayFormat(kDateTimeFormat);
        edit->setCalendarPopup(true);
        edit->setEnabled(false);
        rangeRow->addWidget(check);
        rangeRow->addWidget(edit);
        connect(check, &QCheckBox::toggled, edit, &QWidget::setEnabled);
        connect(check, &QCheckBox::toggled, this, [this] { Changed(false); });
        // A date change counts only while its bound is on. It goes through the typing timer, so
        // steps of a spin that are still queued are taken in together.
        connect(edit, &QDateTimeEdit::dateTimeChanged, this, [this, check] {
            if (check->isChecked())
                Changed(true);
        });
    };
    addBound(QStringLiteral("From"), "From", chkFrom, dtpFrom);
    addBound(QStringLiteral("Until"), "Until", chkUntil, dtpUntil);
    // The stretch keeps both bounds at the left of the second row.
    rangeRow->addStretch(1);

    btnProblem = new QToolButton(this);
    btnProblem->setObjectName(QStringLiteral("btnProblem"));
    btnProblem->setCheckable(true);
    btnProblem->setMaximumWidth(220);
    // Hidden until SetProblem; a click drops the problem, hides the button again and refilters.
    btnProblem->hide();
    layout->addWidget(btnProblem);
    connect(btnProblem, &QToolButton::clicked, this, [this] {
        FProblem.reset();
        btnProblem->hide();
        Changed(false);
    });

    lblMatches = new QLabel(this);
    lblMatches->setObjectName(QStringLiteral("lblMatches"));
    // Long counts are cut rather than widening the window.
    lblMatches->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    lblMatches->setMinimumWidth(80);
    layout->addWidget(lblMatches, 1);

    btnClose = new QToolButton(this);
    btnClose->setObjectName(QStringLiteral("btnCloseFilter"));
    btnClose->setText(QStringLiteral("\u2715"));
    btnClose->setToolTip(QStringLiteral("Close the filter bar and show every event (Esc)"));
    btnClose->setAutoRaise(true);
    layout->addWidget(btnClose);
    connect(btnClose, &QToolButton::clicked, this, &TFilterBar::Close);

    // Single shot: each start pushes the emit back until after the events already queued.
    FTyping.setSingleShot(true);
    FTyping.setInterval(kTypingPauseMs);
    connect(&FTyping, &QTimer::timeout, this, &TFilterBar::filterChanged);
    connect(edtText, &QLineEdit::textChanged, this, [this] { Changed(true); });
    connect(chkRegularExpression, &QCheckBox::toggled, this, [this] { Changed(false); });
    // The Shift state at the moment Return is pressed picks a backward search.
    connect(edtText, &QLineEdit::returnPressed, this, [this] {
        findNext(QGuiApplication::keyboardModifiers().testFlag(Qt::ShiftModifier));
    });
}

// Read from the widgets on every call; nothing is cached between calls.
TEventFilter TFilterBar::Filter() const
{
    TEventFilter filter;
    filter.Text = edtText->text();
    filter.RegularExpression = chkRegularExpression->isChecked();
    std::set<TZEQ_EventLogType> types;
    for (int type = 0; type < 4; ++type)
        if (btnTypes[static_cast<std::size_t>(type)]->isChecked())
            types.insert(static_cast<TZEQ_EventLogType>(type));
    // All four on: every event, odd types included.
    if (types.size() < 4)
        filter.Types = types;
    if (chkFrom->isChecked())
        filter.From = ToDateTime(dtpFrom->dateTime());
    // Example: a bound of 14:05 becomes 14:05:59.999, so events anywhere in that minute pass.
    if (chkUntil->isChecked()) {
        // The edit shows minutes: the bound takes in the whole minute.
        filter.Until = ToDateTime(dtpUntil->dateTime().addSecs(60).addMSecs(-1));
    }
    filter.Problem = FProblem;
    return filter;
}

// An error replaces the counts entirely, shown in red, and its plain text becomes the tooltip.
void TFilterBar::ShowCounts(const TMatchCounts& counts, const QString& error)
{
    if (!error.isEmpty()) {
        lblMatches->setText(QStringLiteral("<span style='color:#b00000'>%1</span>").arg(error.toHtmlEscaped()));
        lblMatches->setToolTip(error);
        return;
    }
    const qint64 errors = counts.ByType[eltError];
    const qint64 exceptions = counts.ByType[eltException];
    // Example: one event in three sessions reads "1 match in 3 sessions"; the error part is added
    // only when errors or exceptions matched.
    QString text = QStringLiteral("%1 %2 in %3 %4")
                       .arg(Number(counts.Events), counts.Events == 1 ? QStringLiteral("match") : QStringLiteral("matches"),
                            Number(counts.Sessions),
                            counts.Sessions == 1 ? QStringLiteral("session") : QStringLiteral("sessions"));
    if (errors > 0 || exceptions > 0)
        text += QStringLiteral(" (%1 err, %2 except)").arg(Number(errors), Number(exceptions));
    // Escaped before the undecided part is added, so only that part carries markup. The tooltip
    // keeps the same words as plain text.
    QString html = text.toHtmlEscaped();
    if (counts.Undecided > 0) {
        // Left out, but not as a "no match" the user would take it for.
        const QString undecided = QStringLiteral("%1 %2 could not be decided: the expression needs too much backtracking")
                                      .arg(Number(counts.Undecided),
                                           counts.Undecided == 1 ? QStringLiteral("event") : QStringLiteral("events"));
        text += QStringLiteral("; ") + undecided;
        html += QStringLiteral("; <span style='color:#b00000'>%1</span>").arg(undecided.toHtmlEscaped());
    }
    lblMatches->setText(html);
    lblMatches->setToolTip(text);
}

// Does nothing when no typing is waiting, so it never emits twice for a change already applied.
void TFilterBar::FlushTyping()
{
    if (!FTyping.isActive())
        return;
    FTyping.stop();
    emit filterChanged();
}

// Meant to be called once per bar, because each call connects Apply and the document's signals
// again.
void TFilterBar::Observe(TLogDocument* document)
{
    FDocument = document;
    connect(this, &TFilterBar::filterChanged, this, &TFilterBar::Apply);
    connect(this, &TFilterBar::closed, this, &TFilterBar::Apply);
    connect(document, &TLogDocument::filterShown, this, &TFilterBar::ShowDocumentCounts);
    connect(document, &TLogDocument::sessionsChanged, this, &TFilterBar::ShowDocumentCounts);
}

// Without a document the request is dropped. The "Filtering" notice replaces the label only if the
// document is still working after RequestFilter returns; otherwise the label is left as it is.
void TFilterBar::Apply()
{
    if (!FDocument)
        return;
    FDocument->RequestFilter(Filter());
    if (FDocument->FilterPending())
        ShowFiltering();
}

// Reached only through the connections made in Observe, so FDocument is set whenever it runs.
void TFilterBar::ShowDocumentCounts()
{
    ShowCounts(FDocument->MatchCounts(), FDocument->FilterError());
}

void TFilterBar::ShowFiltering()
{
    lblMatches->setText(QStringLiteral("Filtering\u2026"));
    lblMatches->setToolTip(QString());
}

void TFilterBar::Open()
{
    show();
    edtText->setFocus(Qt::ShortcutFocusReason);
    edtText->selectAll();
}

// A bound the user has turned on keeps its value; only the idle bounds follow the log.
void TFilterBar::SetRangeBounds(TDateTime first, TDateTime last)
{
    if (!chkFrom->isChecked())
        dtpFrom->setDateTime(ToQDateTime(first));
    if (!chkUntil->isChecked())
        dtpUntil->setDateTime(ToQDateTime(last));
}

// With the bar's signals blocked, the toggles and date changes below emit no filterChanged. The
// single Changed afterwards stops the typing timer those changes started and emits once.
void TFilterBar::SetRange(TDateTime from, TDateTime until)
{
    {
        const QSignalBlocker blocker(this);
        for (QCheckBox* check : {chkFrom, chkUntil})
            check->setChecked(true);
        dtpFrom->setDateTime(ToQDateTime(from));
        dtpUntil->setDateTime(ToQDateTime(until));
    }
    Changed(false);
}

// A new problem replaces any earlier one. The caption is elided to 200 pixels so that it fits
// within the button's 220-pixel maximum width.
void TFilterBar::SetProblem(const TProblemKey& problem)
{
    FProblem = problem;
    const QString caption = QStringLiteral("Problem: %1").arg(problem.Title);
    btnProblem->setText(btnProblem->fontMetrics().elidedText(caption, Qt::ElideRight, 200));
    btnProblem->setToolTip(QStringLiteral("%1\n%2\nClick to show every problem's events again")
                               .arg(problem.Title, problem.Signature));
    btnProblem->setChecked(true);
    btnProblem->show();
    Changed(false);
}

// Escape anywhere in the bar closes it; every other key goes to the base class.
void TFilterBar::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        Close();
        return;
    }
    QWidget::keyPressEvent(event);
}

// When soon is true, the timer restarts so that queued typing is gathered. When it is false, any
// waiting emit is dropped and filterChanged is emitted now, so a pending timer cannot fire a
// second, stale time.
void TFilterBar::Changed(bool soon)
{
    if (soon) {
        FTyping.start();
    } else {
        FTyping.stop();
        emit filterChanged();
    }
}

// Resets every control to its starting state while the bar's signals are blocked, then stops the
// timer that clearing the text started. Closed is emitted once, and Observe ties it to Apply, so
// the document gets the unrestricted filter.
void TFilterBar::Close()
{
    hide();
    {
        const QSignalBlocker blocker(this);
        edtText->clear();
        chkRegularExpression->setChecked(false);
        for (QToolButton* button : btnTypes)
            button->setChecked(true);
        chkFrom->setChecked(false);
        chkUntil->setChecked(false);
        FProblem.reset();
        btnProblem->hide();
    }
    FTyping.stop();
    emit closed();
}

}  // namespace zeq
