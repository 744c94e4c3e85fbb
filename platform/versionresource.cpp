/*
 * Writes and reads a binary version resource and finds it in an ELF file. EncodeVersionResource
 * emits a 16-byte header (magic, format, a reserved word, total size), then the 13 fixed words,
 * the translations and the string tables, all little-endian, with texts as UTF-16 units.
 * DecodeVersionResource reads the same layout through Cursor, whose reads fail rather than pass
 * the end. It accepts a buffer only if every byte up to the recorded total is consumed.
 * ReadVersionResource opens the file, uses libelf to find the section named
 * VersionResourceSectionName, and decodes that section's raw bytes.
 */
#include "platform/versionresource.h"

#include "platform/errors.h"

#include <QFile>
#include <cstring>
#include <fcntl.h>
#include <gelf.h>
#include <limits>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace zeq {

namespace {

constexpr char Magic[8] = {'Z', 'E', 'Q', 'V', 'R', 'E', 'S', '\0'};
constexpr std::uint16_t FormatVersion = 1;
// 8 magic bytes, two 16-bit words and the 32-bit total size.
constexpr std::size_t HeaderSize = 16;
constexpr std::size_t FixedSize = 13 * 4;

// ---- writing

void PutU16(QByteArray& out, std::uint16_t v)
{
    const char b[2] = {char(v & 0xFF), char(v >> 8)};
    out.append(b, 2);
}

void PutU32(QByteArray& out, std::uint32_t v)
{
    const char b[4] = {char(v & 0xFF), char((v >> 8) & 0xFF), char((v >> 16) & 0xFF), char(v >> 24)};
    out.append(b, 4);
}

void PutUnits(QByteArray& out, QStringView text)
{
    for (QChar c : text)
        PutU16(out, c.unicode());
}

void PutShortText(QByteArray& out, QStringView text, const char* what)
{
    // Keys and value names carry a 16-bit length, so they hold at most 65535 units; values use a
    // 32-bit count instead.
    if (text.size() > std::numeric_limits<std::uint16_t>::max())
        throw EConvertError(QStringLiteral("Version resource %1 too long: %2 characters")
                                .arg(QLatin1String(what))
                                .arg(text.size()));
    PutU16(out, std::uint16_t(text.size()));
    PutUnits(out, text);
}

void PutFixed(QByteArray& out, const TFixedFileInfo& f)
{
    for (std::uint32_t v : {f.dwSignature, f.dwStrucVersion, f.dwFileVersionMS, f.dwFileVersionLS,
                            f.dwProductVersionMS, f.dwProductVersionLS, f.dwFileFlagsMask, f.dwFileFlags,
                            f.dwFileOS, f.dwFileType, f.dwFileSubtype, f.dwFileDateMS, f.dwFileDateLS})
        PutU32(out, v);
}

// ---- reading: every read checks what is left, so no length can point outside

class Cursor {
public:
    Cursor(const char* data, std::size_t size) : FData(data), FLeft(size) {}

    std::size_t Left() const { return FLeft; }

    // Each read returns false and leaves the cursor unchanged when fewer bytes remain than it
    // needs.
    bool U16(std::uint16_t& v)
    {
        if (FLeft < 2)
            return false;
        const auto* p = reinterpret_cast<const unsigned char*>(FData);
        v = std::uint16_t(p[0] | (p[1] << 8));
        Skip(2);
        return true;
    }

    bool U32(std::uint32_t& v)
    {
        if (FLeft < 4)
            return false;
        const auto* p = reinterpret_cast<const unsigned char*>(FData);
        v = std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) |
            (std::uint32_t(p[3]) << 24);
        Skip(4);
        return true;
    }

    bool Bytes(const char*& p, std::size_t n)
    {
        if (FLeft < n)
            return false;
        p = FData;
        Skip(n);
        return true;
    }

    // `units` UTF-16 units; the text ends at the first null, if any.
    bool Units(std::size_t units, QString& text)
    {
        // Dividing FLeft, rather than multiplying units, cannot overflow for a huge count.
        if (units > FLeft / 2)
            return false;
        text.resize(qsizetype(units));
        std::uint16_t u = 0;
        qsizetype length = 0;
        bool ended = false;
        for (std::size_t i = 0; i < units; ++i) {
            // This cannot fail, because the check above covers all units. Units after the first
            // null are still consumed, so the cursor stays aligned with the next field.
            U16(u);
            if (u == 0)
                ended = true;
            if (!ended)
                text[length++] = QChar(u);
        }
        text.truncate(length);
        return true;
    }

    bool ShortText(QString& text)
    {
        std::uint16_t units = 0;
        return U16(units) && Units(units, text);
    }

