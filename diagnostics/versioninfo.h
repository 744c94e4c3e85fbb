#pragma once
// Version information of an executable file, read once at construction from
// its version resource (platform/versionresource.h).
#include "platform/versionresource.h"

#include <QString>
#include <cstdint>
#include <optional>

class QObject;

namespace zeq {

class TBaseVersionInfo {
public:
    // Raises EInOutError "GetFileVersionInfoSize error #:<n>" when the file
    // has no readable version resource; <n> is ENOENT (2) for a missing file,
    // the errno of the failing open or read (EACCES 13, EISDIR 21, ...) when it
    // cannot be read, VersionResourceNotFound (61) when it holds no resource and
    // VersionResourceMalformed (74) when its resource is damaged.
    explicit TBaseVersionInfo(const QString& aFileName);
    virtual ~TBaseVersionInfo();
    TBaseVersionInfo(const TBaseVersionInfo&) = delete;
    TBaseVersionInfo& operator=(const TBaseVersionInfo&) = delete;

    // The getters behind the properties; the index numbers are fixed.
    // 0 Language, 1 CompanyName, 2 FileDescription, 3 FileVersion,
    // 4 InternalName, 5 LegalCopyright, 6 LegalTrademarks, 7 OriginalFileName,
    // 8 ProductName, 9 ProductVersion, 10 Comments; others give "".
    QString GetVersionString(int Index) const;
    // 0 MajorVersion, 1 MinorVersion, 2 ReleaseVersion, 3 Build, all of the
    // file version; others give 0.
    std::uint16_t GetVersionNumber(int Index) const;
    // 0 DebugBuild, 1 PreRelease, 2 Patched, 3 PrivateBuild, 4 InfoInferred,
    // 5 SpecialBuild; others give false. The flags mask is not applied.
    bool GetVersionFlag(int Index) const;

    const QString& FileName() const { return FFileName; }

    QString Language() const { return GetVersionString(0); }
    QString CompanyName() const { return GetVersionString(1); }
    QString FileDescription() const { return GetVersionString(2); }
    QString FileVersion() const { return GetVersionString(3); }
    QString InternalName() const { return GetVersionString(4); }
    QString LegalCopyright() const { return GetVersionString(5); }
    QString LegalTrademarks() const { return GetVersionString(6); }
    QString OriginalFileName() const { return GetVersionString(7); }
    QString ProductName() const { return GetVersionString(8); }
    QString ProductVersion() const { return GetVersionString(9); }
    QString Comments() const { return GetVersionString(10); }

    std::uint16_t MajorVersion() const { return GetVersionNumber(0); }
    std::uint16_t MinorVersion() const { return GetVersionNumber(1); }
    std::uint16_t ReleaseVersion() const { return GetVersionNumber(2); }
    std::uint16_t Build() const { return GetVersionNumber(3); }

    bool DebugBuild() const { return GetVersionFlag(0); }
    bool PreRelease() const { return GetVersionFlag(1); }
    bool Patched() const { return GetVersionFlag(2); }
    bool PrivateBuild() const { return GetVersionFlag(3); }
    bool InfoInferred() const { return GetVersionFlag(4); }
    bool SpecialBuild() const { return GetVersionFlag(5); }

protected:
    // Language in the high half and code page in the low half of the first
    // translation, as eight upper-case hexadecimal digits.
    QString FLangIDStr;

private:
    QString FFileName;
    // One copy of the resource serves both the text and the fixed look-ups.
    TVersionResource FResource;
    mutable std::uint32_t FLen = 0;  // length of the last text look-up, with its terminator
    std::optional<QString> FPLDescr;
};

class TVersionInfo : public TBaseVersionInfo {
public:
    // Owner is accepted for the callers' sake and neither stored nor used.
    TVersionInfo(QObject* Owner, const QString& aExeFileName);

    // ProductName and FileVersion joined by one blank.
    QString ProductNameAndVersion() const;
};

}  // namespace zeq
