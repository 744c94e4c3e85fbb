// zeq-make-sample-log FILE [--events N] [--seed S] [--month YYYYMM]
#include "tools/samplelog/samplelog.h"

#include <QString>
#include <iostream>

int main(int argc, char* argv[])
{
    zeq::SampleLogOptions options;
    QString file;
    for (int i = 1; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        const bool hasValue = i + 1 < argc;
        if (arg == QLatin1String("--events") && hasValue) {
            options.Events = QString::fromLocal8Bit(argv[++i]).toLongLong();
        } else if (arg == QLatin1String("--seed") && hasValue) {
            options.Seed = QString::fromLocal8Bit(argv[++i]).toUInt();
        } else if (arg == QLatin1String("--month") && hasValue) {
            const int yyyymm = QString::fromLocal8Bit(argv[++i]).toInt();
            options.Year = yyyymm / 100;
            options.Month = yyyymm % 100;
        } else if (file.isEmpty() && !arg.startsWith(QLatin1String("--"))) {
            file = arg;
        } else {
            file.clear();
            break;
        }
    }
    if (file.isEmpty() || options.Events < 0 || options.Month < 1 || options.Month > 12 || options.Year < 1) {
        std::cerr << "Usage: zeq-make-sample-log FILE [--events N] [--seed S] [--month YYYYMM]\n";
        return 2;
    }
    try {
        zeq::MakeSampleLog(file, options);
    } catch (const std::exception& e) {
        std::cerr << "zeq-make-sample-log: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
