#pragma once
// What the viewer's command line asks of it before any window: its help or
// its version. Everything else (paths, Qt's own options) goes to the window.
#include <optional>
#include <ostream>

namespace zeq {

// Prints the help or the version when the command line asks for one and
// returns the exit status; returns nothing when the window is to open.
std::optional<int> AnswerViewerCommandLine(int argc, const char* const* argv, std::ostream& out, std::ostream& err);

}  // namespace zeq
