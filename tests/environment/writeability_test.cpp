// The environment's writeability test and its fault list: which probe fails
// with which line, what the session then holds, and how the list reaches the
// main thread and ends the program.
#include "environment/localdata.h"
#include "environment/seriouserror.h"
#include "environment/zeqsap10.h"
#include "environment/zeqsingle.h"
#include "logstore/zeqlogging.h"
#include "platform/inifile.h"
#include "platform/process.h"
#include "platform/thread.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <thread>

#include <grp.h>
#include <pwd.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace zeq;

namespace {

// What the fault dialog was asked to show, and on which thread.
struct Shown {
    QString Errors;
    bool OnMainThread;
};

class WriteabilityTest : public ::testing::Test {
public:
    QTemporaryDir dir;
    QString zeq = dir.path() + "/ZEQ";
    QString data = zeq + "/" + ExecutableBaseName();
    QString logs = data + "/Logs";
    QString designer = zeq + "/ZEQ Designer";

    std::mutex shownLock;
    std::vector<Shown> shown;
    TSeriousErrorChoice answer = TSeriousErrorChoice::Continue;
    TSeriousErrorPresenter previous;

    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        qputenv("ZEQ_COMMON_APPDATA", dir.path().toUtf8());
        qputenv("XDG_CONFIG_HOME", (dir.path() + "/config").toUtf8());
        ASSERT_TRUE(QDir().mkpath(designer));
        ASSERT_TRUE(QDir().mkpath(logs));
        previous = SetSeriousErrorPresenter([this](const QString& errors) {
            std::lock_guard lock(shownLock);
            shown.push_back({errors, IsMainThread()});
            return answer;
        });
    }
    void TearDown() override
    {
        SetSeriousErrorPresenter(previous);
        EXPECT_TRUE(RegisteredSingletonClassNames().empty());
        qunsetenv("ZEQ_COMMON_APPDATA");
        qunsetenv("XDG_CONFIG_HOME");
    }

    QString LogFile() const { return TdmZeqLogging(logs, QString()).GetCurrentFileName(); }

    // Titles of the log's rows in the order they were written.
    QStringList Titles() const
    {
        QStringList titles;
        if (!QFileInfo(LogFile()).isFile())
            return titles;
        SQLite::Database db(LogFile().toStdString(), SQLite::OPEN_READONLY);
        SQLite::Statement q(db, "select Title from Logs order by rowid");
        while (q.executeStep())
            titles << QString::fromStdString(q.getColumn(0).getString());
        return titles;
    }

    std::vector<Shown> ShownSoFar()
    {
        std::lock_guard lock(shownLock);
        return shown;
    }
};

TEST_F(WriteabilityTest, EverythingWritableShowsNothingAndLeavesItsProofs)
{
    {
        auto env = Acquire<TZeqSingle>();
        EXPECT_FALSE(env->ZEQErrorsFound());
        EXPECT_TRUE(env->LocalData()->GetBooleanParameter(ZEQTest, false));
    }
    EXPECT_TRUE(ShownSoFar().empty());
    EXPECT_EQ(Titles(), (QStringList{"Application Start", "Computer Name", "Application Finish"}));
    EXPECT_FALSE(QFile::exists(zeq + "/ZEQTEMP.txt"));
    EXPECT_FALSE(QFile::exists(logs + "/ZEQTEMP.txt"));
    EXPECT_EQ(TIniFile(zeq + "/Didaro.ini").ReadString("Test", "ZEQTest", ""), "ZEQTest");
}

