/*
 * Checks the system information collector in five ways: how it formats up-time, how it merges
 * items by name, how it resolves host and address through replaceable system probes, how it reads
 * the workgroup and how it fills its rows on Refresh. Clock and probe overrides are scoped, so
 * each case sees only the fake results it installs, and the real ones return when the override
 * leaves scope. The collector and the environment are shared by reference count and can outlive a
 * single holder. The fixture therefore gives each test its own data folder and restores the
 * environment variables and registrations it changes.
 */
#include "diagnostics/ocsysteminformation.h"

#include "environment/seriouserror.h"
#include "environment/zeqsingle.h"
#include "logstore/zeqlogging.h"
#include "platform/clock.h"
#include "platform/process.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QScreen>
#include <QSysInfo>
#include <QTemporaryDir>
#include <cerrno>

using namespace zeq;

namespace {

// Collects item names in list order, duplicates included, so tests can compare both order and
// count.
QStringList ItemNames(const TOCSystemInformation& info)
{
    QStringList names;
    for (const auto& item : info.Items())
        names << item->Item();
    return names;
}

// Returns the first item with exactly this name, or nullptr when none matches; later items of the
// same name are never reached.
const TOCSystemInf* Find(const TOCSystemInformation& info, const QString& name)
{
    for (const auto& item : info.Items())
        if (item->Item() == name)
            return item.get();
    return nullptr;
}

// A shared data folder, settings and diagnostic log of the test's own.
class SystemInformationTest : public ::testing::Test {
protected:
    // Points all three variables at the temporary folder before installing the collector, so
    // settings, state or common data written during a test land there.
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        for (const char* name : {"ZEQ_COMMON_APPDATA", "XDG_CONFIG_HOME", "XDG_STATE_HOME"}) {
            // qgetenv yields a null array for an unset variable, which TearDown uses to tell an
            // unset variable from an empty one.
            FSaved.emplace_back(name, qgetenv(name));
            qputenv(name, FDir.path().toLocal8Bit());
        }
        // Creates the folder tree under the common data directory before anything in the test
        // needs it.
        QDir(FDir.path()).mkpath(QStringLiteral("ZEQ/ZEQ Designer"));
        InstallSystemInformation();
    }

    void TearDown() override
    {
        // Undoes the stages and the computer name source registered during the test, so the next
        // test starts without them.
        UnregisterEnvironmentStage(TEnvironmentStage::SystemInformation);
        UnregisterEnvironmentStage(TEnvironmentStage::IniFileRecord);
        RegisterComputerNameSource({});
        // Restores each variable to its saved value, and unsets those that were unset before.
        for (const auto& [name, value] : FSaved)
            value.isNull() ? qunsetenv(name) : qputenv(name, value);
    }

    QTemporaryDir FDir;
    // Name and prior value of each overridden variable, in the order they were set.
    std::vector<std::pair<const char*, QByteArray>> FSaved;
};

}  // namespace

TEST(SystemInformation, UpTimeCountsDaysHoursAndMinutes)
{
    auto info = Acquire<TOCSystemInformation>();
    EXPECT_EQ(info->UpTime(), QString()) << "no start moment";

    // The clock override makes UpTime read `now`, so each case below changes only that variable.
    const TDateTime start = EncodeDateTime(2026, 3, 1, 10, 7, 0);
    TDateTime now = start;
    ScopedClockOverride clock([&] { return now; });
    info->SetApplicationStartDateTime(start);
    // One minute as a fraction of a day, so adding minutes * minute to a TDateTime shifts it by
    // that many minutes.
    const double minute = 1.0 / (24 * 60);
    // Worked case: 26*60+5 = 1565 minutes is 1 day (1440) plus 125 minutes, which is 2 hours 5
    // minutes. Fractions of a minute drop (59.99 gives 59), hours appear from 60 minutes and days
    // from 1440, and a negative span reports its size.
    const std::pair<double, const char*> cases[] = {
        {26 * 60 + 5, "1 days, 2 Hours, 5 Minutes"},
        {59, "59 Minutes"},
        {59.99, "59 Minutes"},
        {0, "0 Minutes"},
        {3 * 60, "3 Hours, 0 Minutes"},
        {24 * 60, "1 days, 0 Hours, 0 Minutes"},
        {(49 * 60 + 1), "2 days, 1 Hours, 1 Minutes"},
        {-(3 * 60 + 2), "3 Hours, 2 Minutes"},  // a start moment ahead of the clock
    };
    for (const auto& [minutes, expected] : cases) {
        // Each case is computed from the same start rather than accumulated, so the cases do not
        // depend on their order.
        now = EncodeDateTime(2026, 3, 1, 10, 7, 0) + minutes * minute;
        EXPECT_EQ(info->UpTime(), QString::fromLatin1(expected)) << minutes;
    }
}

