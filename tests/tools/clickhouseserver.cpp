/*
 * Runs a private ClickHouse server for tests. Start writes a config and a users file into a
 * temporary folder, launches the server on a loopback port the kernel offers, and polls it with
 * SELECT 1 until it answers; it tries up to three times, on a new port each time. Stop ends the
 * process by its PID, first with SIGTERM and then with SIGKILL, and the destructor calls it.
 * Shared keeps one server per test program: it is tried once, restarted if a test left it stopped,
 * and released by a gtest global environment when all tests are over.
 */
#include "clickhouseserver.h"

#include "tools/zeqlog/clickhouseclient.h"

#include <QDir>
#include <gtest/gtest.h>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace zeq::test {

namespace {

// Start only checks that this path is executable; a missing server becomes the returned reason
// rather than a crash.
constexpr const char* kServerProgram = "/usr/sbin/clickhouse-server";

// A port nobody listens on now: the kernel's pick for port 0.
int FreeLoopbackPort()
{
    // Binds a loopback socket to port 0, reads the port the kernel chose and closes the socket; 0
    // comes back if any call fails. The port is free only at that moment, which is why Start
    // retries.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return 0;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);
    return port;
}

bool WriteText(const QString& path, const QString& text)
{
    QFile file(path);
    // Writes the text as UTF-8; a short write counts as a failure, as a failed open does.
    return file.open(QIODevice::WriteOnly) && file.write(text.toUtf8()) == text.toUtf8().size();
}

}  // namespace

TClickHouseServer::TClickHouseServer() = default;

TClickHouseServer::~TClickHouseServer()
{
    Stop();
}

QString TClickHouseServer::Url() const
{
    return QStringLiteral("http://127.0.0.1:%1/").arg(FPort);
}

bool TClickHouseServer::Running() const
{
    return FProcess && FProcess->state() == QProcess::Running;
}

QString TClickHouseServer::Start()
{
    // These early returns happen before any process exists; the caller gets the reason as text.
    if (!QFileInfo(QString::fromLatin1(kServerProgram)).isExecutable())
        return QStringLiteral("%1 is not installed (scripts/setup.sh installs clickhouse-server)").arg(kServerProgram);
    if (!FDir.isValid())
        return QStringLiteral("no temporary folder");
    const QString base = FDir.path();
    QString lastError;
    // Another program may take the port between our look and the server's
    // bind: try a few.
    for (int attempt = 0; attempt < 3; ++attempt) {
        // The first attempt keeps a port from an earlier Start, so a restart after Stop serves the
        // same URL; only later attempts pick a new port.
        if (FPort == 0 || attempt > 0)
            FPort = FreeLoopbackPort();
        // Only the HTTP port: no native, interserver or MySQL port to collide.
        const QString config = QStringLiteral(
                                   "<?xml version=\"1.0\"?>\n<yandex>\n"
                                   "  <logger><level>warning</level><console>1</console></logger>\n"
                                   "  <listen_host>127.0.0.1</listen_host>\n"
                                   "  <http_port>%1</http_port>\n"
                                   "  <path>%2/data/</path>\n  <tmp_path>%2/tmp/</tmp_path>\n"
                                   "  <users_config>users.xml</users_config>\n"
                                   "  <default_profile>default</default_profile>\n"
                                   "  <default_database>default</default_database>\n"
                                   "  <mark_cache_size>5368709</mark_cache_size>\n"
                                   "  <max_concurrent_queries>20</max_concurrent_queries>\n"
                                   "</yandex>\n")
                                   .arg(FPort)
                                   .arg(base);
        // Two users: default with an empty password, and kUser with kPassword. Both may connect
        // only from 127.0.0.1.
        const QString users = QStringLiteral(
                                  "<?xml version=\"1.0\"?>\n<yandex>\n"
                                  "  <profiles><default><max_memory_usage>2000000000</max_memory_usage></default>"
                                  "</profiles>\n"
                                  "  <users>\n"
                                  "    <default><password></password><networks><ip>127.0.0.1</ip></networks>"
                                  "<profile>default</profile><quota>default</quota></default>\n"
                                  "    <%1><password>%2</password><networks><ip>127.0.0.1</ip></networks>"
                                  "<profile>default</profile><quota>default</quota></%1>\n"
                                  "  </users>\n"
                                  "  <quotas><default></default></quotas>\n"
                                  "</yandex>\n")
                                  .arg(QString::fromLatin1(kUser), QString::fromLatin1(kPassword));
        if (!WriteText(base + QStringLiteral("/config.xml"), config) ||
            !WriteText(base + QStringLiteral("/users.xml"), users))
            return QStringLiteral("cannot write the server's configuration in %1").arg(base);

        FProcess = std::make_unique<QProcess>();
        FProcess->setProcessChannelMode(QProcess::MergedChannels);
        // Output is appended to server.log, so restarts keep earlier output; its last 600 bytes go
        // into the error when the server never answers.
        FProcess->setStandardOutputFile(base + QStringLiteral("/server.log"), QIODevice::Append);
        FProcess->setWorkingDirectory(base);
        FProcess->start(QString::fromLatin1(kServerProgram),
                        {QStringLiteral("--config-file=%1/config.xml").arg(base)});
        if (!FProcess->waitForStarted(10000))
            return QStringLiteral("%1 does not start: %2").arg(kServerProgram, FProcess->errorString());
        // Answers within a second as a rule; a loaded machine may take longer.
        for (int i = 0; i < 600 && FProcess->state() == QProcess::Running; ++i) {
            try {
                if (Query(QStringLiteral("SELECT 1")).trimmed() == QLatin1String("1"))
                    return {};
            } catch (const std::exception& e) {
                lastError = QString::fromUtf8(e.what());
            }
            QThread::msleep(100);
        }
        // If the log cannot be read, its tail in the message is empty.
        QFile log(base + QStringLiteral("/server.log"));
        log.open(QIODevice::ReadOnly);
        lastError = QStringLiteral("the server did not answer (%1); its log ends: %2")
                        .arg(lastError, QString::fromUtf8(log.readAll().right(600)));
        // Stopping releases this process; the next attempt makes a new one on a new port.
        Stop();
    }
    return lastError;
}

