#pragma once
// Version resource of an executable: a non-loaded ELF section holding the
// translations, the string tables keyed by the eight-digit translation key and
// the fixed record. The build writes it (tools/versionresource); the reader
// takes it from any file by name and never trusts its lengths.
//
// Layout, little-endian, no padding:
//   "ZEQVRES\0"  u16 format (1)  u16 reserved (0)  u32 total size
//   fixed record: 13 x u32, in TFixedFileInfo order
//   u32 translation count, then per translation u16 language, u16 code page
//   u32 table count, then per table
//     u16 key length, key (UTF-16 units)
//     u32 value count, then per value
//       u16 name length, name (UTF-16 units)
//       u32 value length in UTF-16 units counting the terminating null, value
#include <QByteArray>
#include <QString>
#include <QStringView>
#include <cerrno>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace zeq {

inline constexpr char VersionResourceSectionName[] = ".zeq_version";

// The fields of the fixed record, in the order that the section stores them.
struct TFixedFileInfo {
    std::uint32_t dwSignature = 0xFEEF04BD;
    std::uint32_t dwStrucVersion = 0x00010000;
    std::uint32_t dwFileVersionMS = 0;
    std::uint32_t dwFileVersionLS = 0;
    std::uint32_t dwProductVersionMS = 0;
    std::uint32_t dwProductVersionLS = 0;
    std::uint32_t dwFileFlagsMask = 0x3F;
    std::uint32_t dwFileFlags = 0;
    std::uint32_t dwFileOS = 0;
    std::uint32_t dwFileType = 1;  // an application
    std::uint32_t dwFileSubtype = 0;
    std::uint32_t dwFileDateMS = 0;
    std::uint32_t dwFileDateLS = 0;

    bool operator==(const TFixedFileInfo&) const = default;
};

struct TVersionTranslation {
    std::uint16_t Language = 0;
    std::uint16_t CodePage = 0;

    bool operator==(const TVersionTranslation&) const = default;
};

struct TVersionStringTable {
    QString Key;  // eight hexadecimal digits: language, then code page
    std::vector<std::pair<QString, QString>> Values;

    bool operator==(const TVersionStringTable&) const = default;
};

struct TVersionResource {
    TFixedFileInfo Fixed;
    std::vector<TVersionTranslation> Translations;
    std::vector<TVersionStringTable> StringTables;

    bool operator==(const TVersionResource&) const = default;

    // Keys and names compare without regard to case, as version look-ups
    // always have. A value stored without its terminator ends at its stored
    // length; one with an embedded null ends there.
    const TVersionStringTable* FindStringTable(QStringView key) const;
    std::optional<QString> FindValue(QStringView tableKey, QStringView name) const;
};

// "1.0.1.0" as the two 32-bit halves of a version; false for anything that
// is not one to four dot-separated numbers of 0..65535 (missing parts are 0).
bool ParseVersionNumber(QStringView text, std::uint32_t& ms, std::uint32_t& ls);
// The translation key of a language and code page: eight upper-case digits.
QString TranslationKey(std::uint16_t language, std::uint16_t codePage);

// Raises EConvertError for a key, name or value too long for the layout.
QByteArray EncodeVersionResource(const TVersionResource& resource);
// False (and `resource` unspecified) unless `data` holds exactly one
// well-formed resource.
bool DecodeVersionResource(const char* data, std::size_t size, TVersionResource& resource);

// Error numbers of ReadVersionResource besides the errno of a failing open
// or read (ENOENT for a missing file, EACCES for one we may not read, EISDIR
// for a folder).
inline constexpr int VersionResourceNotFound = ENODATA;   // not ELF, or no section
inline constexpr int VersionResourceMalformed = EBADMSG;  // section present but unreadable

// Reads the section of `fileName`: 0 and `resource` filled, or one of the
// error numbers above.
int ReadVersionResource(const QString& fileName, TVersionResource& resource);

}  // namespace zeq
