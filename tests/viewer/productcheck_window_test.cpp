// The window's product check: at the end of its construction and on its command.
#include "app/mainwindow.h"
#include "platform/diaglog.h"
#include "platform/dialogs.h"

#include "portalfixture.h"

#include <QAction>
#include <QApplication>

#include <stdexcept>

namespace zeq {
namespace {

using test::PortalTest;
using test::TRoute;

// Adds nothing to PortalTest; it gives the non-parameterised test below its own suite name and is
// the base of the parameterised one.
class WindowProductCheck : public PortalTest {};

// One portal scenario. Arrange prepares the server or the environment before the window is built.
// Boxes and Requests are the expectations for a single check, and the test doubles them once the
// command has run too.
struct TPortalCase {
    const char* Name;
    std::function<void(test::THttpsServer&)> Arrange;
    QStringList Boxes;          // the message boxes of one check
    int Requests;               // requests of one check
    const char* DiagLogNames;   // what the developers' log then holds, or nullptr
};

// Lets googletest name a failing case by its Name and not by a byte dump of the struct.
void PrintTo(const TPortalCase& c, std::ostream* out)
{
    *out << c.Name;
}

class EachPortal : public WindowProductCheck, public ::testing::WithParamInterface<TPortalCase> {};

TEST_P(EachPortal, TheCheckRunsBeforeTheWindowIsShownAndAgainOnTheCommand)
{
    const TPortalCase& c = GetParam();
    c.Arrange(*FServer);
    bool constructed = false;
    QStringList boxes;
    // Each box is recorded, and a box shown once construction has returned fails the test, so the
    // first check must finish inside the constructor. The old presenter is kept and restored at
    // the end.
    const TMessagePresenter previous = SetMessagePresenter([&](const QString&, const QString& message) {
        EXPECT_FALSE(constructed) << "shown after the window was made: " << message.toStdString();
        boxes << message;
    });
    TfrmZeqEventLogViewer window;
    constructed = true;
    EXPECT_EQ(boxes, c.Boxes);
    EXPECT_EQ(FServer->RequestCount("/api/productcheck"), c.Requests);
    if (c.DiagLogNames) {
        EXPECT_TRUE(DiagLog().contains(QLatin1String(c.DiagLogNames))) << DiagLog().toStdString();
    }

    // After construction, boxes are allowed again. The list still holds the boxes from
    // construction, so the command's boxes follow them: {"No internet"} becomes {"No internet",
    // "No internet"}.
    SetMessagePresenter([&](const QString&, const QString& message) { boxes << message; });
    window.show();
    window.actProductCheck->trigger();
    EXPECT_EQ(boxes, c.Boxes + c.Boxes);
    EXPECT_EQ(FServer->RequestCount("/api/productcheck"), 2 * c.Requests);
    EXPECT_TRUE(window.isVisible() && window.actOpen->isEnabled());  // still usable
    SetMessagePresenter(previous);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EachPortal,
    ::testing::Values(
        TPortalCase{"Content", [](test::THttpsServer& s) { s.SetRoute("/api/productcheck", {TRoute::TMode::Answer, 200, R"({"ok":true})", {}}); },
                    {}, 1, "productcheck"},
        TPortalCase{"NoInternet",
                    [](test::THttpsServer&) {
                        // The probe points at a closed local port, so the connection check fails
                        // before any product check request is made: zero requests and no log text
                        // expected.
                        qputenv("ZEQ_PROBE_URL", QStringLiteral("https://127.0.0.1:%1/").arg(test::ClosedPort()).toLatin1());
                    },
                    {"No internet"}, 0, nullptr},
        TPortalCase{"AnswerThatIsNotJson",
                    [](test::THttpsServer& s) { s.SetRoute("/api/productcheck", {TRoute::TMode::Answer, 200, "<html/>", {}}); },
                    {"Error occurred doing online checks"}, 1, "Value 'ok' not found"}),
    [](const ::testing::TestParamInfo<TPortalCase>& info) { return std::string(info.param.Name); });

// A std::runtime_error from the check is caught, shown as one box and logged. A thrown int passes
// out of actProductCheckExecute and adds no box.
TEST_F(WindowProductCheck, OnlyErrorsOfTheGeneralClassAreCaught)
{
    TMessageRecorder boxes;
    std::unique_ptr<TfrmZeqEventLogViewer> window;
    {
        // A no-op override during construction keeps the constructor's check from making requests
        // or boxes, so the recorder starts empty.
        ScopedProductCheckOverride quiet([] {});
        window = std::make_unique<TfrmZeqEventLogViewer>();
    }
    {
        ScopedProductCheckOverride failing([] { throw std::runtime_error("portal client broke"); });
        EXPECT_NO_THROW(window->actProductCheckExecute());
        EXPECT_EQ(boxes.Messages(), QStringList{"Error occurred doing online checks"});
        EXPECT_TRUE(DiagLog().contains("portal client broke")) << DiagLog().toStdString();
    }
    {
        ScopedProductCheckOverride foreign([] { throw 42; });
        EXPECT_THROW(window->actProductCheckExecute(), int);
        // Still the one box from the runtime_error case; the int added none.
        EXPECT_EQ(boxes.Messages().size(), 1);
    }
}

}  // namespace
}  // namespace zeq