TEST(SystemInformation, AddItemReplacesOrKeeps)
{
    auto info = Acquire<TOCSystemInformation>();
    // Starts from an empty list because the collector is shared and may already hold rows from
    // other tests.
    info->Items().clear();
    info->AddItem(std::make_unique<TOCSystemInf>(QStringLiteral("A"), QStringLiteral("1"), QString()), false);
    info->AddItem(std::make_unique<TOCSystemInf>(QStringLiteral("B"), QStringLiteral("2"), QString()), false);
    // With the flag false, a name already present is appended again, not replaced.
    info->AddItem(std::make_unique<TOCSystemInf>(QStringLiteral("A"), QStringLiteral("3"), QString()), false);
    EXPECT_EQ(ItemNames(*info), QStringList({"A", "B", "A"}));

    info->AddItem(std::make_unique<TOCSystemInf>(QStringLiteral("a"), QStringLiteral("4"), QString()), true);
    EXPECT_EQ(ItemNames(*info), QStringList({"A", "B", "A", "a"})) << "names compare with case";

    // With the flag true, every earlier item of the same name goes (both A rows here) and the new
    // one is appended at the back with its own value and error.
    info->AddItem(std::make_unique<TOCSystemInf>(QStringLiteral("A"), QStringLiteral("5"), QStringLiteral("e")), true);
    ASSERT_EQ(ItemNames(*info), QStringList({"B", "a", "A"}));
    EXPECT_EQ(info->Items().back()->Value(), QStringLiteral("5"));
    EXPECT_EQ(info->Items().back()->Error(), QStringLiteral("e"));
    // Leaves the shared collector empty for later tests.
    info->Items().clear();
}

TEST(SystemInformation, GetIPFromHostThroughProbes)
{
    auto info = Acquire<TOCSystemInformation>();
    // Each case gives the probes to install, the expected return value and the expected host,
    // address and error after the call.
    struct Case {
        const char* Name;
        TSystemProbes Probes;
        bool Result;
        QString Host, Address, Error;
    };
    // Builds a host-name probe that writes `name` into its output and returns `error` as its
    // result code.
    const auto hostName = [](int error, const char* name) {
        return [=](QByteArray& out) {
            out = name;
            return error;
        };
    };
    // Builds a resolver probe that ignores the host name and returns `address`, or nothing to make
    // resolution fail.
    const auto resolves = [](std::optional<QString> address) {
        return [=](const QByteArray&) { return address; };
    };
    // Host is written only when the name probe succeeds, and address is cleared once start-up
    // passes. The error is left as it was on success and on a failed resolution. Otherwise it is
    // set from the failure code, with strerror text for codes that have no name of their own.
    const Case cases[] = {
        {"resolved", {{}, hostName(0, "PC1"), resolves(QStringLiteral("192.168.1.20")), {}}, true,
         "PC1", "192.168.1.20", "before"},
        {"no network stack", {[] { return EAFNOSUPPORT; }, {}, {}, {}}, false, "host before",
         "address before", QStringLiteral("Winsock is not responding.\"")},
        {"network down", {[] { return 0; }, hostName(ENETDOWN, ""), {}, {}}, false, "host before", "",
         "WSAENetDown"},
        {"in progress", {[] { return 0; }, hostName(EINPROGRESS, ""), {}, {}}, false, "host before", "",
         "WSAEInProgress"},
        {"other failure", {[] { return 0; }, hostName(EFAULT, ""), {}, {}}, false, "host before", "",
         QString::fromLocal8Bit(std::strerror(EFAULT))},
        {"does not resolve", {[] { return 0; }, hostName(0, "lonely"), resolves(std::nullopt), {}}, false,
         "lonely", "", "before"},
    };
    for (const Case& c : cases) {
        ScopedSystemProbesOverride probes(c.Probes);
        // The preset values show which outputs each path writes and which it leaves alone.
        QString host = QStringLiteral("host before"), address = QStringLiteral("address before"),
                error = QStringLiteral("before");
        EXPECT_EQ(info->GetIPFromHost(host, address, error), c.Result) << c.Name;
        EXPECT_EQ(host, c.Host) << c.Name;
        EXPECT_EQ(address, c.Address) << c.Name;
        EXPECT_EQ(error, c.Error) << c.Name;
    }
    // Pins the exact length, so the trailing double quote stays part of the expected message.
    EXPECT_EQ(QStringLiteral("Winsock is not responding.\"").size(), 27);

    // With no override the real probes run; only host and error are checked, since the address
    // depends on the machine.
    QString host, address, error;
    info->GetIPFromHost(host, address, error);
    EXPECT_EQ(host, QSysInfo::machineHostName()) << "the machine's own look-up";
    EXPECT_EQ(error, QString());
}

