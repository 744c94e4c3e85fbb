// zeqlog's answers to wrong usage: one form for every message, and the
// manual page that documents what its help lists.
#include "zeqlogrun.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStandardPaths>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

using zeq::test::Result;
using zeq::test::Zeqlog;

namespace {

// Returns the text up to its first newline. When there is none, find gives npos and substr keeps
// the whole string, so a one-line standard error is compared in full.
std::string FirstLine(const std::string& text)
{
    return text.substr(0, text.find('\n'));
}

}  // namespace

// Each case runs zeqlog with arguments that are wrong before any file would be opened. It expects
// exit status 2, an empty standard output and the exact first line of standard error, and it
// checks that this line has the shared shape.
TEST(ZeqlogUsageTest, WrongUsageIsOneLineOfOneFormThenTheUsage)
{
    // No file is read: every case fails before that.
    const struct {
        QStringList Args;
        std::string Message;
    } cases[] = {
        {{}, "zeqlog: no command given"},
        {{"frobnicate", "x.zeqlog"}, "zeqlog: frobnicate: unknown command"},
        {{"tree"}, "zeqlog: tree: no log file or folder given"},
        {{"tree", "--frobnicate", "x.zeqlog"}, "zeqlog: --frobnicate: unknown option"},
        {{"tree", "-q", "x.zeqlog"}, "zeqlog: -q: unknown option"},
        {{"tree", "--type"}, "zeqlog: --type: missing value"},
        {{"tree", "--json=yes", "x.zeqlog"}, "zeqlog: --json: takes no value"},
        {{"export", "--json", "x.zeqlog"}, "zeqlog: --json: not an option of export"},
        {{"tree", "--format", "csv", "x.zeqlog"}, "zeqlog: --format: not an option of tree"},
        {{"sessions", "--interval", "1", "x.zeqlog"}, "zeqlog: --interval: not an option of sessions"},
        {{"export", "--format", "xml", "x.zeqlog"}, "zeqlog: --format: 'xml' is not csv or jsonl"},
        {{"follow", "--interval", "0", "x.zeqlog"},
         "zeqlog: --interval: '0' is not a number of seconds above 0 and up to 3600"},
        {{"tree", "--type", ",", "x.zeqlog"}, "zeqlog: --type: no event type given"},
        {{"tree", "--type", "bogus", "x.zeqlog"},
         "zeqlog: --type: 'bogus' is not an event type (information, warning, error, exception or a number)"},
        {{"tree", "--session", " ", "x.zeqlog"}, "zeqlog: --session: no session GUID given"},
        {{"tree", "--since", "yesterday", "x.zeqlog"},
         "zeqlog: --since: 'yesterday' is not a date and time (2025-02-03T14:05:09 or 03/02/2025 14:05:09)"},
        {{"tree", "--grep", "(", "x.zeqlog"},
         "zeqlog: --grep: not a valid regular expression: missing closing parenthesis at position 1"},
    };
    // The shared shape is the program name, then at most one subject free of colons followed by ":
    // ", then text starting with a lowercase letter, quote or dash. For "zeqlog: --type: missing
    // value" the group takes "--type: " and "m" matches. For "zeqlog: no command given" the group
    // finds no ": " and is skipped, so "n" matches. A message starting with a capital letter
    // fails.
    static const QRegularExpression form(QStringLiteral("^zeqlog: ([^:]+: )?[a-z'-]"));
    for (const auto& c : cases) {
        // The joined arguments label each failed expectation, so the failing case can be told
        // apart.
        const std::string what = c.Args.join(' ').toStdString();
        const Result r = Zeqlog(c.Args);
        EXPECT_EQ(r.Status, 2) << what;
        EXPECT_EQ(r.Out, "") << what;
        EXPECT_EQ(FirstLine(r.Err), c.Message) << what;
        // On failure this prints the whole standard error instead of the arguments, so the usage
        // text that followed is visible too.
        EXPECT_TRUE(form.match(QString::fromStdString(FirstLine(r.Err))).hasMatch()) << r.Err;
        // The --grep case checks only the message line. Every other case must also print a usage.
        if (c.Message.find("--grep") == std::string::npos) {
            // The usage of the command (or of zeqlog) follows the message.
            EXPECT_THAT(r.Err, ::testing::HasSubstr("\nUsage: zeqlog ")) << what;
            // The usage must be the last thing printed, ending with the help hint and a final
            // newline.
            EXPECT_THAT(r.Err, ::testing::EndsWith("Try 'zeqlog --help' for more.\n")) << what;
        }
    }
}

