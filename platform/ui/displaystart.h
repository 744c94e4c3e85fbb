#pragma once
// Without a display the GUI library ends the program with an abort, which the
// crash reporter would take for a crash. While the application object starts,
// that failure becomes one line on standard error and exit status 1, and the
// platform plugin's own messages are held back (and passed on once the start
// succeeded).

namespace zeq {

// Call where the application object is made; returns `argc` for its constructor.
int& BeginDisplayStart(int& argc, char** argv);
void EndDisplayStart();

}  // namespace zeq