TEST(SystemInformation, WorkgroupNameOrError)
{
    auto info = Acquire<TOCSystemInformation>();
    {
        ScopedSystemProbesOverride probes({{}, {}, {}, [] { return QStringLiteral("WORKGROUP"); }});
        EXPECT_EQ(info->GetWorkgroupName(), QStringLiteral("WORKGROUP"));
    }
    ScopedSystemProbesOverride probes({{}, {}, {}, [] { return QString(); }});
    // An empty workgroup from the probe is reported as the text Error.
    EXPECT_EQ(info->GetWorkgroupName(), QStringLiteral("Error"));
}

TEST_F(SystemInformationTest, EnvironmentHoldsCollectorAndLogsWorkgroup)
{
    // The probe is installed before the environment is built, since the build logs the workgroup
    // it reads.
    ScopedSystemProbesOverride probes({{}, {}, {}, [] { return QStringLiteral("WG1"); }});
    auto environment = Acquire<TZeqSingle>();
    ASSERT_TRUE(environment->OCSystemInformation());
    EXPECT_EQ(environment->dmZeqLogging()->LastLogEvent().Detail(), QStringLiteral("WG1"));

    auto mine = Acquire<TOCSystemInformation>();
    EXPECT_EQ(mine.get(), environment->OCSystemInformation().get());
    // Two holders: the environment and this test.
    EXPECT_EQ(mine->RefCount(), 2);
    EXPECT_EQ(mine->OCAppVerInfo()->FileVersion(), ZeqFileVersionText());
    environment.Release();
    EXPECT_EQ(mine->RefCount(), 1) << "the environment's tear-down releases its acquisition";
}

