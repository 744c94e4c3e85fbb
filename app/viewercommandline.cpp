/*
 * Answers help and version requests from the command line before any window is created. The first
 * of these options found decides, and the function returns its exit status. Any other argument is
 * passed over here and left for Qt and the window, which is shown by returning no value.
 */
#include "app/viewercommandline.h"

#include "diagnostics/versioninfo.h"
#include "platform/process.h"

#include <cstring>
#include <exception>

namespace zeq {

namespace {

constexpr const char* kHelp =
    "Usage: zeq-event-log-viewer [PATH...]\n"
    "Shows the event logs (*.zeqlog) of the ZEQ programs as a tree of days, sessions\n"
    "and events. Each PATH is a log file or a folder (all its *.zeqlog files);\n"
    "several are read as one log. Paths that do not exist are passed over.\n"
    "\n"
    "  -h, --help   this help\n"
    "  --version    the program's version\n"
    "  --           ends the options: what follows are paths\n"
    "Qt's own options (such as -platform NAME or -style NAME) are accepted too.\n"
    "\n"
    "Exit status: 0 the window was closed, 1 no window can be opened (no display).\n"
    "zeqlog(1) reads the same logs on the command line.\n";

}  // namespace

std::optional<int> AnswerViewerCommandLine(int argc, const char* const* argv, std::ostream& out, std::ostream& err)
{
    // Scanning starts after argv[0] and stops at "--", so that a path spelled like an option after
    // it is never taken as one.
    for (int i = 1; i < argc; ++i) {
        const char* argument = argv[i];
        if (std::strcmp(argument, "--") == 0)
            break;
        if (std::strcmp(argument, "--help") == 0 || std::strcmp(argument, "-h") == 0) {
            out << kHelp;
            // A failed write to `out`, such as to a closed pipe, turns into exit status 1.
            return out.flush() ? 0 : 1;
        }
        if (std::strcmp(argument, "--version") == 0) {
            try {
                // The version is read for the running executable's own path. Any std::exception
                // there becomes exit status 1, with a message on `err`.
                const TVersionInfo version(nullptr, ExecutableFilePath());
                out << "zeq-event-log-viewer (" << version.ProductName().toStdString() << ") "
                    << version.FileVersion().toStdString() << "\n";
            } catch (const std::exception& e) {
                err << "zeq-event-log-viewer: cannot read the program's version: " << e.what() << "\n";
                return 1;
            }
            return out.flush() ? 0 : 1;
        }
    }
    return std::nullopt;
}

}  // namespace zeq
