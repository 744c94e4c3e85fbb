// zeqlog problems: its JSON against the Problems panel's table model on the
// same files, and its text lines.
#include "app/model/logfilelist.h"
#include "app/model/problemtablemodel.h"
#include "logfixture.h"
#include "tools/zeqlog/eventrecords.h"
#include "zeqlogrun.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace zeq {
namespace {

using test::LogRow;

// Writes three log files into a temporary folder before each test. The folder is removed with the
// fixture, so every test reads only these rows.
class ZeqlogProblems : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        // Takes the event type as long long so each row can state its type as the raw number
        // stored in the file.
        auto row = [](const char* time, const char* title, const char* guid, const char* detail, long long type) {
            return LogRow{time, title, guid, detail, type};
        };
        // Session A runs over the month's end; B and C are Checker's.
        test::WriteLogFile(FDir.filePath(QStringLiteral("Designer_202501.zeqlog")), {
            row("31/01/2025 23:50:00", "Application Start", "{A}", "Version 2.0.0.1", 0),
            row("31/01/2025 23:55:00", "Save failed", "{A}", "Cannot write C:\\Jobs\\a.zeq\nat TJob.Save", 2),
        });
        // Continues session {A} in February's file, so one session's problems come from two
        // monthly files.
        test::WriteLogFile(FDir.filePath(QStringLiteral("Designer_202502.zeqlog")), {
            row("01/02/2025 00:05:00", "Save failed", "{A}", "Cannot write C:\\Jobs\\b.zeq", 2),
            row("01/02/2025 00:06:00", "Unhandled", "{A}", "Access violation at address 0040A1B2", 3),
            row("01/02/2025 00:10:00", "Application Finish", "{A}", "", 0),
        });
        // Session C has no Application Start row, so no version is known for it; the text lines
        // below show it as "Checker ?".
        test::WriteLogFile(FDir.filePath(QStringLiteral("Checker_202502.zeqlog")), {
            row("02/02/2025 09:00:00", "Application Start", "{B}", "Version 1.1", 0),
            row("02/02/2025 09:01:00", "Unhandled", "{B}", "Access violation at address 7FF61C20", 3),
            row("02/02/2025 09:02:00", "Unhandled", "{B}", "Access violation at address 00000000", 3),
            row("03/02/2025 10:00:00", "Save failed", "{C}", "Cannot write \"report 1.pdf\"", 2),
            row("03/02/2025 10:01:00", "Low disk", "{C}", "90% full", 1),
        });
    }

    QTemporaryDir FDir;
};

