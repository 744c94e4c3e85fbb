// The real program on a virtual X display, driven as a user would with the
// mouse and keyboard (Xvfb and xdotool from the distribution's packages).
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>
#include <algorithm>
#include <csignal>
#include <unistd.h>

namespace {

struct Session {
    QString Guid;
    QStringList Titles;
};

class AboutOnTheDesktopTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Processes need the application object's event dispatcher.
        if (!QCoreApplication::instance()) {
            static int argc = 1;
            static char name[] = "viewer_desktop_test";
            static char* argv[] = {name, nullptr};
            static QCoreApplication app(argc, argv);
        }
        for (const char* tool : {"Xvfb", "xdotool"})
            if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty())
                GTEST_SKIP() << tool << " is not installed (scripts/setup.sh installs it)";
        ASSERT_TRUE(FDir.isValid());
        ASSERT_TRUE(QDir().mkpath(FDir.filePath(QStringLiteral("appdata/ZEQ/ZEQ Designer"))));
        StartDisplay();
    }
    void TearDown() override
    {
        for (QProcess* p : {&FViewer, &FXvfb}) {
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished();
            }
        }
    }

    // A display number nobody uses: Xvfb ends at once when it is taken.
    void StartDisplay()
    {
        for (int attempt = 0; attempt < 20; ++attempt) {
            const int number = 100 + (static_cast<int>(::getpid()) + attempt * 37) % 800;
            FDisplay = QStringLiteral(":%1").arg(number);
            const QString socket = QStringLiteral("/tmp/.X11-unix/X%1").arg(number);
            if (QFile::exists(socket))
                continue;
            FXvfb.setStandardOutputFile(QProcess::nullDevice());
            FXvfb.setStandardErrorFile(QProcess::nullDevice());
            FXvfb.start(QStringLiteral("Xvfb"), {FDisplay, QStringLiteral("-screen"), QStringLiteral("0"),
                                                 QStringLiteral("1024x768x24"), QStringLiteral("-nolisten"),
                                                 QStringLiteral("tcp")});
            if (!FXvfb.waitForStarted())
                break;
            const QDeadlineTimer deadline(10000);
            while (FXvfb.state() == QProcess::Running && !QFile::exists(socket) && !deadline.hasExpired())
                QThread::msleep(50);
            if (FXvfb.state() == QProcess::Running && QFile::exists(socket))
                return;
            FXvfb.kill();
            FXvfb.waitForFinished();
        }
        FAIL() << "no virtual display could be started: " << FXvfb.errorString().toStdString();
    }

    QProcessEnvironment DesktopEnvironment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), FDisplay);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("ZEQ_COMMON_APPDATA"), FDir.filePath(QStringLiteral("appdata")));
        env.insert(QStringLiteral("XDG_STATE_HOME"), FDir.filePath(QStringLiteral("state")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), FDir.filePath(QStringLiteral("config")));
        return env;
    }

    // Runs xdotool and returns what it printed.
    QString Xdotool(const QStringList& arguments) const
    {
        QProcess p;
        p.setProcessEnvironment(DesktopEnvironment());
        p.start(QStringLiteral("xdotool"), arguments);
        if (!p.waitForFinished(10000))
            p.kill();
        return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    }

    QString VisibleWindow(const QString& titlePattern) const
    {
        return Xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"), titlePattern})
            .section(QLatin1Char('\n'), 0, 0);
    }

    // Waits for a window to show, answering with Return any message box the
    // program shows meanwhile (titled with the program's name).
    QString WaitForWindow(const QString& titlePattern, int milliseconds = 30000) const
    {
        const QDeadlineTimer deadline(milliseconds);
        while (!deadline.hasExpired() && FViewer.state() == QProcess::Running) {
            const QString window = VisibleWindow(titlePattern);
            if (!window.isEmpty())
                return window;
            const QString message = VisibleWindow(QStringLiteral("^zeq-event-log-viewer$"));
            if (!message.isEmpty())
                Xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), message, QStringLiteral("key"),
                         QStringLiteral("Return")});
            QThread::msleep(100);
        }
        return QString();
    }

    bool WaitForWindowGone(const QString& titlePattern) const
    {
        const QDeadlineTimer deadline(20000);
        while (!deadline.hasExpired()) {
            if (VisibleWindow(titlePattern).isEmpty())
                return true;
            QThread::msleep(100);
        }
        return false;
    }

    void Click(const QString& window, int x, int y) const
    {
        Xdotool({QStringLiteral("mousemove"), QStringLiteral("--sync"), QStringLiteral("--window"), window,
                 QString::number(x), QString::number(y), QStringLiteral("click"), QStringLiteral("1")});
    }

    // The program's own log files, sessions in order of their first row.
    std::vector<Session> LoggedSessions() const
    {
        std::vector<Session> sessions;
        const QDir logs(FDir.filePath(QStringLiteral("appdata/ZEQ/zeq-event-log-viewer/Logs")));
        for (const QString& name : logs.entryList({QStringLiteral("*.zeqlog")}, QDir::Files, QDir::Name)) {
            SQLite::Database db(logs.filePath(name).toStdString(), SQLite::OPEN_READONLY);
            SQLite::Statement q(db, "select SessionGuid, Title from Logs order by rowid");
            while (q.executeStep()) {
                const QString guid = QString::fromStdString(q.getColumn(0).getString());
                auto it = std::find_if(sessions.begin(), sessions.end(),
                                       [&](const Session& s) { return s.Guid == guid; });
                if (it == sessions.end())
                    it = sessions.insert(sessions.end(), Session{guid, {}});
                it->Titles << QString::fromStdString(q.getColumn(1).getString());
            }
        }
        return sessions;
    }

    QTemporaryDir FDir;
    QString FDisplay;
    QProcess FXvfb;
    QProcess FViewer;
};

