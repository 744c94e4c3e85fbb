/*
 * Builds a list of named system facts (product, user, network names, operating system, memory,
 * screen, disk, folders and settings files) as item, value and error rows held by the
 * TOCSystemInformation singleton, and ties it into the environment's start-up stages. Network
 * look-ups go through a set of probe functions that a scoped override can replace; CurrentProbes
 * fills any unset probe with the machine's own look-up. Refresh rebuilds the whole list in a fixed
 * order while holding the environment. InstallSystemInformation hands the environment a shared
 * pointer to the singleton, appends the ini file row, and supplies the computer name.
 */
#include "diagnostics/ocsysteminformation.h"

#include "environment/localdata.h"
#include "environment/zeqsingle.h"
#include "platform/clock.h"
#include "platform/hostinfo.h"
#include "platform/process.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLocale>
#include <QScreen>
#include <QStorageInfo>
#include <QSysInfo>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <mutex>
#include <sys/utsname.h>

namespace zeq {

namespace {

// Guards gProbes, which CurrentProbes reads and the override's constructor and destructor write.
std::mutex gProbesLock;
TSystemProbes gProbes;  // members left empty use the machine's look-ups

// The overrides are copied under the lock and the gaps filled outside it, so every returned member
// is callable and no probe runs while the lock is held.
TSystemProbes CurrentProbes()
{
    TSystemProbes probes;
    {
        std::lock_guard lock(gProbesLock);
        probes = gProbes;
    }
    if (!probes.StartNetwork)
        probes.StartNetwork = &NetworkStackStatus;
    if (!probes.GetHostName)
        probes.GetHostName = &GetHostName;
    if (!probes.ResolveIPv4)
        probes.ResolveIPv4 = &ResolveIPv4;
    if (!probes.WorkgroupName)
        probes.WorkgroupName = [] { return WorkgroupOrDomainName(); };
    return probes;
}

// Number formatting with the user's thousands separator; the C locale, which
// has none, formats as the United Kingdom does, as dates do.
QLocale NumberLocale()
{
    QLocale locale = QLocale::system();
    if (locale.language() == QLocale::C)
        return QLocale(QLocale::English, QLocale::UnitedKingdom);
    // Group separators are forced on even where the system locale omits them, e.g. 1234567 in the
    // United Kingdom shows as "1,234,567".
    locale.setNumberOptions(locale.numberOptions() & ~QLocale::OmitGroupSeparator);
    return locale;
}

// A whole number with thousands separators, rounded to the nearest.
QString FormatWhole(double value)
{
    // Rounds before formatting with no decimals, e.g. 2048.6 becomes "2,049".
    return NumberLocale().toString(std::round(value), 'f', 0);
}

QString CountryName()
{
    const QLocale locale = QLocale::system();
    // With no known territory the Regional Setting value is left empty rather than given a
    // placeholder name.
    if (locale.language() == QLocale::C || locale.territory() == QLocale::AnyTerritory)
        return {};
    return QLocale::territoryToString(locale.territory());
}

QString OperatingSystemDescription()
{
    // Zero-initialised, so any field uname leaves unfilled reads as an empty string.
    utsname kernel{};
    ::uname(&kernel);
    const QString arch = QSysInfo::currentCpuArchitecture();
    // Width is judged from the architecture name: names such as x86_64 or arm64 contain "64", and
    // s390x is listed because it does not.
    const bool wide = arch.contains(QLatin1String("64")) || arch == QLatin1String("s390x");
    return QStringLiteral("%1, %2 %3 (build %4), %5-bit")
        .arg(QSysInfo::prettyProductName(), QString::fromLocal8Bit(kernel.sysname),
             QString::fromLocal8Bit(kernel.release), QString::fromLocal8Bit(kernel.version),
             wide ? QStringLiteral("64") : QStringLiteral("32"));
}

const QString NotAvailable = QStringLiteral("Not available");

}  // namespace

// Only the members set in probes replace the current ones; the others keep what earlier overrides
// set. The whole previous set is saved, so overrides destroyed in reverse order undo cleanly.
ScopedSystemProbesOverride::ScopedSystemProbesOverride(TSystemProbes probes)
{
    std::lock_guard lock(gProbesLock);
    FPrevious = gProbes;
    if (probes.StartNetwork)
        gProbes.StartNetwork = std::move(probes.StartNetwork);
    if (probes.GetHostName)
        gProbes.GetHostName = std::move(probes.GetHostName);
    if (probes.ResolveIPv4)
        gProbes.ResolveIPv4 = std::move(probes.ResolveIPv4);
    if (probes.WorkgroupName)
        gProbes.WorkgroupName = std::move(probes.WorkgroupName);
}

// Restores the set saved at construction, dropping every member this override replaced.
ScopedSystemProbesOverride::~ScopedSystemProbesOverride()
{
    std::lock_guard lock(gProbesLock);
    gProbes = std::move(FPrevious);
}

TOCSystemInf::TOCSystemInf(const QString& aItem, const QString& aValue, const QString& aError)
    : FError(aError), FItem(aItem), FValue(aValue)
{
}

TOCSystemInformation::TOCSystemInformation() = default;
TOCSystemInformation::~TOCSystemInformation() = default;

void TOCSystemInformation::InitializeInstance()
{
    TSingleton::InitializeInstance();
    FItems.clear();
    // Refresh takes the Product and Version rows from this; without it they stay empty.
    FOCAppVerInfo = std::make_unique<TVersionInfo>(nullptr, ExecutableFilePath());
}

void TOCSystemInformation::FinalizeInstance()
{
    FItems.clear();
    FOCAppVerInfo.reset();
    TSingleton::FinalizeInstance();
}

// Returns false with WSAErr set when the network stack or the host name fails. A failed address
// look-up also returns false but leaves WSAErr as passed in, so Refresh, which checks only the
// error text, shows the host name and an empty IP Address.
bool TOCSystemInformation::GetIPFromHost(QString& HostName, QString& IPaddr, QString& WSAErr) const
{
    const TSystemProbes probes = CurrentProbes();
    if (probes.StartNetwork() != 0) {
        WSAErr = QStringLiteral("Winsock is not responding.\"");
        return false;
    }
    IPaddr.clear();

    QByteArray name;
    if (const int error = probes.GetHostName(name); error != 0) {
        switch (error) {
        case EINPROGRESS: WSAErr = QStringLiteral("WSAEInProgress"); break;
        case ENETDOWN: WSAErr = QStringLiteral("WSAENetDown"); break;
        // Any other failure is named too, so that it is never shown as success.
        default: WSAErr = QString::fromLocal8Bit(std::strerror(error)); break;
        }
        return false;
    }
    HostName = QString::fromLocal8Bit(name);

    const std::optional<QString> address = probes.ResolveIPv4(name);
    if (!address)
        return false;
    IPaddr = *address;
    return true;
}

QString TOCSystemInformation::GetWorkgroupName() const
{
    const QString name = CurrentProbes().WorkgroupName();
    // An empty name is reported as "Error", never as an empty value.
    return name.isEmpty() ? QStringLiteral("Error") : name;
}

void TOCSystemInformation::AddItem(std::unique_ptr<TOCSystemInf> aOCSystemInf, bool ReplaceIfExists)
{
    if (!aOCSystemInf)
        return;
    // With ReplaceIfExists every row of the same item name is removed and the new row goes to the
    // end, not to the old position; without it duplicates are kept, which the ini file stage
    // relies on.
    if (ReplaceIfExists)
        std::erase_if(FItems, [&](const std::unique_ptr<TOCSystemInf>& item) {
            return item->Item() == aOCSystemInf->Item();
        });
    FItems.push_back(std::move(aOCSystemInf));
}

void TOCSystemInformation::Append(const QString& aItem, const QString& aValue, const QString& aError)
{
    // No duplicate check: rows appear in the order Append is called.
    FItems.push_back(std::make_unique<TOCSystemInf>(aItem, aValue, aError));
}

void TOCSystemInformation::Refresh()
{
    // Held for the whole rebuild: building the environment here, after the
    // list was cleared, would add its own "Ini File" row in the middle.
    TSingletonRef<TZeqSingle> environment = Acquire<TZeqSingle>();

    FItems.clear();
    Append(QStringLiteral("Product"), FOCAppVerInfo ? FOCAppVerInfo->ProductName() : QString());
    Append(QStringLiteral("Version"), FOCAppVerInfo ? FOCAppVerInfo->FileVersion() : QString());
    Append(QStringLiteral("Logged on user"), ProcessUserName());

    QString hostName, address, error;
    GetIPFromHost(hostName, address, error);
    // On failure a single row carries the error text as its value, in place of the Host Name and
    // IP Address rows.
    if (!error.isEmpty()) {
        Append(QStringLiteral("IP Adress"), error, QStringLiteral("Error getting IP Adress"));
    } else {
        Append(QStringLiteral("Host Name"), hostName);
        Append(QStringLiteral("IP Address"), address);
    }
    Append(QStringLiteral("Domain/Workgroup"), GetWorkgroupName());
    Append(QStringLiteral("Operating System"), OperatingSystemDescription());
    Append(QStringLiteral("Regional Setting"), CountryName());

    if (TMemoryStatus memory; GetMemoryStatus(memory)) {
        // Bytes become kilobytes, e.g. 8589934592 bytes gives "8,388,608 k".
        Append(QStringLiteral("Total memory"), FormatWhole(double(memory.TotalPhys) / 1024) + QStringLiteral(" k"));
        Append(QStringLiteral("Free memory"), FormatWhole(double(memory.AvailPhys) / 1024) + QStringLiteral(" k"));
    } else {
        Append(QStringLiteral("Total memory"), QString(), NotAvailable);
        Append(QStringLiteral("Free memory"), QString(), NotAvailable);
    }

    // Only with a display: a program without a GUI application has no screen.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr)
        if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            // Geometry is in device-independent pixels; multiplying by the ratio gives physical
            // pixels, e.g. 1920 x 1080 at 2.0 gives "3840 x 2160".
            const QSize pixels = screen->geometry().size() * screen->devicePixelRatio();
            Append(QStringLiteral("Screen Resolution"),
                   QStringLiteral("%1 x %2").arg(pixels.width()).arg(pixels.height()));
        }

