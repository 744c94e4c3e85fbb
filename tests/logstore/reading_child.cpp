// Reads every log file of a folder with the viewer's reader, again and again,
// until a stop file appears. Prints "reads <n> failures <m>" at the end and
// each failure to stderr.
// Usage: reading_child <folder> <stop file>
#include "app/model/eventsessionreader.h"

#include <QDir>
#include <QFileInfo>
#include <chrono>
#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s folder stopfile\n", argv[0]);
        return 2;
    }
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    const QString stopFile = QString::fromLocal8Bit(argv[2]);
    long reads = 0, failures = 0;
    std::chrono::steady_clock::duration slowest{};
    // One more pass after the stop file appears, so the finished files are read too.
    for (bool last = false; !last;) {
        last = QFileInfo::exists(stopFile);
        for (const QString& name : folder.entryList({QStringLiteral("*.zeqlog")}, QDir::Files)) {
            zeq::TLogSessionList sessions;
            try {
                const auto start = std::chrono::steady_clock::now();
                zeq::GetEventSessions(folder.filePath(name), sessions);
                slowest = std::max(slowest, std::chrono::steady_clock::now() - start);
                ++reads;
            } catch (const std::exception& e) {
                std::fprintf(stderr, "read failed: %s\n", e.what());
                ++failures;
            }
        }
    }
    std::printf("reads %ld failures %ld\n", reads, failures);
    std::fprintf(stderr, "slowest read %lld ms\n",
                 static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(slowest).count()));
    return failures == 0 ? 0 : 1;
}
