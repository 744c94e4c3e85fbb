#pragma once
// Makes realistic log files for demonstrations and benchmarks: a month of
// sessions (a few hundred a day at the largest sizes), each opened and
// usually closed by the environment's events, titles from a small set and
// details of 0 to 300 characters.
#include <QString>
#include <cstdint>

namespace zeq {

struct SampleLogOptions {
    std::int64_t Events = 10000;
    std::uint32_t Seed = 1;
    int Year = 2025;
    int Month = 3;
};

// Writes a new file (replacing any) in the format the logger writes.
void MakeSampleLog(const QString& fileName, const SampleLogOptions& options);

}  // namespace zeq
