#pragma once
// Showing the environment's fault list. The dialog itself lives in the widget
// layer (environment/ui), which installs it as the presenter; below it there
// are no widgets. The list is always shown on the main thread: a set-up that
// runs on a worker thread hands it over through the main-thread call queue
// and waits for the answer.
#include <QString>
#include <functional>

namespace zeq {

enum class TSeriousErrorChoice {
    Continue,     // the window was closed: the set-up goes on, marked faulty
    ExitProgram,  // "Exit ZEQ": the program ends with exit code 0
};

// Runs on the main thread, modally; gets the fault lines, each followed by a
// line break.
using TSeriousErrorPresenter = std::function<TSeriousErrorChoice(const QString& aErrors)>;

// Returns the presenter it replaces. Without one the lines go to standard
// error and the diagnostic log, and the set-up goes on.
TSeriousErrorPresenter SetSeriousErrorPresenter(TSeriousErrorPresenter presenter);

// Shows the lines on the main thread, from whichever thread calls. While they
// are shown, any failure that reaches the crash reporter ends the program at
// once and silently. Returns only when the user closed the window; on "Exit
// ZEQ" the program ends with exit code 0 through the normal end-of-program
// pass and the caller never resumes.
void ShowSeriousErrors(const QString& aErrors);

// Worker threads waiting for the main thread to show their lines.
int PendingSeriousErrorRequests();

}  // namespace zeq