TEST_F(SystemInformationTest, RefreshRows)
{
    // Static, so the single application object is made once per process and lives on for later
    // tests; Qt needs argc to outlive it.
    static int argc = 1;
    static char name[] = "systeminformation_test";
    static char* argv[] = {name, nullptr};
    static QGuiApplication app(argc, argv);  // offscreen: one screen

    // No start-up probe is given; the others fix host, address and workgroup so those rows are
    // predictable.
    ScopedSystemProbesOverride probes(
        {{}, [](QByteArray& out) { out = "PC1"; return 0; },
         [](const QByteArray&) { return std::optional<QString>(QStringLiteral("192.168.1.20")); },
         [] { return QStringLiteral("WG1"); }});
    auto environment = Acquire<TZeqSingle>();
    auto info = Acquire<TOCSystemInformation>();
    // Rows added beforehand do not survive as given: after Refresh, Extra is gone and Ini File
    // holds the ini path with no error.
    info->AddItem(std::make_unique<TOCSystemInf>(QStringLiteral("Ini File"), QStringLiteral("x"), QStringLiteral("y")),
                  false);
    info->AddItem(std::make_unique<TOCSystemInf>(QStringLiteral("Extra"), QString(), QString()), false);
    info->Refresh();

    const QStringList names = ItemNames(*info);
    // Prints all names on a count mismatch to show which row is missing or extra.
    ASSERT_EQ(names.size(), 19) << names.join(QLatin1Char('|')).toStdString();
    // Strips the "Disk Size (" prefix and the closing bracket, so "Disk Size (X)" gives X and both
    // disk rows can be matched whatever the drive.
    const QString disk = names[11].mid(QStringLiteral("Disk Size (").size()).chopped(1);
    EXPECT_EQ(names, QStringList({"Product", "Version", "Logged on user", "Host Name", "IP Address",
                                  "Domain/Workgroup", "Operating System", "Regional Setting", "Total memory",
                                  "Free memory", "Screen Resolution", "Disk Size (" + disk + ")",
                                  "Free Disk Space (" + disk + ")", "Working Directory", "Launch Directory",
                                  "User Directory", "Ini File", "Zeq Common App Data Directory", "Local File"}));
    // The disk is the one that holds the program's own folder.
    EXPECT_TRUE(ExecutableDirectory().startsWith(disk)) << disk.toStdString();

    const auto value = [&](const char* item) { return Find(*info, QString::fromLatin1(item))->Value(); };
    EXPECT_EQ(value("Product"), ZeqProductName());
    EXPECT_EQ(value("Version"), ZeqFileVersionText());
    EXPECT_FALSE(value("Logged on user").isEmpty());
    EXPECT_EQ(value("Host Name"), QStringLiteral("PC1"));
    EXPECT_EQ(value("IP Address"), QStringLiteral("192.168.1.20"));
    EXPECT_EQ(value("Domain/Workgroup"), QStringLiteral("WG1"));
    EXPECT_TRUE(value("Operating System").startsWith(QSysInfo::prettyProductName()));
    EXPECT_TRUE(value("Operating System").endsWith(QStringLiteral("-bit")));
    EXPECT_EQ(value("Regional Setting"), QString()) << "the C locale names no country";
    // Memory and disk sizes use comma-grouped thousands and a k or MB unit, for example 16,384 MB
    // or 512 k.
    const QRegularExpression thousands(QStringLiteral("^\\d{1,3}(,\\d{3})* (k|MB)$"));
    // Rows 8, 9, 11 and 12 are total memory, free memory, disk size and free disk space, in the
    // order listed above.
    for (const QString& item : {names[8], names[9], names[11], names[12]})
        EXPECT_TRUE(thousands.match(Find(*info, item)->Value()).hasMatch()) << Find(*info, item)->Value().toStdString();
    // The row reads width x height of the primary screen.
    const QSize screen = QGuiApplication::primaryScreen()->size();
    EXPECT_EQ(value("Screen Resolution"), QStringLiteral("%1 x %2").arg(screen.width()).arg(screen.height()));
    EXPECT_EQ(value("Working Directory"), QDir::currentPath());
    EXPECT_EQ(value("Launch Directory"), ExecutableDirectory());
    EXPECT_EQ(value("User Directory"), QString());
    EXPECT_EQ(value("Ini File"), GetZeqIniFileName());
    EXPECT_EQ(Find(*info, QStringLiteral("Ini File"))->Error(), QString());
    EXPECT_EQ(value("Zeq Common App Data Directory"), GetZeqCommonAppDataDirectory());
    EXPECT_TRUE(value("Local File").startsWith(GetZeqCommonAppDataDirectory()));
    EXPECT_EQ(Find(*info, QStringLiteral("Local File"))->Error(), QString());
    // Local File is the only row allowed to carry an error.
    for (const auto& item : info->Items()) {
        if (item->Item() != QLatin1String("Local File")) {
            EXPECT_EQ(item->Error(), QString()) << item->Item().toStdString();
        }
    }

    // The network stack does not answer: one error row in place of two.
    ScopedSystemProbesOverride down({[] { return ENETDOWN; }, {}, {}, {}});
    // The start-up probe now reports the network as down, and Refresh rebuilds the rows under it.
    info->Refresh();
    // The error row is named IP Adress, not IP Address, so lookups must use that exact text.
    const TOCSystemInf* failed = Find(*info, QStringLiteral("IP Adress"));
    ASSERT_NE(failed, nullptr);
    EXPECT_EQ(failed->Value(), QStringLiteral("Winsock is not responding.\""));
    EXPECT_EQ(failed->Error(), QStringLiteral("Error getting IP Adress"));
    EXPECT_EQ(Find(*info, QStringLiteral("Host Name")), nullptr);
    EXPECT_EQ(Find(*info, QStringLiteral("IP Address")), nullptr);
    // The error row takes the place of Host Name at index 3, leaving 19 - 1 = 18 rows.
    EXPECT_EQ(ItemNames(*info).indexOf(QStringLiteral("IP Adress")), 3);
    EXPECT_EQ(info->Items().size(), 18u);
}

