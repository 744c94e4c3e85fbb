// The real program on a virtual X display, driven as a user would with the
// mouse and keyboard (Xvfb and xdotool from the distribution's packages).
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>
#include <algorithm>
#include <csignal>
#include <functional>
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
        if (FViewer.state() != QProcess::NotRunning) {
            FViewer.kill();
            FViewer.waitForFinished();
        }
        // Asked to end, Xvfb removes its lock and socket files.
        if (FXvfb.state() != QProcess::NotRunning) {
            FXvfb.terminate();
            if (!FXvfb.waitForFinished(10000)) {
                FXvfb.kill();
                FXvfb.waitForFinished();
            }
        }
    }

    // Xvfb picks a free display itself and names it on its standard output
    // once it accepts clients; the socket file appears earlier than that.
    // Without -noreset the server resets whenever its last client leaves (an
    // xdotool search), and drops a viewer that connects meanwhile.
    void StartDisplay()
    {
        FXvfb.setStandardErrorFile(QProcess::nullDevice());
        FXvfb.start(QStringLiteral("Xvfb"),
                    {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-noreset"),
                     QStringLiteral("-screen"), QStringLiteral("0"), QStringLiteral("1024x768x24"),
                     QStringLiteral("-nolisten"), QStringLiteral("tcp")});
        ASSERT_TRUE(FXvfb.waitForStarted()) << FXvfb.errorString().toStdString();
        const QDeadlineTimer deadline(kDeadlineMs);
        while (!FXvfb.canReadLine() && FXvfb.state() == QProcess::Running && !deadline.hasExpired())
            FXvfb.waitForReadyRead(500);
        bool ok = false;
        const int number = QString::fromLatin1(FXvfb.readLine()).trimmed().toInt(&ok);
        ASSERT_TRUE(ok) << "the virtual display did not start";
        FDisplay = QStringLiteral(":%1").arg(number);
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

    // Every condition below is waited for, not a span of time; the deadline
    // only bounds a run that went wrong, and is far above what a loaded
    // machine needs.
    static constexpr int kDeadlineMs = 120000;

    QStringList VisibleWindows(const QString& titlePattern) const
    {
        return Xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"), titlePattern})
            .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    // Polls `found` until it gives a non-empty answer or the viewer ends.
    // Waiting on the process, not sleeping, is what lets it notice the end:
    // with no event loop running its state is updated by the wait alone.
    QString WaitUntil(const std::function<QString()>& found)
    {
        const QDeadlineTimer deadline(kDeadlineMs);
        while (!deadline.hasExpired() && FViewer.state() == QProcess::Running) {
            const QString answer = found();
            if (!answer.isEmpty())
                return answer;
            FViewer.waitForFinished(50);
        }
        return QString();
    }

    // Waits for the main window, answering with Return any message box the
    // start shows before it (titled with the program's name).
    QString WaitForMainWindow()
    {
        return WaitUntil([this] {
            const QString window = VisibleWindows(QStringLiteral("ZEQ Event Log Viewer$")).value(0);
            if (window.isEmpty()) {
                const QString message = VisibleWindows(QStringLiteral("^zeq-event-log-viewer$")).value(0);
                if (!message.isEmpty())
                    Xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), message, QStringLiteral("key"),
                             QStringLiteral("Return")});
            }
            return window;
        });
    }

    // A menu pops up as a window of the program's own; once the main window
    // is up, nothing else opens one until the About box.
    QString WaitForMenu(const QString& main, const QString& other = QString())
    {
        return WaitUntil([&] {
            QStringList menus = Xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                         QStringLiteral("--class"), QStringLiteral("zeq-event-log-viewer")})
                                    .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
            menus.removeAll(main);
            return menus.size() == 1 && menus.front() != other ? menus.front() : QString();
        });
    }

    bool WaitForWindowGone(const QString& titlePattern)
    {
        return !WaitUntil([&] { return VisibleWindows(titlePattern).isEmpty() ? QStringLiteral("gone") : QString(); })
                    .isEmpty();
    }

    // Help > About with the keyboard, each key sent once the menu it goes to is up.
    QString OpenAbout(const QString& main)
    {
        Click(main, 15, 10);  // File, the first menu of the bar
        const QString file = WaitForMenu(main);
        if (file.isEmpty())
            return QString();
        // Help is the last menu: Left wraps round to it.
        Xdotool({QStringLiteral("key"), QStringLiteral("Left")});
        if (WaitForMenu(main, file).isEmpty())
            return QString();
        Xdotool({QStringLiteral("key"), QStringLiteral("Down"), QStringLiteral("Return")});
        return WaitUntil([this] { return VisibleWindows(QStringLiteral("^About$")).value(0); });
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
    const QString main = WaitForMainWindow();
    ASSERT_FALSE(main.isEmpty()) << FViewer.readAllStandardError().toStdString();
    // Sessions the start wrote (the product check); the About box's are the new ones.
    QStringList before;
    for (const Session& s : LoggedSessions())
        before << s.Guid;
    const QStringList whole = {QStringLiteral("Application Start"), QStringLiteral("Computer Name"),
                               QStringLiteral("Application Finish")};
    auto newSessions = [&] {
        std::vector<Session> sessions = LoggedSessions();
        std::erase_if(sessions, [&](const Session& s) { return before.contains(s.Guid); });
        return sessions;
    };

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        const QString about = OpenAbout(main);
        ASSERT_FALSE(about.isEmpty()) << "the About box did not show";
        Click(about, 150 + 77 / 2, 171 + 28 / 2);  // OK
        ASSERT_TRUE(WaitForWindowGone(QStringLiteral("^About$")));
        // The box's session ends once it is freed, right after it hides.
        ASSERT_FALSE(WaitUntil([&] {
                         const std::vector<Session> sessions = newSessions();
                         return sessions.size() == static_cast<std::size_t>(round + 1) &&
                                        sessions.back().Titles.size() >= whole.size()
                                    ? QStringLiteral("written")
                                    : QString();
                     }).isEmpty());
    }

    const std::vector<Session> sessions = newSessions();
    ASSERT_EQ(sessions.size(), 2u);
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