    // A count of entries that each need at least `minSize` bytes: refusing
    // counts the rest cannot hold keeps a forged count from allocating much.
    bool Count(std::uint32_t& n, std::size_t minSize)
    {
        // Example: with 100 bytes left and minSize 6, any count above 16 is refused.
        return U32(n) && n <= FLeft / minSize;
    }

private:
    void Skip(std::size_t n)
    {
        FData += n;
        FLeft -= n;
    }

    const char* FData;
    std::size_t FLeft;
};

bool ReadFixed(Cursor& in, TFixedFileInfo& f)
{
    for (std::uint32_t* v : {&f.dwSignature, &f.dwStrucVersion, &f.dwFileVersionMS, &f.dwFileVersionLS,
                             &f.dwProductVersionMS, &f.dwProductVersionLS, &f.dwFileFlagsMask, &f.dwFileFlags,
                             &f.dwFileOS, &f.dwFileType, &f.dwFileSubtype, &f.dwFileDateMS, &f.dwFileDateLS})
        if (!in.U32(*v))
            return false;
    return true;
}

void InitLibElf()
{
    static std::once_flag once;
    // libelf requires elf_version before its other calls; call_once makes concurrent first readers
    // run it exactly once.
    std::call_once(once, [] { elf_version(EV_CURRENT); });
}

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : FFd(fd) {}
    ~FileDescriptor()
    {
        if (FFd >= 0)
            ::close(FFd);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return FFd; }

private:
    int FFd;
};

}  // namespace

const TVersionStringTable* TVersionResource::FindStringTable(QStringView key) const
{
    // Keys are compared without regard to case, and the first matching table wins.
    for (const TVersionStringTable& table : StringTables)
        if (key.compare(table.Key, Qt::CaseInsensitive) == 0)
            return &table;
    return nullptr;
}

std::optional<QString> TVersionResource::FindValue(QStringView tableKey, QStringView name) const
{
    if (const TVersionStringTable* table = FindStringTable(tableKey))
        for (const auto& [valueName, value] : table->Values)
            if (name.compare(valueName, Qt::CaseInsensitive) == 0)
                return value;
    return std::nullopt;
}

bool ParseVersionNumber(QStringView text, std::uint32_t& ms, std::uint32_t& ls)
{
    const auto parts = text.split(QLatin1Char('.'));
    // One to four dot-separated parts are allowed; missing parts count as 0.
    if (parts.isEmpty() || parts.size() > 4)
        return false;
    std::uint32_t words[4] = {0, 0, 0, 0};
    for (qsizetype i = 0; i < parts.size(); ++i) {
        bool ok = false;
        const uint value = parts[i].toUInt(&ok, 10);
        // An empty part, as in "1..2", fails toUInt and makes the whole text invalid; each part
        // must also fit in 16 bits.
        if (!ok || value > 0xFFFF || parts[i].startsWith(QLatin1Char('+')))
            return false;
        words[i] = value;
    }
    ms = (words[0] << 16) | words[1];
    // Example: "1.2.3" gives ms 0x00010002 and ls 0x00030000.
    ls = (words[2] << 16) | words[3];
    return true;
}

QString TranslationKey(std::uint16_t language, std::uint16_t codePage)
{
    // Example: language 0x0409 with code page 0x04B0 gives "040904B0", upper-case and padded to
    // eight digits.
    return QStringLiteral("%1").arg((std::uint32_t(language) << 16) | codePage, 8, 16, QLatin1Char('0')).toUpper();
}

QByteArray EncodeVersionResource(const TVersionResource& resource)
{
    QByteArray out;
    out.append(Magic, sizeof Magic);
    PutU16(out, FormatVersion);
    // The reserved word is written as 0 and is not checked on reading.
    PutU16(out, 0);
    PutU32(out, 0);  // total size, filled in below
    PutFixed(out, resource.Fixed);

    PutU32(out, std::uint32_t(resource.Translations.size()));
    for (const TVersionTranslation& t : resource.Translations) {
        PutU16(out, t.Language);
        PutU16(out, t.CodePage);
    }

    PutU32(out, std::uint32_t(resource.StringTables.size()));
    for (const TVersionStringTable& table : resource.StringTables) {
        PutShortText(out, table.Key, "key");
        PutU32(out, std::uint32_t(table.Values.size()));
        for (const auto& [name, value] : table.Values) {
            PutShortText(out, name, "value name");
            // The value's count includes a terminating null unit written after it, which Units
            // drops on reading.
            PutU32(out, std::uint32_t(value.size() + 1));
            PutUnits(out, value);
            PutU16(out, 0);
        }
    }

    if (std::size_t(out.size()) > std::numeric_limits<std::uint32_t>::max())
        throw EConvertError(QStringLiteral("Version resource too large"));
    const auto total = std::uint32_t(out.size());
    // Bytes 12 to 15 hold the total-size placeholder, patched little-endian now that the length is
    // known.
    for (int i = 0; i < 4; ++i)
        out[12 + i] = char((total >> (8 * i)) & 0xFF);
    return out;
}