// Runs the tool as a separate process on the fixture folder. It then feeds the same folder through
// the reading and grouping the Problems panel uses, and compares the two field by field.
TEST_F(ZeqlogProblems, JsonIsWhatThePanelsModelShows)
{
    const test::Result result = test::Zeqlog({QStringLiteral("problems"), QStringLiteral("--json"), FDir.path()});
    ASSERT_EQ(result.Status, 0) << result.Err;
    const nlohmann::json json = nlohmann::json::parse(result.Out);

    // Expands the folder to its log files, reads their sessions and collects the problems into the
    // table model, as the panel's own path does.
    TLogSessionList sessions;
    GetEventSessions(ExpandLogPaths({FDir.path()}), sessions);
    TProblemTableModel model;
    model.SetReport(CollectProblems(sessions));

    // Three problems: the Unhandled exceptions and two Save failed signatures. The Low disk
    // warning makes none, and asking for warnings alone gives an empty array further down.
    ASSERT_EQ(json.size(), 3u);
    ASSERT_EQ(model.rowCount(), 3);
    for (int row = 0; row < model.rowCount(); ++row) {
        SCOPED_TRACE(row);
        // The JSON array and the model rows must come in the same order, because row N is compared
        // with element N.
        const nlohmann::json& j = json[static_cast<std::size_t>(row)];
        const TProblem& p = model.Problem(row);
        // Reads a cell's display text, so numbers are compared as the text the panel shows.
        auto cell = [&](int column) { return model.index(row, column).data().toString().toStdString(); };
        EXPECT_EQ(j.at("type"), EventTypeName(p.Key.Type));
        EXPECT_EQ(j.at("title"), cell(TProblemTableModel::ColTitle));
        EXPECT_EQ(j.at("signature"), cell(TProblemTableModel::ColSignature));
        // The example detail is what the panel shows as column 0's tooltip.
        EXPECT_EQ(j.at("example"), model.index(row, 0).data(Qt::ToolTipRole).toString().toStdString());
        // A count dumped as JSON is its plain digits, which must equal the cell's text.
        EXPECT_EQ(j.at("events").dump(), cell(TProblemTableModel::ColEvents));
        EXPECT_EQ(j.at("sessions").dump(), cell(TProblemTableModel::ColSessions));
        EXPECT_EQ(j.at("first"), IsoDateTimeText(p.First));
        EXPECT_EQ(j.at("last"), IsoDateTimeText(p.Last));
        // A report read from files has no machines field. The report read back from a server adds
        // one, which the ship tests check.
        EXPECT_FALSE(j.contains("machines"));
        ASSERT_EQ(j.at("versions").size(), p.Versions.size());
        for (std::size_t v = 0; v < p.Versions.size(); ++v) {
            EXPECT_EQ(j["versions"][v].at("program"), p.Versions[v].Program.toStdString());
            EXPECT_EQ(j["versions"][v].at("version"), p.Versions[v].Version.toStdString());
            EXPECT_EQ(j["versions"][v].at("events"), p.Versions[v].Events);
        }
    }

    // And what that is, for the files above.
    EXPECT_EQ(json[0].at("title"), "Unhandled");
    // The three addresses differ only in their hex digits, so they share one signature. That gives
    // three events over sessions A and B, which is the 3 and the 2 that follow.
    EXPECT_EQ(json[0].at("signature"), "Access violation at address <hex>");
    EXPECT_EQ(json[0].at("events"), 3);
    EXPECT_EQ(json[0].at("sessions"), 2);
    EXPECT_EQ(json[0].at("versions"), nlohmann::json::parse(R"([{"program":"Checker","version":"1.1","events":2},
                                                                 {"program":"Designer","version":"2.0.0.1","events":1}])"));
    // Drive paths collapse to <path>, so a.zeq and b.zeq form one problem.
    EXPECT_EQ(json[1].at("signature"), "Cannot write <path>");
    EXPECT_EQ(json[1].at("sessions"), 1);  // one session over two files
    // Of the two events, the example is b.zeq's, the later one (00:05 on 1 February against 23:55
    // on 31 January).
    EXPECT_EQ(json[1].at("example"), "Cannot write C:\\Jobs\\b.zeq");
    EXPECT_EQ(json[1].at("first"), "2025-01-31T23:55:00");
    EXPECT_EQ(json[1].at("last"), "2025-02-01T00:05:00");
    // Type 2 reads as "error", and the quoted file name collapses to "<name>".
    EXPECT_EQ(json[2].at("type"), "error");
    EXPECT_EQ(json[2].at("signature"), "Cannot write \"<name>\"");
}

// Checks the tab-separated text output, the effect of the type and date filters on it, and the
// exit status for a bad option.
TEST_F(ZeqlogProblems, LinesAndFilters)
{
    const test::Result all = test::Zeqlog({QStringLiteral("problems"), FDir.path()});
    ASSERT_EQ(all.Status, 0) << all.Err;
    // Fields in order: events, sessions, type, first, last, title, signature, then the versions as
    // "program version (events)".
    EXPECT_EQ(all.Out.substr(0, all.Out.find('\n')),
              "3\t2\texception\t2025-02-01T00:06:00\t2025-02-02T09:02:00\tUnhandled\t"
              "Access violation at address <hex>\tChecker 1.1 (2), Designer 2.0.0.1 (1)");
    // One line per problem, each ending in a newline: three in all.
    EXPECT_EQ(std::count(all.Out.begin(), all.Out.end(), '\n'), 3);

    // --since 2025-02-01 drops the January a.zeq event. The <path> problem is left with one event,
    // first and last at 00:05.
    const test::Result errors =
        test::Zeqlog({QStringLiteral("problems"), QStringLiteral("--type"), QStringLiteral("error"),
                      QStringLiteral("--since"), QStringLiteral("2025-02-01"), FDir.path()});
    ASSERT_EQ(errors.Status, 0) << errors.Err;
    EXPECT_EQ(errors.Out,
              // As often as each other: the one seen last first.
              "1\t1\terror\t2025-02-03T10:00:00\t2025-02-03T10:00:00\tSave failed\tCannot write \"<name>\"\tChecker ? (1)\n"
              "1\t1\terror\t2025-02-01T00:05:00\t2025-02-01T00:05:00\tSave failed\tCannot write <path>\tDesigner 2.0.0.1 (1)\n");

    // A filter that leaves no problem still prints a valid, empty JSON array.
    const test::Result nothing = test::Zeqlog({QStringLiteral("problems"), QStringLiteral("--json"),
                                               QStringLiteral("--type"), QStringLiteral("warning"), FDir.path()});
    ASSERT_EQ(nothing.Status, 0) << nothing.Err;
    EXPECT_EQ(nothing.Out, "[]\n");
    // An unknown --format value is refused with status 2.
    EXPECT_EQ(test::Zeqlog({QStringLiteral("problems"), QStringLiteral("--format"), QStringLiteral("csv"), FDir.path()})
                  .Status,
              2);
}

}  // namespace
}  // namespace zeq