namespace {

// Gives an empty string when the file cannot be opened. The caller's ASSERT_FALSE on isEmpty turns
// that into a failure naming the path.
QString ReadText(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Collects capture group 1 of every match. MultilineOption makes ^ match at each line start, so
// one call yields one name per listed line. With "^  ([a-z][a-z-]*)  ", a line "  tree  ..."
// yields "tree".
QStringList Captures(const QString& text, const QString& pattern)
{
    QStringList found;
    const QRegularExpression expression(pattern, QRegularExpression::MultilineOption);
    for (auto it = expression.globalMatch(text); it.hasNext();)
        found << it.next().captured(1);
    return found;
}

}  // namespace

TEST(ZeqlogManualTest, DocumentsEveryCommandAndOptionTheHelpLists)
{
    // roff writes a dash in an option as "\-".
    const QString page = ReadText(QStringLiteral(ZEQ_MANUAL_PAGES_DIR "/zeqlog.1")).replace(QStringLiteral("\\-"), QStringLiteral("-"));
    ASSERT_FALSE(page.isEmpty()) << ZEQ_MANUAL_PAGES_DIR "/zeqlog.1";

    const Result help = Zeqlog({"--help"});
    ASSERT_EQ(help.Status, 0);
    const QString overview = QString::fromStdString(help.Out);
    // Only the block between "Commands:\n" and the next blank line is scanned. A command is a line
    // indented by exactly two spaces whose name is followed by two spaces.
    const QStringList commands = Captures(overview.section(QStringLiteral("Commands:\n"), 1).section(QStringLiteral("\n\n"), 0, 0),
                                          QStringLiteral("^  ([a-z][a-z-]*)  "));
    // A floor of four commands keeps a changed help layout from matching nothing, which would let
    // the loop below pass without checking anything.
    ASSERT_GE(commands.size(), 4) << help.Out;
    // Options are lines indented by two or more spaces that start with a long option. The whole
    // overview is scanned, not only the command block.
    const QString optionPattern = QStringLiteral("^ {2,}(--[a-z][a-z-]*)");
    QStringList options = Captures(overview, optionPattern);
    for (const QString& command : commands) {
        // The heading must fill its own line, so a command name does not match a longer section
        // title that starts with it.
        EXPECT_TRUE(page.contains(QStringLiteral("\n.SS ") + command + QLatin1Char('\n')))
            << "zeqlog.1 has no section for the command " << command.toStdString();
        const Result commandHelp = Zeqlog({command, "--help"});
        ASSERT_EQ(commandHelp.Status, 0) << command.toStdString();
        options << Captures(QString::fromStdString(commandHelp.Out), optionPattern);
    }
    // An option listed by several commands is checked once.
    options.removeDuplicates();
    // Both options appear in the wrong-usage cases above. Finding them shows that the pattern
    // picked up the options of the commands' own help.
    EXPECT_TRUE(options.contains(QStringLiteral("--json")) && options.contains(QStringLiteral("--grep")));
    for (const QString& option : options)
        EXPECT_TRUE(page.contains(option)) << "zeqlog.1 does not mention " << option.toStdString();
}

// Renders each page in the manual folder with man in warning mode. Each page must exit with 0,
// write nothing to standard error and produce some output. The test is skipped when man is absent.
TEST(ManualPagesTest, FormatWithoutWarnings)
{
    // As lintian reads them.
    const QString man = QStandardPaths::findExecutable(QStringLiteral("man"));
    if (man.isEmpty())
        GTEST_SKIP() << "man is not installed (scripts/setup.sh installs man-db)";
    const QStringList pages = QDir(QStringLiteral(ZEQ_MANUAL_PAGES_DIR)).entryList({QStringLiteral("*.1")}, QDir::Files);
    // Adding or removing a page shows up here, with the names of the pages found.
    EXPECT_EQ(pages.size(), 3) << pages.join(' ').toStdString();
    for (const QString& page : pages) {
        QProcess p;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // A fixed locale, a cleared MANROFFSEQ and a width of 80 keep the rendering independent of
        // the user's settings and terminal.
        environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
        environment.insert(QStringLiteral("MANROFFSEQ"), QString());
        environment.insert(QStringLiteral("MANWIDTH"), QStringLiteral("80"));
        p.setProcessEnvironment(environment);
        // -l reads the given path instead of searching the installed manuals, and --warnings makes
        // formatter warnings reach standard error.
        p.start(man, {QStringLiteral("--warnings"), QStringLiteral("-E"), QStringLiteral("UTF-8"), QStringLiteral("-l"),
                      QStringLiteral("-Tutf8"), QStringLiteral("-Z"), QDir(QStringLiteral(ZEQ_MANUAL_PAGES_DIR)).filePath(page)});
        // A page that hangs fails here after sixty seconds and stops the test.
        ASSERT_TRUE(p.waitForFinished(60000)) << page.toStdString();
        EXPECT_EQ(p.exitCode(), 0) << page.toStdString();
        EXPECT_EQ(p.readAllStandardError().toStdString(), "") << page.toStdString();
        EXPECT_FALSE(p.readAllStandardOutput().isEmpty()) << page.toStdString();
    }
}