bool DecodeVersionResource(const char* data, std::size_t size, TVersionResource& resource)
{
    if (data == nullptr || size < HeaderSize + FixedSize || std::memcmp(data, Magic, sizeof Magic) != 0)
        return false;
    Cursor in(data + sizeof Magic, size - sizeof Magic);
    std::uint16_t format = 0, reserved = 0;
    std::uint32_t total = 0;
    // The size check above guarantees these header reads succeed, so their results are not tested.
    in.U16(format);
    in.U16(reserved);
    in.U32(total);
    // A section longer than its content (linker padding) is fine; a shorter one is truncated.
    if (format != FormatVersion || total < HeaderSize + FixedSize || total > size)
        return false;
    in = Cursor(data + HeaderSize, total - HeaderSize);

    TVersionResource result;
    if (!ReadFixed(in, result.Fixed))
        return false;

    std::uint32_t count = 0;
    if (!in.Count(count, 4))
        return false;
    // Count has already limited count by the remaining bytes, so this resize stays in proportion
    // to the input.
    result.Translations.resize(count);
    for (TVersionTranslation& t : result.Translations)
        if (!in.U16(t.Language) || !in.U16(t.CodePage))
            return false;

    // Each table needs at least 6 bytes: a 2-byte key length and a 4-byte value count.
    if (!in.Count(count, 6))  // empty key and no values
        return false;
    result.StringTables.resize(count);
    for (TVersionStringTable& table : result.StringTables) {
        std::uint32_t values = 0;
        if (!in.ShortText(table.Key) || !in.Count(values, 6))  // empty name, empty value
            return false;
        table.Values.resize(values);
        for (auto& [name, value] : table.Values) {
            std::uint32_t units = 0;
            if (!in.ShortText(name) || !in.U32(units) || !in.Units(units, value))
                return false;
        }
    }
    // Trailing bytes inside the recorded total make the resource invalid. result replaces resource
    // only on full success, so a failed decode leaves it untouched.
    if (in.Left() != 0)
        return false;
    resource = std::move(result);
    return true;
}

int ReadVersionResource(const QString& fileName, TVersionResource& resource)
{
    // Non-blocking so that a FIFO given by name cannot hang the open.
    FileDescriptor fd(::open(QFile::encodeName(fileName).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    // Results are errno values, EISDIR or the VersionResource codes; 0 means the resource was
    // decoded.
    if (fd.get() < 0)
        return errno;
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0)
        return errno;
    if (S_ISDIR(info.st_mode))
        return EISDIR;
    // Devices, FIFOs and sockets count as having no resource rather than as an error.
    if (!S_ISREG(info.st_mode))
        return VersionResourceNotFound;

    InitLibElf();
    // elf_end is tied to the handle, so every return below releases it; it runs before the
    // descriptor closes because fd was declared first.
    std::unique_ptr<Elf, int (*)(Elf*)> elf(elf_begin(fd.get(), ELF_C_READ_MMAP, nullptr), elf_end);
    if (!elf || elf_kind(elf.get()) != ELF_K_ELF)
        return VersionResourceNotFound;
    std::size_t namesIndex = 0;
    // The index of the section-name string table is needed to read each section's name.
    if (elf_getshdrstrndx(elf.get(), &namesIndex) != 0)
        return VersionResourceNotFound;

    for (Elf_Scn* section = elf_nextscn(elf.get(), nullptr); section != nullptr;
         section = elf_nextscn(elf.get(), section)) {
        GElf_Shdr header;
        if (gelf_getshdr(section, &header) == nullptr)
            continue;
        const char* name = elf_strptr(elf.get(), namesIndex, header.sh_name);
        if (name == nullptr || std::strcmp(name, VersionResourceSectionName) != 0)
            continue;
        // libelf checks that the section lies within the file.
        Elf_Data* data = header.sh_type == SHT_NOBITS ? nullptr : elf_rawdata(section, nullptr);
        // A SHT_NOBITS section has no bytes in the file, so a section with the right name but no
        // data counts as malformed.
        if (data == nullptr ||
            !DecodeVersionResource(static_cast<const char*>(data->d_buf), data->d_size, resource))
            return VersionResourceMalformed;
        // Only the first section with this name is decoded.
        return 0;
    }
    return VersionResourceNotFound;
}

}  // namespace zeq
