// Help > About in the main window: a new box each time, shown modally and
// freed when it closes, each opening a logging session of its own.
#include "app/mainwindow.h"
#include "diagnostics/ui/aboutbox.h"
#include "logstore/zeqlogging.h"
#include "platform/crashreporter.h"
#include "platform/dialogs.h"
#include "platform/process.h"
#include "platform/ui/urlopener.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>
#include <functional>
#include <memory>

namespace zeq {
namespace {

// One logging session: its GUID and the titles of its rows, in row order.
struct Session {
    QString Guid;
    QStringList Titles;
};

// Each test gets ZEQ_COMMON_APPDATA pointed at a fresh temporary folder, crash reports recorded in
// FReports instead of presented, and a main window already exposed.
class AboutCommandTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        qputenv("ZEQ_COMMON_APPDATA", FDir.path().toUtf8());
        // The About box builds its environment in this folder. One test removes it to make that
        // build fail.
        ASSERT_TRUE(QDir().mkpath(DesignerFolder()));
        // The presenter records each report and answers Continue, so a report does not stop the
        // test. The previous presenter is kept for TearDown.
        FPreviousPresenter = TCrashReporter::SetPresenter([this](const TCrashReport& report) {
            FReports.push_back(report);
            return TCrashAction::Continue;
        });
        FWindow = std::make_unique<TfrmZeqEventLogViewer>();
        FWindow->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(FWindow.get()));
    }
    void TearDown() override
    {
        // The window is destroyed before the presenter is restored, so reports raised while it
        // closes still go to FReports.
        FWindow.reset();
        TCrashReporter::SetPresenter(std::move(FPreviousPresenter));
        // Removes the stage that one test registers. After that, no singleton class may still be
        // registered.
        UnregisterEnvironmentStage(TEnvironmentStage::InternetChecker);
        EXPECT_TRUE(RegisteredSingletonClassNames().empty());
        qunsetenv("ZEQ_COMMON_APPDATA");
    }

    QString DesignerFolder() const { return FDir.filePath(QStringLiteral("ZEQ/ZEQ Designer")); }

    struct Outcome {
        bool Shown = false;
        bool Freed = false;
    };

    // Runs Help > About; `whileOpen` sees the box once it shows, then OK is pressed.
    Outcome RunAbout(const std::function<void(TAboutBox&)>& whileOpen = {})
    {
        Outcome outcome;
        QPointer<TAboutBox> seen;
        // This is queued before the trigger, so the modal box's own event loop runs it. It finds
        // the box, lets whileOpen inspect it, then clicks OK to end that loop.
        QTimer::singleShot(0, FWindow.get(), [&] {
            auto* box = qobject_cast<TAboutBox*>(QApplication::activeModalWidget());
            if (!box)
                return;
            seen = box;
            outcome.Shown = true;
            EXPECT_TRUE(QTest::qWaitForWindowExposed(box));
            if (whileOpen)
                whileOpen(*box);
            QTest::mouseClick(box->OKButton, Qt::LeftButton);
        });
        FWindow->actHelpAbout->trigger();
        QCoreApplication::processEvents();  // lets the timer go when no box showed
        // Freed counts only when a box was seen. The QPointer turns null once the box is deleted,
        // so a box that is only hidden leaves it non-null.
        outcome.Freed = outcome.Shown && seen.isNull();
        return outcome;
    }

    // Sessions of the program's own log, in order of their first row.
    std::vector<Session> LoggedSessions() const
    {
        // The log folder is named after the executable inside the temporary app-data folder.
        // TdmZeqLogging gives the name of the current file there.
        const QString logs = FDir.filePath(QStringLiteral("ZEQ/%1/Logs").arg(ExecutableBaseName()));
        const QString file = TdmZeqLogging(logs, QString()).GetCurrentFileName();
        std::vector<Session> sessions;
        if (!QFile::exists(file))
            return sessions;
        SQLite::Database db(file.toStdString(), SQLite::OPEN_READONLY);
        SQLite::Statement q(db, "select SessionGuid, Title from Logs order by rowid");
        while (q.executeStep()) {
            const QString guid = QString::fromStdString(q.getColumn(0).getString());
            // Rows are grouped by GUID. Sessions keep the order in which each GUID first appears
            // by rowid.
            auto it = std::find_if(sessions.begin(), sessions.end(), [&](const Session& s) { return s.Guid == guid; });
            if (it == sessions.end())
                it = sessions.insert(sessions.end(), Session{guid, {}});
            it->Titles << QString::fromStdString(q.getColumn(1).getString());
        }
        return sessions;
    }

    QTemporaryDir FDir;
    std::unique_ptr<TfrmZeqEventLogViewer> FWindow;
    std::vector<TCrashReport> FReports;
    TCrashPresenter FPreviousPresenter;
    TMessageRecorder FMessages;
    TUrlOpenRecorder FBrowser;
};