    // The file system that holds the program, named by where it is mounted.
    const QStorageInfo storage(ExecutableDirectory());
    // Without a valid storage the root is empty, so the item names read "Disk Size ()" and "Free
    // Disk Space ()".
    const QString root = storage.isValid() ? storage.rootPath() : QString();
    const QString sizeItem = QStringLiteral("Disk Size (%1)").arg(root);
    const QString freeItem = QStringLiteral("Free Disk Space (%1)").arg(root);
    if (storage.isValid() && storage.isReady()) {
        // Bytes become megabytes, e.g. 500107862016 bytes gives about 476940.02, shown as "476,940
        // MB".
        Append(sizeItem, FormatWhole(double(storage.bytesTotal()) / 1024 / 1024) + QStringLiteral(" MB"));
        Append(freeItem, FormatWhole(double(storage.bytesAvailable()) / 1024 / 1024) + QStringLiteral(" MB"));
    } else {
        Append(sizeItem, QString(), NotAvailable);
        Append(freeItem, QString(), NotAvailable);
    }

    Append(QStringLiteral("Working Directory"), QDir::currentPath());
    Append(QStringLiteral("Launch Directory"), ExecutableDirectory());
    Append(QStringLiteral("User Directory"), QString());  // nothing in this program sets one
    Append(QStringLiteral("Ini File"), GetZeqIniFileName());
    Append(QStringLiteral("Zeq Common App Data Directory"), GetZeqCommonAppDataDirectory());
    // LocalData may be null; then the path is empty and the row carries "Not Found".
    const QString localFile = environment->LocalData() ? environment->LocalData()->LocalDataFile() : QString();
    Append(QStringLiteral("Local File"), localFile,
           !localFile.isEmpty() && QFileInfo::exists(localFile) ? QString() : QStringLiteral("Not Found"));
    environment.Release();
}

