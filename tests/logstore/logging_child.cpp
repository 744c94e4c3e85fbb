// A program that logs, for tests that need several writing processes.
// Usage: logging_child <folder> <session guid> <events per thread, 0 = until killed> <threads>
// Each thread stores distinct events "<guid> t<thread> #<n>" and prints the
// detail of each one on its own line once it is stored.
#include "logstore/zeqlogging.h"

#include <QString>
#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

int main(int argc, char** argv)
{
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s folder guid count threads\n", argv[0]);
        return 2;
    }
    const QString guid = QString::fromLocal8Bit(argv[2]);
    const long count = std::stol(argv[3]);
    const int threadCount = std::stoi(argv[4]);
    zeq::TdmZeqLogging logger(QString::fromLocal8Bit(argv[1]), guid);

    std::atomic<bool> failed{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t)
        threads.emplace_back([&, t] {
            for (long n = 0; (count == 0 || n < count) && !failed; ++n) {
                const QString detail = QStringLiteral("%1 t%2 #%3").arg(guid).arg(t).arg(n);
                try {
                    logger.SaveEventlogMessage(QStringLiteral("Child event"), detail,
                                               static_cast<zeq::TZEQ_EventLogType>(n % 4));
                } catch (const std::exception& e) {
                    std::fprintf(stderr, "error: %s\n", e.what());
                    failed = true;
                    return;
                }
                // One write per line: lines of two threads never interleave.
                const std::string line = detail.toStdString() + "\n";
                if (::write(STDOUT_FILENO, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
                    failed = true;
            }
        });
    for (auto& t : threads)
        t.join();
    return failed ? 1 : 0;
}