TEST_F(AboutOnTheDesktopTest, OpeningAndClosingAboutTwiceLogsTwoWholeSessions)
{
    FViewer.setProcessEnvironment(DesktopEnvironment());
    FViewer.start(QStringLiteral(ZEQ_VIEWER_EXECUTABLE), {});
    ASSERT_TRUE(FViewer.waitForStarted());
    const QString main = WaitForWindow(QStringLiteral("ZEQ Event Log Viewer$"));
    ASSERT_FALSE(main.isEmpty()) << FViewer.readAllStandardError().toStdString();
    // The start's own sessions (the product check) may still be written
    // after the window shows, later on a loaded machine: wait until they stop.
    size_t before = LoggedSessions().size();
    for (int steady = 0, waited = 0; steady < 5 && waited < 100; ++waited) {
        QThread::msleep(100);
        const size_t now = LoggedSessions().size();
        steady = now == before ? steady + 1 : 0;
        before = now;
    }

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        // File is the first menu of the bar and Help the last: Left wraps round to it.
        Click(main, 15, 10);
        Xdotool({QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("100"), QStringLiteral("Left"),
                 QStringLiteral("Down"), QStringLiteral("Return")});
        const QString about = WaitForWindow(QStringLiteral("^About$"));
        ASSERT_FALSE(about.isEmpty()) << "the About box did not show";
        Click(about, 150 + 77 / 2, 171 + 28 / 2);  // OK
        ASSERT_TRUE(WaitForWindowGone(QStringLiteral("^About$")));
    }

    std::vector<Session> sessions = LoggedSessions();
    ASSERT_EQ(sessions.size(), before + 2);
    sessions.erase(sessions.begin(), sessions.begin() + static_cast<long>(before));
    const QStringList whole = {QStringLiteral("Application Start"), QStringLiteral("Computer Name"),
                               QStringLiteral("Application Finish")};
    EXPECT_EQ(sessions[0].Titles, whole);
    EXPECT_EQ(sessions[1].Titles, whole);
    EXPECT_NE(sessions[0].Guid, sessions[1].Guid);
    EXPECT_FALSE(sessions[0].Guid.isEmpty());

    ::kill(static_cast<pid_t>(FViewer.processId()), SIGTERM);
    ASSERT_TRUE(FViewer.waitForFinished(20000));
    EXPECT_EQ(FViewer.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(FViewer.exitCode(), 0) << FViewer.readAllStandardError().toStdString();
}

}  // namespace
