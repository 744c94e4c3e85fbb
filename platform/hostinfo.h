#pragma once
// Facts about this machine for diagnostics: host name and IPv4 address, the
// workgroup or domain, memory. Each look-up reports failure rather than raise.
#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>

namespace zeq {

// 0 when an IPv4 socket can be opened, else the errno of the attempt.
int NetworkStackStatus();
// 0 and the host name, or the errno of gethostname.
int GetHostName(QByteArray& hostName);
// The first IPv4 address of a host name in dotted form; none when it does
// not resolve.
std::optional<QString> ResolveIPv4(const QByteArray& hostName);

inline constexpr char DefaultSambaConfigFile[] = "/etc/samba/smb.conf";
// `workgroup` of section [global] of a Samba configuration file ("WORKGROUP",
// Samba's default, when the file sets none); none when the file cannot be read.
std::optional<QString> SambaWorkgroup(const QString& configFile);
// The workgroup from the Samba configuration when there is one, else the
// DNS domain of this host, else its NIS domain; "" when none can be read.
QString WorkgroupOrDomainName(const QString& sambaConfigFile = QString::fromLatin1(DefaultSambaConfigFile));

struct TMemoryStatus {
    std::uint64_t TotalPhys = 0;  // bytes
    std::uint64_t AvailPhys = 0;  // bytes that can be had without swapping
};
bool GetMemoryStatus(TMemoryStatus& status);

// The name of the process's effective user; without an account entry,
// $USER or $LOGNAME.
QString ProcessUserName();

}  // namespace zeq