TEST_F(SystemInformationTest, RefreshBuildsAndTearsDownAnEnvironmentWhenNoneIsHeld)
{
    // No environment is held here, so Refresh has to build one for its rows and release it
    // afterwards.
    auto info = Acquire<TOCSystemInformation>();
    info->Refresh();
    // Exactly one Ini File row comes from that single build.
    EXPECT_EQ(ItemNames(*info).count(QStringLiteral("Ini File")), 1);
    EXPECT_EQ(ItemNames(*info).back(), QStringLiteral("Local File"));
    EXPECT_EQ(info->RefCount(), 1) << "the environment built for the rows is gone again";
}

// The environment records the family's common settings file after its
// writeability test, which creates a missing file; each build appends its own.
TEST_F(SystemInformationTest, EachEnvironmentBuildAppendsItsIniFileItem)
{
    // The common settings file sits under the ZEQ folder of the temporary data directory and must
    // not exist yet, so the first build creates it.
    const QString iniFile = FDir.path() + "/ZEQ/Didaro.ini";
    ASSERT_FALSE(QFile::exists(iniFile));
    const auto iniItems = [](const TOCSystemInformation& info) {
        QStringList items;
        for (const auto& item : info.Items())
            if (item->Item() == "Ini File")
                items << item->Value() + "|" + item->Error();
        return items;
    };
    auto collector = Acquire<TOCSystemInformation>();  // another holder across both builds
    // Counts the rows already present, since the shared collector may hold Ini File rows from
    // earlier builds.
    const qsizetype before = iniItems(*collector).size();
    { auto env = Acquire<TZeqSingle>(); }
    { auto env = Acquire<TZeqSingle>(); }
    const QStringList items = iniItems(*collector);
    ASSERT_EQ(items.size(), before + 2);
    // Both builds append the same path with an empty error, because the file exists once the first
    // writeability test has made it.
    EXPECT_EQ(items.mid(before), (QStringList{iniFile + "|", iniFile + "|"}));
}

TEST_F(SystemInformationTest, IniFileItemCarriesTheErrorWhenTheFileCouldNotBeMade)
{
    // A link into a missing folder: the file does not exist and cannot be written.
    const QString iniFile = FDir.path() + "/ZEQ/Didaro.ini";
    // QFile::link makes a symbolic link whose target folder does not exist.
    ASSERT_TRUE(QFile::link(FDir.path() + "/missing/Didaro.ini", iniFile));
    // Answers every serious error with Continue so the build finishes instead of stopping, and
    // keeps the old presenter to put back.
    TSeriousErrorPresenter previous = SetSeriousErrorPresenter([](const QString&) { return TSeriousErrorChoice::Continue; });
    auto collector = Acquire<TOCSystemInformation>();
    {
        auto env = Acquire<TZeqSingle>();
        EXPECT_TRUE(env->ZEQErrorsFound());
    }
    // Restored before the assertions below, so a failing one cannot leave the presenter in place.
    SetSeriousErrorPresenter(previous);
    const TOCSystemInf* item = nullptr;
    // The last Ini File row wins, since earlier builds may have left rows of the same name.
    for (const auto& i : collector->Items())
        if (i->Item() == "Ini File")
            item = i.get();
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->Value(), iniFile);
    // The row keeps the path as its value and carries the not-found-or-zero-size message as its
    // error.
    EXPECT_EQ(item->Error(), "File \"" + iniFile + "\" not found or zero size.");
}
