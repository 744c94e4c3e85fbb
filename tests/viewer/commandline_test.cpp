// The real viewer's answers that need no window: help, version, and a start
// without a display, which ends with one line instead of an abort.
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <string>

namespace {

struct TRun {
    int Status;  // -1 when the program did not end normally (a crash, an abort)
    std::string Out;
    std::string Err;
};

class ViewerCommandLineTest : public ::testing::Test {
protected:
    // The program without a display, its state and settings in a temporary folder.
    TRun Run(const QStringList& args, const QString& display = {})
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            environment.remove(QLatin1String(name));
        if (!display.isEmpty())
            environment.insert(QStringLiteral("DISPLAY"), display);
        environment.insert(QStringLiteral("XDG_STATE_HOME"), FDir.filePath(QStringLiteral("state")));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), FDir.filePath(QStringLiteral("config")));
        environment.insert(QStringLiteral("ZEQ_COMMON_APPDATA"), FDir.filePath(QStringLiteral("appdata")));
        QProcess p;
        p.setProcessEnvironment(environment);
        p.start(QStringLiteral(ZEQ_VIEWER_EXECUTABLE), args);
        if (!p.waitForFinished(60000))
            p.kill();
        return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput().toStdString(),
                p.readAllStandardError().toStdString()};
    }
    std::string DiagnosticLog() const
    {
        QFile log(FDir.filePath(QStringLiteral("state/zeq/zeq-event-log-viewer.log")));
        return log.open(QIODevice::ReadOnly) ? log.readAll().toStdString() : std::string();
    }

    QTemporaryDir FDir;
};

}  // namespace

TEST_F(ViewerCommandLineTest, HelpAndVersionNeedNoWindow)
{
    for (const QString& option : {QStringLiteral("--help"), QStringLiteral("-h")}) {
        const TRun help = Run({option, QStringLiteral("ignored.zeqlog")});
        EXPECT_EQ(help.Status, 0) << help.Err;
        EXPECT_EQ(help.Out.rfind("Usage: zeq-event-log-viewer [PATH...]\n", 0), 0u) << help.Out;
        EXPECT_EQ(help.Err, "");
    }
    const TRun version = Run({QStringLiteral("--version")});
    EXPECT_EQ(version.Status, 0) << version.Err;
    EXPECT_EQ(version.Out, "zeq-event-log-viewer (" ZEQ_PRODUCT_NAME ") " ZEQ_PROJECT_VERSION "\n");
    EXPECT_EQ(version.Err, "");
}

TEST_F(ViewerCommandLineTest, WithoutADisplayOneLineAndExitStatusOne)
{
    // After "--" an option's name is a path: the window is to open, and cannot.
    for (const QStringList& args : {QStringList{}, QStringList{QStringLiteral("--"), QStringLiteral("--version")}}) {
        const TRun r = Run(args);
        EXPECT_EQ(r.Status, 1) << args.join(' ').toStdString();
        EXPECT_EQ(r.Err, "zeq-event-log-viewer: cannot open a window: no display (DISPLAY is not set)\n");
        EXPECT_EQ(r.Out, "");
    }
    // A display nobody serves.
    QString display;
    for (int number = 990; number > 900 && display.isEmpty(); --number)
        if (!QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(number)))
            display = QStringLiteral(":%1").arg(number);
    ASSERT_FALSE(display.isEmpty());
    const TRun unreachable = Run({}, display);
    EXPECT_EQ(unreachable.Status, 1);
    EXPECT_EQ(unreachable.Err, "zeq-event-log-viewer: cannot open a window: cannot connect to the display " +
                                   display.toStdString() + "\n");
    EXPECT_EQ(DiagnosticLog().find("Stack trace"), std::string::npos) << DiagnosticLog();
}
