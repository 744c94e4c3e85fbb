/*
 * Routes each message to a replaceable presenter kept under a mutex, with standard error as the
 * fallback; a recorder swaps itself in for its lifetime and restores the previous presenter
 * afterwards.
 */
#include "platform/dialogs.h"

#include "platform/process.h"

#include <cstdio>
#include <mutex>

namespace zeq {

namespace {
std::mutex gPresenterLock;
TMessagePresenter gPresenter;
}  // namespace

void ShowMessage(const QString& message)
{
    TMessagePresenter presenter;
    {
        std::lock_guard lock(gPresenterLock);
        // Copied under the lock and called outside it, so a presenter can itself show messages or
        // replace the presenter without deadlocking.
        presenter = gPresenter;
    }
    const QString title = ExecutableBaseName();
    if (presenter)
        presenter(title, message);
    else
        std::fprintf(stderr, "%s: %s\n", qPrintable(title), qPrintable(message));
}

TMessagePresenter SetMessagePresenter(TMessagePresenter presenter)
{
    std::lock_guard lock(gPresenterLock);
    std::swap(gPresenter, presenter);
    return presenter;
}

TMessageRecorder::TMessageRecorder()
    : FPrevious(SetMessagePresenter([this](const QString& title, const QString& message) {
          FTitles << title;
          FMessages << message;
      }))
{
}

TMessageRecorder::~TMessageRecorder()
{
    // Recorders that nest must end in reverse order, or a destroyed recorder is put back as the
    // presenter.
    SetMessagePresenter(std::move(FPrevious));
}

}  // namespace zeq
