#pragma once
// A log file that cannot be read still goes to the crash reporter, but its
// report leads with one sentence a user can act on: which file, and why.
#include "platform/crashreporter.h"

#include <QString>
#include <exception>
#include <string>

namespace zeq {

// "The log file <name> could not be read: <cause>." The cause is the error's
// message without the file name the reader puts in front of it; that file is
// the one named (a file of the folder read, say), else aLogFilename.
std::string ReadFailureSummary(const QString& aLogFilename, std::exception_ptr error);

template <class F>
void RunGuardedRead(const char* where, const QString& aLogFilename, F&& read) noexcept
{
    try {
        std::forward<F>(read)();
    } catch (...) {
        std::string summary;
        try {
            summary = ReadFailureSummary(aLogFilename, std::current_exception());
        } catch (...) {
            // Without the sentence the report still has the message.
        }
        TCrashReporter::HandleException(std::current_exception(), where, summary);
    }
}

}  // namespace zeq
