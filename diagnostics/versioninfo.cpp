/*
 * Reads a file's version resource once in the constructor and serves its strings, numbers and
 * flags by fixed index. String look-ups go through the key of the first translation, while number
 * and flag look-ups go through the fixed part.
 */
#include "diagnostics/versioninfo.h"

#include "platform/errors.h"
#include "platform/languagenames.h"

#include <algorithm>
#include <iterator>

namespace zeq {

namespace {

// Longest text value in characters, counting its terminator.
constexpr std::uint32_t MaxValueLength = 255;

// Entry n is the key for GetVersionString(n), so this order must match the header's index list.
const char16_t* const ValueKeys[] = {
    nullptr,  // 0 is the language name, not a look-up
    u"CompanyName",  u"FileDescription", u"FileVersion", u"InternalName",   u"LegalCopyright",
    u"LegalTrademarks", u"OriginalFilename", u"ProductName", u"ProductVersion", u"Comments",
};

}  // namespace

TBaseVersionInfo::TBaseVersionInfo(const QString& aFileName) : FFileName(aFileName)
{
    const int error = ReadVersionResource(aFileName, FResource);
    if (error != 0)
        throw EInOutError(QStringLiteral("GetFileVersionInfoSize error #:%1").arg(error));

    // Only the first translation counts; a resource without one uses key 0.
    std::uint32_t translation = 0;
    if (!FResource.Translations.empty()) {
        const TVersionTranslation& first = FResource.Translations.front();
        // Language 0x1234 with code page 0x5678 packs to 0x12345678, which the key and the
        // language name then split back out.
        translation = (std::uint32_t(first.Language) << 16) | first.CodePage;
    }
    FLangIDStr = TranslationKey(std::uint16_t(translation >> 16), std::uint16_t(translation & 0xFFFF));
    FPLDescr = LanguageName(std::uint16_t(translation >> 16));
}

TBaseVersionInfo::~TBaseVersionInfo() = default;

QString TBaseVersionInfo::GetVersionString(int Index) const
{
    if (Index == 0)
        return FPLDescr.value_or(QString());
    if (Index < 0 || Index >= int(std::size(ValueKeys)))
        return {};

    const std::optional<QString> value = FResource.FindValue(FLangIDStr, QStringView(ValueKeys[Index]));
    // Counts the terminator, as the stored length does.
    FLen = value ? std::uint32_t(value->size() + 1) : 0;
    if (FLen <= 1)
        return {};
    FLen = std::min(FLen, MaxValueLength);
    qsizetype length = FLen - 1;
    // Never end the cut text on half of a surrogate pair.
    if (length < value->size() && (*value)[length - 1].isHighSurrogate())
        --length;
    return value->left(length);
}

std::uint16_t TBaseVersionInfo::GetVersionNumber(int Index) const
{
    const TFixedFileInfo& fixed = FResource.Fixed;
    switch (Index) {
    // dwFileVersionMS 0x00020005 gives major 2 and minor 5; the LS word splits the same way into
    // release and build.
    case 0: return std::uint16_t(fixed.dwFileVersionMS >> 16);
    case 1: return std::uint16_t(fixed.dwFileVersionMS & 0xFFFF);
    case 2: return std::uint16_t(fixed.dwFileVersionLS >> 16);
    case 3: return std::uint16_t(fixed.dwFileVersionLS & 0xFFFF);
    default: return 0;
    }
}

bool TBaseVersionInfo::GetVersionFlag(int Index) const
{
    if (Index < 0 || Index > 5)
        return false;
    // For example, Index 3 tests the bit of value 8 in the flags.
    return (FResource.Fixed.dwFileFlags & (1u << Index)) != 0;
}

TVersionInfo::TVersionInfo(QObject* /*Owner*/, const QString& aExeFileName) : TBaseVersionInfo(aExeFileName)
{
}

QString TVersionInfo::ProductNameAndVersion() const
{
    return QStringLiteral("%1 %2").arg(ProductName(), FileVersion());
}

}  // namespace zeq
