/*
 * Answers questions about the host from system calls and files: its name, its IPv4 address, its
 * workgroup or domain, physical memory and the process's user. Name lookups go through one
 * IPv4-only getaddrinfo wrapper, which frees its result by itself and gives null for an empty name
 * or a failure. WorkgroupOrDomainName tries the Samba configuration first, then the DNS domain,
 * then the NIS domain, and gives an empty string if none of them yields a name.
 */
#include "platform/hostinfo.h"

#include <QFile>
#include <QRegularExpression>
#include <QTextStream>
#include <arpa/inet.h>
#include <cerrno>
#include <memory>
#include <netdb.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/sysinfo.h>
#include <unistd.h>
#include <vector>

namespace zeq {

namespace {

using AddrInfoPtr = std::unique_ptr<addrinfo, void (*)(addrinfo*)>;

AddrInfoPtr LookUp(const QByteArray& hostName, int flags)
{
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;  // one entry per address
    hints.ai_flags = flags;
    addrinfo* result = nullptr;
    if (hostName.isEmpty() || ::getaddrinfo(hostName.constData(), nullptr, &hints, &result) != 0)
        result = nullptr;
    // The deleter checks for null, because a failed lookup leaves no list to free.
    return AddrInfoPtr(result, [](addrinfo* p) {
        if (p)
            ::freeaddrinfo(p);
    });
}

QString DomainPart(const QString& name)
{
    // Everything after the first dot: "pc.lab.example" gives "lab.example", and a name with no dot
    // gives an empty string.
    const qsizetype dot = name.indexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : name.mid(dot + 1);
}

std::optional<QString> DnsDomainName()
{
    QByteArray host;
    if (GetHostName(host) != 0)
        return std::nullopt;
    QString domain = DomainPart(QString::fromLocal8Bit(host));
    // A host name without a dot falls back to the canonical name that resolution reports.
    if (domain.isEmpty())
        if (AddrInfoPtr info = LookUp(host, AI_CANONNAME); info && info->ai_canonname)
            domain = DomainPart(QString::fromLocal8Bit(info->ai_canonname));
    if (domain.isEmpty())
        return std::nullopt;
    return domain;
}

std::optional<QString> NisDomainName()
{
    char buffer[256] = {};
    // Passing one byte less keeps the buffer's last zero, so the text is terminated even if the
    // name was truncated.
    if (::getdomainname(buffer, sizeof buffer - 1) != 0)
        return std::nullopt;
    const QString name = QString::fromLocal8Bit(buffer);
    // "(none)" is treated as no domain set.
    if (name.isEmpty() || name == QLatin1String("(none)"))
        return std::nullopt;
    return name;
}

// Samba ignores case and blanks in section and parameter names.
QString Normalised(QStringView name)
{
    QString result;
    for (QChar c : name)
        if (!c.isSpace())
            result.append(c.toLower());
    return result;
}

}  // namespace

int NetworkStackStatus()
{
    // Creating and closing a UDP socket shows whether IPv4 sockets can be made at all: 0, or the
    // errno of the failure.
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return errno;
    ::close(fd);
    return 0;
}

int GetHostName(QByteArray& hostName)
{
    char buffer[256] = {};
    if (::gethostname(buffer, sizeof buffer - 1) != 0)
        return errno;
    hostName = QByteArray(buffer);
    return 0;
}

std::optional<QString> ResolveIPv4(const QByteArray& hostName)
{
    AddrInfoPtr info = LookUp(hostName, 0);
    // Only the first address returned is used.
    if (!info || info->ai_addr == nullptr || info->ai_family != AF_INET)
        return std::nullopt;
    const auto* address = reinterpret_cast<const sockaddr_in*>(info->ai_addr);
    char text[INET_ADDRSTRLEN] = {};
    if (::inet_ntop(AF_INET, &address->sin_addr, text, sizeof text) == nullptr)
        return std::nullopt;
    return QString::fromLatin1(text);
}

std::optional<QString> SambaWorkgroup(const QString& configFile)
{
    QFile file(configFile);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return std::nullopt;
    QTextStream in(&file);
    // Used when the file opens but sets no workgroup in [global]; an unreadable file gives nullopt
    // instead, so the caller moves on to the next source.
    QString workgroup = QStringLiteral("WORKGROUP");
    QString section;
    QString line;
    while (!in.atEnd()) {
        // A line ending in a backslash is joined to the next before parsing; a continued last line
        // with nothing after it is dropped.
        line += in.readLine();
        if (line.endsWith(QLatin1Char('\\'))) {  // continues on the next line
            line.chop(1);
            continue;
        }
        const QString text = std::exchange(line, QString()).trimmed();
        if (text.isEmpty() || text.startsWith(QLatin1Char('#')) || text.startsWith(QLatin1Char(';')))
            continue;
        if (text.startsWith(QLatin1Char('['))) {
            const qsizetype close = text.indexOf(QLatin1Char(']'));
            // The name is what lies between the brackets, or the rest of the line if "]" is
            // missing, normalised: "[ Global ]" gives "global".
            section = Normalised(QStringView(text).mid(1, close < 0 ? -1 : close - 1));
            continue;
        }
        const qsizetype equals = text.indexOf(QLatin1Char('='));
        // Only keys in [global] with a non-empty name count; a later workgroup line overrides an
        // earlier one, and an empty value keeps the earlier one.
        if (section == QLatin1String("global") && equals > 0 &&
            Normalised(QStringView(text).left(equals)) == QLatin1String("workgroup")) {
            const QString value = text.mid(equals + 1).trimmed();
            if (!value.isEmpty())
                workgroup = value;
        }
    }
    return workgroup;
}

QString WorkgroupOrDomainName(const QString& sambaConfigFile)
{
    if (auto name = SambaWorkgroup(sambaConfigFile))
        return *name;
    if (auto name = DnsDomainName())
        return *name;
    if (auto name = NisDomainName())
        return *name;
    return {};
}

bool GetMemoryStatus(TMemoryStatus& status)
{
    // MemAvailable counts reclaimable caches, which free memory alone does not.
    QFile meminfo(QStringLiteral("/proc/meminfo"));
    bool total = false, available = false;
    if (meminfo.open(QIODevice::ReadOnly | QIODevice::Text)) {
        static const QRegularExpression row(QStringLiteral("^(MemTotal|MemAvailable):\\s*(\\d+) kB$"));
        for (const QByteArray& line : meminfo.readAll().split('\n')) {
            const auto match = row.match(QString::fromLatin1(line));
            if (!match.hasMatch())
                continue;
            // Values in /proc/meminfo are in kB, so 2048 kB gives 2097152 bytes.
            const std::uint64_t bytes = match.captured(2).toULongLong() * 1024;
            if (match.captured(1) == QLatin1String("MemTotal")) {
                status.TotalPhys = bytes;
                total = true;
            } else {
                status.AvailPhys = bytes;
                available = true;
            }
        }
    }
    // Both rows are needed; otherwise sysinfo fills both fields, overwriting any one value read
    // from /proc, with free plus buffer memory as the estimate of available memory.
    if (total && available)
        return true;
    struct sysinfo info {};
    if (::sysinfo(&info) != 0)
        return false;
    status.TotalPhys = std::uint64_t(info.totalram) * info.mem_unit;
    status.AvailPhys = std::uint64_t(info.freeram + info.bufferram) * info.mem_unit;
    return true;
}

QString ProcessUserName()
{
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when no limit is known; 16384 bytes are used then.
    std::vector<char> buffer(size > 0 ? std::size_t(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    // A buffer that is too small (ERANGE) also falls through to the environment: USER, or LOGNAME
    // if USER is unset.
    if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr)
        return QString::fromLocal8Bit(found->pw_name);
    // A user id without an account entry, as in some containers.
    return qEnvironmentVariable("USER", qEnvironmentVariable("LOGNAME"));
}

}  // namespace zeq
