/*
 * Gives each product-check test its own world. Once per suite it makes a Qt application if none
 * exists, and a test PKI whose CA file SSL_CERT_FILE names; it also installs the internet checker
 * and the system information. For each test it makes a home folder and points the common-appdata,
 * config and diagnostic-log paths into it. It then starts a loopback HTTPS server and puts that
 * server's URLs into the probe and portal variables. A test sets the product-check answer with
 * Answer, pumps the event loop with SpinUntil until its condition holds, and reads the results
 * through Events, AllEvents and DiagLog, which read the .zeqlog files under appdata/ZEQ and the
 * diag.log in that home.
 */
#pragma once
// A product check's world for tests: a loopback portal answering the probe
// and the API, the environment's folders, the per-user store and the
// diagnostic log in temporary folders, and the events the check wrote.
#include "diagnostics/ocsysteminformation.h"
#include "environment/zeqsingle.h"
#include "online/checkforinternet.h"
#include "platform/diaglog.h"
#include "platform/dialogs.h"
#include "platform/http.h"
#include "platform/sqlite.h"

#include "httpsserver.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <SQLiteCpp/Statement.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace zeq::test {

// One row of a Logs table as Rows reads it, its fields filled from the Title, Detail, EventType
// and SessionGuid columns in that order.
struct TEventRow {
    std::string Title;
    std::string Detail;
    int Type = 0;
    std::string SessionGuid;
};

class PortalTest : public ::testing::Test {
protected:
    // Runs once per suite, before any SetUp; each SetUp builds its server from sPki, so the PKI
    // must exist first.
    static void SetUpTestSuite()
    {
        // Qt allows one application object per process, so one the runner already made is left
        // alone; the static one here lives until the program ends.
        if (!QCoreApplication::instance()) {
            static int argc = 1;
            static char name[] = "portal_test";
            static char* argv[] = {name, nullptr};
            static QCoreApplication app(argc, argv);
        }
        sPkiDir = new QTemporaryDir;
        sPki = new TTestPki(sPkiDir->path());
        // Clients that honour SSL_CERT_FILE then verify certificates against the test CA.
        qputenv("SSL_CERT_FILE", sPki->CaFile().toLocal8Bit());
        InstallInternetChecker();
        InstallSystemInformation();
    }
    static void TearDownTestSuite()
    {
        delete sPki;
        delete sPkiDir;
    }

    void SetUp() override
    {
        ASSERT_TRUE(FHome.isValid());
        // The ZEQ Designer folder exists before the check runs; Rows later walks every folder
        // under appdata/ZEQ looking for Logs.
        QDir().mkpath(FHome.filePath("appdata/ZEQ/ZEQ Designer"));
        qputenv("ZEQ_COMMON_APPDATA", FHome.filePath("appdata").toLocal8Bit());
        qputenv("XDG_CONFIG_HOME", FHome.filePath("config").toLocal8Bit());
        TDiagLog::SetFilePath(FHome.filePath("diag.log"));
        FServer = std::make_unique<THttpsServer>(*sPki);
        FServer->SetRoute("/probe", {TRoute::TMode::Answer, 200, "up", {}});
        // Probe and portal root both point at /probe, which answers 200 "up". The API URLs point
        // at /api/ and /test/api/, which have no route until Answer adds /api/productcheck.
        qputenv("ZEQ_PROBE_URL", FServer->Url("/probe").toLatin1());
        qputenv("ZEQ_PORTAL_ROOT_URL", FServer->Url("/probe").toLatin1());
        qputenv("ZEQ_PORTAL_API_URL", FServer->Url("/api/").toLatin1());
        qputenv("ZEQ_TEST_PORTAL_API_URL", FServer->Url("/test/api/").toLatin1());
    }

    // The server is dropped per test so that the next SetUp starts a fresh one.
    void TearDown() override { FServer.reset(); }

    // Sets or replaces the route the product check calls; the headers are moved into that route.
    void Answer(int status, const QByteArray& body, QList<QPair<QByteArray, QByteArray>> headers = {})
    {
        FServer->SetRoute("/api/productcheck", {TRoute::TMode::Answer, status, body, std::move(headers)});
    }

    // Events of every session but the environment's own start and finish.
    std::vector<TEventRow> Events() const { return Rows(true); }
    std::vector<TEventRow> AllEvents() const { return Rows(false); }

    QString DiagLog() const
    {
        QFile file(FHome.filePath("diag.log"));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    // Pumps Qt events in 10 ms slices and runs queued main-thread calls until done holds or the
    // limit passes (20 s by default). The last call to done decides the result, so a condition met
    // on the final pass still counts.
    static bool SpinUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(20))
    {
        QDeadlineTimer deadline(limit);
        while (!done() && !deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            ProcessMainThreadCalls();
        }
        return done();
    }

    // With 1 s for connect and read and 5 s in all, a request to an unreachable or silent portal
    // ends well within SpinUntil's default 20 s.
    static THttpLimits ShortLimits()
    {
        THttpLimits limits;
        limits.ConnectTimeout = std::chrono::milliseconds(1000);
        limits.ReadTimeout = std::chrono::milliseconds(1000);
        limits.TotalTimeout = std::chrono::milliseconds(5000);
        return limits;
    }

    static QTemporaryDir* sPkiDir;
    static TTestPki* sPki;
    QTemporaryDir FHome;
    std::unique_ptr<THttpsServer> FServer;

private:
    // Reads every *.zeqlog in each appdata/ZEQ/<folder>/Logs, in entryList order, rows by rowid.
    // When withoutSessionEvents is set, the Application Start, Computer Name and Application
    // Finish rows are dropped.
    std::vector<TEventRow> Rows(bool withoutSessionEvents) const
    {
        std::vector<TEventRow> rows;
        QDir logs(FHome.filePath("appdata/ZEQ"));
        for (const QString& folder : logs.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QDir dir(logs.filePath(folder) + "/Logs");
            for (const QString& file : dir.entryList({"*.zeqlog"}, QDir::Files)) {
                auto db = OpenDatabase(dir.filePath(file), OpenMode::ExistingOnly);
                SQLite::Statement q(*db, "select Title, Detail, EventType, SessionGuid from Logs order by rowid");
                while (q.executeStep()) {
                    TEventRow row{q.getColumn(0).getString(), q.getColumn(1).getString(), q.getColumn(2).getInt(),
                                  q.getColumn(3).getString()};
                    if (withoutSessionEvents
                        && (row.Title == "Application Start" || row.Title == "Computer Name"
                            || row.Title == "Application Finish"))
                        continue;
                    rows.push_back(row);
                }
            }
        }
        return rows;
    }
};

// The inline definitions let several test files include this header without duplicate symbols.
inline QTemporaryDir* PortalTest::sPkiDir = nullptr;
inline TTestPki* PortalTest::sPki = nullptr;

}  // namespace zeq::test
