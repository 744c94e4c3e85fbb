#pragma once
// A ClickHouse server of the test's own: a plain process on a free loopback
// port with its data in a temporary folder, stopped by its PID.
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <memory>

namespace zeq::test {

class TClickHouseServer {
public:
    // A user besides "default" (who has no password), for the password tests.
    static constexpr const char* kUser = "shipper";
    static constexpr const char* kPassword = "s3cret";

    TClickHouseServer();
    ~TClickHouseServer();

    // Starts the server (again, on the same port and data, after Stop) and
    // waits until it answers. Returns why it cannot, empty when it runs.
    QString Start();
    // SIGTERM, then SIGKILL if it does not end within ten seconds.
    void Stop();
    bool Running() const;

    QString Url() const;  // http://127.0.0.1:PORT/
    // Runs one statement as "default"; raises our errors.
    QString Query(const QString& sql) const;

    // The server shared by the tests of one program, started on first use;
    // null (with the reason) when it cannot start.
    static TClickHouseServer* Shared(QString& whyNot);

private:
    QTemporaryDir FDir;
    int FPort = 0;
    std::unique_ptr<QProcess> FProcess;
};

}  // namespace zeq::test

// Skips the test, saying why, when no server can be had; under CI, where
// the setup script installs one, that is a failure instead.
#define ZEQ_REQUIRE_CLICKHOUSE(server)                                                   \
    QString zeqWhyNoServer;                                                              \
    zeq::test::TClickHouseServer* server = zeq::test::TClickHouseServer::Shared(zeqWhyNoServer); \
    if (!server) {                                                                       \
        if (!qEnvironmentVariableIsEmpty("CI"))                                          \
            FAIL() << "no ClickHouse server under CI: " << zeqWhyNoServer.toStdString(); \
        GTEST_SKIP() << "no ClickHouse server: " << zeqWhyNoServer.toStdString();       \
    }