QString TOCSystemInformation::UpTime() const
{
    // A start time of zero means none was recorded, and no up-time is shown.
    if (FApplicationStartDateTime == 0)
        return {};
    // Whole milliseconds first, so that 26 hours is never 25.999... hours.
    constexpr long long MSecsPerMinute = 60 * 1000, MSecsPerHour = 60 * MSecsPerMinute, MSecsPerDay = 24 * MSecsPerHour;
    // Times are in days; fabs keeps the span positive if the clock reads earlier than the start.
    // E.g. 1.1 days gives 95040000 ms, so days 1, hours 26, minutes 1584, hoursLeft 2, minutesLeft
    // 24: "1 days, 2 Hours, 24 Minutes".
    const long long span = std::llround(std::fabs(Now() - FApplicationStartDateTime) * double(MSecsPerDay));
    const long long days = span / MSecsPerDay, hours = span / MSecsPerHour, minutes = span / MSecsPerMinute;
    const long long hoursLeft = hours - 24 * days, minutesLeft = minutes - 60 * hours;
    // The largest non-zero unit decides the format; under an hour only minutes are shown.
    if (days >= 1)
        return QStringLiteral("%1 days, %2 Hours, %3 Minutes").arg(days).arg(hoursLeft).arg(minutesLeft);
    if (hoursLeft >= 1)
        return QStringLiteral("%1 Hours, %2 Minutes").arg(hoursLeft).arg(minutesLeft);
    return QStringLiteral("%1 Minutes").arg(minutesLeft);
}

