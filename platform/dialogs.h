#pragma once
// Plain message boxes: one text, an OK button, the executable's name as the
// title. Callers below the widget layer use this seam; the program installs
// the real box (platform/ui), tests a recorder.
#include <QString>
#include <QStringList>
#include <functional>

namespace zeq {

using TMessagePresenter = std::function<void(const QString& title, const QString& message)>;

void ShowMessage(const QString& message);
// Returns the presenter it replaces. Without one messages go to standard error.
TMessagePresenter SetMessagePresenter(TMessagePresenter presenter);

// Records the messages instead of showing them while it exists.
class TMessageRecorder {
public:
    TMessageRecorder();
    ~TMessageRecorder();
    TMessageRecorder(const TMessageRecorder&) = delete;
    TMessageRecorder& operator=(const TMessageRecorder&) = delete;

    const QStringList& Messages() const { return FMessages; }
    const QStringList& Titles() const { return FTitles; }

private:
    TMessagePresenter FPrevious;
    QStringList FMessages;
    QStringList FTitles;
};

}  // namespace zeq
