// zeq-make-sample-log FILE [--events N] [--seed S] [--month YYYYMM] [--force]
#include "tools/samplelog/samplelog.h"

#include <QString>
#include <iostream>

namespace {

constexpr const char* kUsage =
    "Usage: zeq-make-sample-log FILE [--events N] [--seed S] [--month YYYYMM] [--force]\n"
    "Writes a log file (*.zeqlog) of N events (default 10000) in sessions of about a\n"
    "hundred, spread over the month (default 202503), as the family's programs write\n"
    "them. The same seed (default 1) gives the same file.\n"
    "  --force   replace FILE when it exists (otherwise it is refused)\n"
    "Exit status: 0 written, 1 the file cannot be written or exists, 2 wrong usage.\n";

}  // namespace

int main(int argc, char* argv[])
{
    zeq::SampleLogOptions options;
    QString file;
    bool usageError = false;
    // Arguments are read left to right, and parsing stops at the first one that fails. A value
    // option takes the next argument only when one is left, so a trailing --events falls through
    // to the error branch.
    for (int i = 1; i < argc && !usageError; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        const bool hasValue = i + 1 < argc;
        bool ok = true;
        if (arg == QLatin1String("--help") || arg == QLatin1String("-h")) {
            std::cout << kUsage;
            return 0;
        } else if (arg == QLatin1String("--force")) {
            options.Force = true;
        } else if (arg == QLatin1String("--events") && hasValue) {
            options.Events = QString::fromLocal8Bit(argv[++i]).toLongLong(&ok);
        } else if (arg == QLatin1String("--seed") && hasValue) {
            options.Seed = QString::fromLocal8Bit(argv[++i]).toUInt(&ok);
        } else if (arg == QLatin1String("--month") && hasValue) {
            // A month such as 202503 splits into year 2025 and month 3. The check after the loop
            // rejects months outside 1..12, so 202513 is wrong usage.
            const int yyyymm = QString::fromLocal8Bit(argv[++i]).toInt(&ok);
            options.Year = yyyymm / 100;
            options.Month = yyyymm % 100;
        } else if (file.isEmpty() && !arg.startsWith(QLatin1String("--"))) {
            file = arg;
        } else {
            ok = false;
        }
        usageError = !ok;
    }
    if (usageError || file.isEmpty() || options.Events < 0 || options.Month < 1 || options.Month > 12 ||
        options.Year < 1) {
        std::cerr << "zeq-make-sample-log: wrong usage\n" << kUsage;
        return 2;
    }
    // Failures while writing arrive as exceptions and give exit status 1, kept apart from wrong
    // usage, which gives 2.
    try {
        zeq::MakeSampleLog(file, options);
    } catch (const std::exception& e) {
        std::cerr << "zeq-make-sample-log: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
