/*
 * Routes every plain message through one replaceable handler held under a mutex, and falls back to
 * a Qt message box or to standard error. TMessageRecorder installs itself as that handler for its
 * lifetime and puts the previous handler back when destroyed, so recorders can nest.
 */
#include "platform/ui/dialogs.h"

#include "platform/process.h"

#include <QApplication>
#include <QMessageBox>
#include <cstdio>
#include <mutex>

namespace zeq {

namespace {
std::mutex gHandlerLock;
TMessageBoxHandler gHandler;

void ShowRealBox(const QString& aTitle, const QString& aText)
{
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(aTitle), qPrintable(aText));
        return;
    }
    QMessageBox::information(nullptr, aTitle, aText, QMessageBox::Ok);
}
}  // namespace

void ShowMessage(const QString& aText)
{
    TMessageBoxHandler handler;
    {
        std::lock_guard lock(gHandlerLock);
        // The handler is copied under the lock and called outside it, so a handler can itself call
        // SetMessageBoxHandler without deadlocking.
        handler = gHandler;
    }
    const QString title = ExecutableBaseName();
    if (handler)
        handler(title, aText);
    else
        ShowRealBox(title, aText);
}

TMessageBoxHandler SetMessageBoxHandler(TMessageBoxHandler aHandler)
{
    std::lock_guard lock(gHandlerLock);
    std::swap(gHandler, aHandler);
    // After the swap, aHandler holds the handler that was installed before.
    return aHandler;
}

TMessageRecorder::TMessageRecorder()
{
    FPrevious = SetMessageBoxHandler([this](const QString& aTitle, const QString& aText) {
        FTitles.append(aTitle);
        FTexts.append(aText);
    });
}

TMessageRecorder::~TMessageRecorder()
{
    SetMessageBoxHandler(std::move(FPrevious));
}

QStringList TMessageRecorder::Texts() const
{
    return FTexts;
}

QStringList TMessageRecorder::Titles() const
{
    return FTitles;
}

}  // namespace zeq
