#pragma once
// Makes realistic log files for demonstrations, tests and benchmarks: a month
// of sessions, each opened by the environment's "Application Start" and
// "Computer Name" and usually closed by "Application Finish", with the events
// the family's programs write in between: files opened and saved,
// calculations and their warnings, product check outcomes, internet errors
// and caught exceptions with their stack traces. The same seed gives the same file.
#include <QString>
#include <cstdint>

namespace zeq {

struct SampleLogOptions {
    std::int64_t Events = 10000;
    std::uint32_t Seed = 1;
    int Year = 2025;
    int Month = 3;
    bool Force = false;  // replace an existing file
};

// Writes a new file in the format the logger writes. Raises EInOutError for
// an existing file unless Force is set.
void MakeSampleLog(const QString& fileName, const SampleLogOptions& options);

}  // namespace zeq