void TClickHouseServer::Stop()
{
    if (!FProcess)
        return;
    // A process that has already ended gets no signals and is only released.
    if (FProcess->state() != QProcess::NotRunning) {
        ::kill(static_cast<pid_t>(FProcess->processId()), SIGTERM);
        // The server gets ten seconds to shut down cleanly, then SIGKILL and five seconds more.
        if (!FProcess->waitForFinished(10000)) {
            ::kill(static_cast<pid_t>(FProcess->processId()), SIGKILL);
            FProcess->waitForFinished(5000);
        }
    }
    FProcess.reset();
}

QString TClickHouseServer::Query(const QString& sql) const
{
    // Makes a new client per call, as the default user with no password. Its exceptions pass
    // through to the caller, and Start's polling loop relies on that.
    TClickHouseClient client({Url(), {}, {}});
    return client.Execute(sql);
}

namespace {

// State of Shared: the server, the reason none is available (empty when one runs) and whether a
// start was tried, so a server that cannot start is tried only once per program.
std::unique_ptr<TClickHouseServer> gShared;
QString gWhyNot;
bool gTried = false;

// Stops the shared server when the program's tests are over.
class TSharedServerEnvironment : public ::testing::Environment {
public:
    void TearDown() override { gShared.reset(); }
};

// Registering during static initialisation makes gtest call TearDown after the last test, so the
// server is stopped before main returns.
[[maybe_unused]] ::testing::Environment* const gEnvironment =
    ::testing::AddGlobalTestEnvironment(new TSharedServerEnvironment);

}  // namespace

TClickHouseServer* TClickHouseServer::Shared(QString& whyNot)
{
    // On the first call, start a server; if that fails, drop it, so later calls return null with
    // the same reason and make no new attempt.
    if (!gTried) {
        gTried = true;
        gShared = std::make_unique<TClickHouseServer>();
        gWhyNot = gShared->Start();
        if (!gWhyNot.isEmpty())
            gShared.reset();
    }
    // A stopped server is restarted on its own port. If that fails, null comes back with the
    // reason, but gShared is kept so the next call tries again.
    if (gShared && !gShared->Running())
        gWhyNot = gShared->Start();  // a test stopped it and failed before starting it again
    whyNot = gWhyNot;
    return gWhyNot.isEmpty() ? gShared.get() : nullptr;
}

}  // namespace zeq::test
