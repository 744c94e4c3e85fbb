#pragma once
// Plain message boxes. Everything that shows a simple message goes through
// ShowMessage, so that tests can swap the box for a recorder.
#include <QString>
#include <QStringList>
#include <functional>

namespace zeq {

// Shows aText in a modal box with one OK button, titled with the executable's
// name, and returns when the user has closed it. Without a running widget
// application (headless tools) the text goes to standard error instead.
void ShowMessage(const QString& aText);

// Receives (title, text) of every message while installed.
using TMessageBoxHandler = std::function<void(const QString& aTitle, const QString& aText)>;

// Installs aHandler in place of the real box; an empty handler restores it.
// Returns the handler that was installed before.
TMessageBoxHandler SetMessageBoxHandler(TMessageBoxHandler aHandler);

// For tests: records the texts of all messages shown while it lives.
class TMessageRecorder {
public:
    TMessageRecorder();
    ~TMessageRecorder();
    TMessageRecorder(const TMessageRecorder&) = delete;
    TMessageRecorder& operator=(const TMessageRecorder&) = delete;

    QStringList Texts() const;
    QStringList Titles() const;

private:
    TMessageBoxHandler FPrevious;
    QStringList FTexts;
    QStringList FTitles;
};

}  // namespace zeq