// About is opened twice. Each box must be a modal child of the window with a session of its own.
// After each close, the box, the registered singletons and the uvalue globals must be gone.
TEST_F(AboutCommandTest, EachOpeningIsANewModalBoxWithItsOwnSessionFreedWhenItCloses)
{
    // Sessions written before this point are cut off later, so only the boxes' sessions are
    // compared.
    const size_t sessionsBefore = LoggedSessions().size();
    QStringList guids;
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        const Outcome outcome = RunAbout([&](TAboutBox& shown) {
            EXPECT_EQ(shown.parent(), FWindow.get());
            EXPECT_TRUE(shown.isModal());
            EXPECT_EQ(shown.ProductName->text(), QStringLiteral("ZEQ Designer "));
            // A failing ASSERT here only leaves the lambda; OK is still clicked, and the size
            // check after the call catches it.
            ASSERT_NE(shown.ZeqSingle(), nullptr);
            guids << shown.ZeqSingle()->SessionGuid();
            EXPECT_NE(uvalue::DefaultFont, nullptr);
            EXPECT_NE(uvalue::USectionsToPrint, nullptr);
        });
        ASSERT_TRUE(outcome.Shown);
        ASSERT_EQ(guids.size(), round + 1);
        EXPECT_TRUE(outcome.Freed);
        EXPECT_EQ(FWindow->findChild<TAboutBox*>(), nullptr);
        EXPECT_TRUE(RegisteredSingletonClassNames().empty());
        EXPECT_EQ(uvalue::DefaultFont, nullptr);
        EXPECT_EQ(uvalue::UserProductList, nullptr);
        EXPECT_EQ(uvalue::USectionsToPrint, nullptr);
    }
    EXPECT_NE(guids[0], guids[1]);

    // Two new sessions are expected, each with exactly the start, computer-name and finish rows,
    // in the order the GUIDs were seen.
    std::vector<Session> sessions = LoggedSessions();
    ASSERT_EQ(sessions.size(), sessionsBefore + 2);
    sessions.erase(sessions.begin(), sessions.begin() + static_cast<long>(sessionsBefore));
    const QStringList whole = {QStringLiteral("Application Start"), QStringLiteral("Computer Name"),
                               QStringLiteral("Application Finish")};
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(sessions[static_cast<size_t>(i)].Guid, guids[i]);
        EXPECT_EQ(sessions[static_cast<size_t>(i)].Titles, whole);
    }
    EXPECT_TRUE(FReports.empty());
    EXPECT_TRUE(FWindow->isVisible());
}

// Without the Designer folder, building fails. No box shows, and one report from "About command"
// names Local.sqlite.
TEST_F(AboutCommandTest, AnEnvironmentThatCannotBeBuiltShowsNoBoxAndReachesTheCrashReporter)
{
    ASSERT_TRUE(QDir(DesignerFolder()).removeRecursively());
    EXPECT_FALSE(RunAbout().Shown);
    ASSERT_EQ(FReports.size(), 1u);
    EXPECT_EQ(FReports[0].Where, "About command");
    EXPECT_NE(FReports[0].Message.find("Local.sqlite"), std::string::npos) << FReports[0].Message;
    EXPECT_EQ(FWindow->findChild<TAboutBox*>(), nullptr);
    EXPECT_EQ(uvalue::DefaultFont, nullptr);
    EXPECT_TRUE(RegisteredSingletonClassNames().empty());

    // The window stays usable: once the folder is back, the box opens.
    ASSERT_TRUE(QDir().mkpath(DesignerFolder()));
    // The count stays at one, so the second opening reported nothing.
    EXPECT_TRUE(RunAbout().Shown);
    EXPECT_EQ(FReports.size(), 1u);
}

TEST_F(AboutCommandTest, AFailingEnvironmentTearDownIsReportedAndTheBoxAndUvalueObjectsStillGo)
{
    // The stage sets up nothing and throws on teardown. The box still shows and is freed, and the
    // throw reaches the crash reporter as a single report carrying its message.
    RegisterEnvironmentStage(
        TEnvironmentStage::InternetChecker, [](TZeqSingle&) {},
        [](TZeqSingle&) { throw EInOutError(QStringLiteral("checker would not stop")); });
    const Outcome outcome = RunAbout();
    EXPECT_TRUE(outcome.Shown);
    EXPECT_TRUE(outcome.Freed);
    ASSERT_EQ(FReports.size(), 1u);
    EXPECT_EQ(FReports[0].Message, "checker would not stop");
    EXPECT_EQ(FWindow->findChild<TAboutBox*>(), nullptr);
    EXPECT_EQ(uvalue::DefaultFont, nullptr);
    EXPECT_TRUE(RegisteredSingletonClassNames().empty());
}

}  // namespace
}  // namespace zeq