void InstallSystemInformation()
{
    // The setup acquires the singleton and gives the environment a shared pointer whose deleter
    // holds that acquisition; the teardown sets it to null, dropping the environment's share.
    RegisterEnvironmentStage(
        TEnvironmentStage::SystemInformation,
        [](TZeqSingle& environment) {
            TSingletonRef<TOCSystemInformation> held = Acquire<TOCSystemInformation>();
            TOCSystemInformation* collector = held.get();
            // The environment frees what it holds without knowing the type;
            // freeing this releases the acquisition.
            environment.SetOCSystemInformation(std::shared_ptr<TOCSystemInformation>(
                collector, [held = std::move(held)](TOCSystemInformation*) mutable {
                    // Moving the reference into a local ends the acquisition as the deleter
                    // returns; the collector itself is not deleted here.
                    TSingletonRef<TOCSystemInformation> releasing = std::move(held);
                }));
        },
        [](TZeqSingle& environment) { environment.SetOCSystemInformation(nullptr); });
    // The common settings file, which the writeability test has just written
    // to: appended, never replacing an earlier record.
    RegisterEnvironmentStage(
        TEnvironmentStage::IniFileRecord,
        [](TZeqSingle& environment) {
            const auto& collector = environment.OCSystemInformation();
            // Nothing is recorded when the environment holds no collector.
            if (!collector)
                return;
            const QString iniFile = GetZeqIniFileName();
            const QString error = QFileInfo::exists(iniFile)
                                      ? QString()
                                      : QStringLiteral("File \"%1\" not found or zero size.").arg(iniFile);
            // Only the file's existence is checked; replace is off, so an earlier Ini File row is
            // kept alongside this one.
            collector->AddItem(std::make_unique<TOCSystemInf>(QStringLiteral("Ini File"), iniFile, error), false);
        },
        {});
    // Uses the environment's collector when it has one, otherwise acquires the singleton just for
    // this look-up.
    RegisterComputerNameSource([](TZeqSingle& environment) {
        if (const auto& collector = environment.OCSystemInformation())
            return collector->GetWorkgroupName();
        return Acquire<TOCSystemInformation>()->GetWorkgroupName();
    });
}

}  // namespace zeq