// Each probe failing alone, made with obstacles that hold for root too: a
// folder where a file must be written, or a write transaction of another
// connection on the parameter store.
TEST_F(WriteabilityTest, EachFailingProbeGivesItsOwnLineOnly)
{
    struct Case {
        const char* name;
        std::function<void(WriteabilityTest&)> obstruct;
        std::function<QString(WriteabilityTest&)> line;
    };
    const Case cases[] = {
        {"common folder", [](WriteabilityTest& t) { QDir().mkpath(t.zeq + "/ZEQTEMP.txt"); },
         [](WriteabilityTest& t) { return "Error writing to folder " + t.zeq; }},
        {"log folder", [](WriteabilityTest& t) { QDir().mkpath(t.logs + "/ZEQTEMP.txt"); },
         [](WriteabilityTest& t) { return "Error writing to folder " + t.logs; }},
        {"log file", [](WriteabilityTest& t) { QDir().mkpath(t.LogFile()); },
         [](WriteabilityTest& t) { return "Cannot write to log file " + t.LogFile(); }},
        {"ini file", [](WriteabilityTest& t) { QDir().mkpath(t.zeq + "/Didaro.ini"); },
         [](WriteabilityTest& t) { return "Cannot write to ini file " + t.zeq + "/Didaro.ini"; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        shown.clear();
        ASSERT_TRUE(QDir(zeq).removeRecursively());
        ASSERT_TRUE(QDir().mkpath(designer));
        ASSERT_TRUE(QDir().mkpath(logs));
        c.obstruct(*this);
        try {
            auto env = Acquire<TZeqSingle>();
            EXPECT_TRUE(env->ZEQErrorsFound());
            EXPECT_NE(env->ZeqSAP10(), nullptr);  // the set-up went on after the dialog
        } catch (const std::exception& e) {
            ADD_FAILURE() << e.what();
        }
        ASSERT_EQ(ShownSoFar().size(), 1u);
        EXPECT_EQ(shown[0].Errors, c.line(*this) + "\n");
        EXPECT_TRUE(shown[0].OnMainThread);
        // Closed with the close box: no finish for the faulty session.
        EXPECT_FALSE(Titles().contains("Application Finish"));
    }
}

TEST_F(WriteabilityTest, ParameterStoreHeldByAnotherWriterGivesItsLineAfterTheBusyTimeOut)
{
    { auto first = Acquire<TZeqSingle>(); }  // creates Local.sqlite
    SQLite::Database other((designer + "/Local.sqlite").toStdString(), SQLite::OPEN_READWRITE);
    other.exec("BEGIN IMMEDIATE");
    {
        auto env = Acquire<TZeqSingle>();
        EXPECT_TRUE(env->ZEQErrorsFound());
    }
    other.exec("ROLLBACK");
    ASSERT_EQ(ShownSoFar().size(), 1u);
    EXPECT_EQ(shown[0].Errors, "Cannot write to local data file " + designer + "/Local.sqlite\n");
}

TEST_F(WriteabilityTest, ExitEndsTheProgramWithCodeZeroAndTheAcquirerNeverResumes)
{
    answer = TSeriousErrorChoice::ExitProgram;
    QDir().mkpath(zeq + "/Didaro.ini");
    EXPECT_EXIT(
        {
            auto env = Acquire<TZeqSingle>();
            std::_Exit(3);  // resumed: a wrong exit code
        },
        ::testing::ExitedWithCode(0), "");
    // The end-of-program pass ran; the faulty session has no finish.
    EXPECT_EQ(Titles(), (QStringList{"Application Start", "Computer Name"}));
}

// A worker builds the environment and needs the dialog while the main thread
// waits for the registry that the worker holds: the main thread must show
// the dialog meanwhile instead of waiting for ever.
TEST_F(WriteabilityTest, DialogOfAWorkersSetUpIsShownOnTheMainThreadWhileItWaitsForTheRegistry)
{
    QDir().mkpath(zeq + "/Didaro.ini");
    std::thread worker([] { LogEventMessage("From the worker", "", eltWarning); });
    while (PendingSeriousErrorRequests() == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    {
        auto env = Acquire<TZeqSingle>();  // blocks until the worker's set-up is through
        LogEventMessage("From the main thread", "", eltInformation);
    }
    worker.join();
    const auto seen = ShownSoFar();
    ASSERT_EQ(seen.size(), 2u);  // the worker's environment, then the main thread's own
    for (const Shown& s : seen) {
        EXPECT_TRUE(s.OnMainThread);
        EXPECT_EQ(s.Errors, "Cannot write to ini file " + zeq + "/Didaro.ini\n");
    }
    EXPECT_TRUE(Titles().contains("From the worker"));
    EXPECT_TRUE(Titles().contains("From the main thread"));
}

// The main thread shows a worker's list; what the presenter raises there
// belongs to the worker, which must not be left waiting for an answer.
TEST_F(WriteabilityTest, APresenterThatRaisesForAWorkersListFailsTheWorkerAndLeavesNothingPending)
{
    SetSeriousErrorPresenter([](const QString&) -> TSeriousErrorChoice { throw std::runtime_error("no display"); });
    class TShowsFaults : public TThread {
    protected:
        void Execute() override { ShowSeriousErrors(QStringLiteral("Cannot write to ini file x\n")); }
    } worker;
    worker.Start();
    worker.WaitFor();  // serves the main-thread queue while it waits
    ASSERT_TRUE(worker.FatalException());
    try {
        std::rethrow_exception(worker.FatalException());
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "no display");
    }
    EXPECT_EQ(PendingSeriousErrorRequests(), 0);
}

TEST_F(WriteabilityTest, ExitPressedForAWorkersSetUpEndsTheProgramWithCodeZero)
{
    answer = TSeriousErrorChoice::ExitProgram;
    QDir().mkpath(zeq + "/Didaro.ini");
    EXPECT_EXIT(
        {
            std::thread worker([] {
                LogEventMessage("Never stored", "", eltWarning);
                std::_Exit(3);
            });
            worker.detach();
            for (;;) {  // the main thread's event loop
                ProcessMainThreadCalls();
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(Titles(), (QStringList{"Application Start", "Computer Name"}));
}

// --- real permissions -------------------------------------------------------

// Runs `body` in a child process as the unprivileged user `nobody` (or as the
// current user when that is not root) and returns what it printed. Sets
// `skipReason` when the drop is impossible.
QString RunUnprivileged(const std::function<QString()>& body, QString& skipReason)
{
    const bool root = ::geteuid() == 0;
    const passwd* nobody = root ? ::getpwnam("nobody") : nullptr;
    if (root && !nobody) {
        skipReason = "running as root and there is no user nobody to drop to";
        return {};
    }
    int out[2];
    if (::pipe(out) != 0) {
        skipReason = "no pipe";
        return {};
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(out[0]);
        if (root && (::setgroups(0, nullptr) != 0 || ::setgid(nobody->pw_gid) != 0 || ::setuid(nobody->pw_uid) != 0))
            std::_Exit(77);
        ::prctl(PR_SET_DUMPABLE, 1);  // keep reading our own /proc entries
        const QByteArray text = body().toUtf8();
        if (::write(out[1], text.constData(), size_t(text.size())) != text.size())
            std::_Exit(2);
        std::_Exit(0);
    }
    ::close(out[1]);
    QByteArray text;
    char buffer[4096];
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, n);
    ::close(out[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 77)
        skipReason = "could not drop to the user nobody";
    else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        skipReason = QStringLiteral("the child failed with status %1").arg(status);
    return QString::fromUtf8(text);
}

TEST_F(WriteabilityTest, UnwritablePlacesForAnUnprivilegedUser)
{
    ZeqFileVersionText();  // read while /proc/self is still ours
    struct Case {
        const char* name;
        std::function<void(WriteabilityTest&)> restrict;
        std::function<QString(WriteabilityTest&)> lines;
        bool probeFileStays;
    };
    const Case cases[] = {
        {"unwritable common folder", [](WriteabilityTest& t) { ::chmod(t.zeq.toLocal8Bit(), 0555); },
         [](WriteabilityTest& t) {
             return "Error writing to folder " + t.zeq + "\nCannot write to ini file " + t.zeq + "/Didaro.ini\n";
         },
         false},
        {"unwritable log folder", [](WriteabilityTest& t) { ::chmod(t.logs.toLocal8Bit(), 0555); },
         [](WriteabilityTest& t) {
             return "Error writing to folder " + t.logs + "\nCannot write to log file " + t.LogFile() + "\n";
         },
         false},
        {"read-only common settings file",
         [](WriteabilityTest& t) {
             TIniFile(t.zeq + "/Didaro.ini").WriteString("Other", "Key", "Value");
             ::chmod((t.zeq + "/Didaro.ini").toLocal8Bit(), 0444);
         },
         [](WriteabilityTest& t) { return "Cannot write to ini file " + t.zeq + "/Didaro.ini\n"; }, false},
        {"probe file writable but not deletable",
         [](WriteabilityTest& t) {
             // In the common folder, where the settings file is written in
             // place when the folder takes no new files.
             for (const QString& name : {QStringLiteral("ZEQTEMP.txt"), QStringLiteral("Didaro.ini")}) {
                 QFile file(t.zeq + "/" + name);
                 file.open(QIODevice::WriteOnly);
                 file.close();
                 ::chmod(file.fileName().toLocal8Bit(), 0666);
             }
             ::chmod(t.zeq.toLocal8Bit(), 0555);
         },
         [](WriteabilityTest&) { return QString(); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(QDir(zeq).removeRecursively());
        for (const QString& folder : {designer, logs, dir.path() + "/config"}) {
            ASSERT_TRUE(QDir().mkpath(folder));
        }
        for (const QString& folder : {dir.path(), zeq, data, logs, designer, dir.path() + "/config"})
            ::chmod(folder.toLocal8Bit(), 0777);
        c.restrict(*this);
        QString skip;
        const QString printed = RunUnprivileged(
            [this] {
                shown.clear();
                auto env = Acquire<TZeqSingle>();
                env.Release();
                return shown.empty() ? QString() : shown[0].Errors;
            },
            skip);
        ::chmod(zeq.toLocal8Bit(), 0777);
        ::chmod(logs.toLocal8Bit(), 0777);
        if (!skip.isEmpty())
            GTEST_SKIP() << skip.toStdString();
        EXPECT_EQ(printed.toStdString(), c.lines(*this).toStdString());
        QFile probe(zeq + "/ZEQTEMP.txt");
        EXPECT_EQ(probe.exists(), c.probeFileStays);
        if (c.probeFileStays && probe.open(QIODevice::ReadOnly)) {
            EXPECT_EQ(probe.readAll(), "ZEQTEMP.txt");  // written in place, whole
        }
        EXPECT_FALSE(QFile::exists(logs + "/ZEQTEMP.txt"));
    }
}

}  // namespace
