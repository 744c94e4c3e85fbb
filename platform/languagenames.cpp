/*
 * Maps a 16-bit language identifier to its English name through a constant table. The table is
 * sorted by identifier, and a compile-time check keeps it sorted. Find searches it by halving.
 * LanguageName tries the exact identifier first, then falls back to the primary language in the
 * low ten bits. When neither is known, it gives a fixed "Unknown language" text.
 */
#include "platform/languagenames.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace zeq {

namespace {

// One row of the table: an identifier and its name, both fixed at compile time. Name views a
// string literal that lives for the whole program, so pointers into the table never dangle.
struct Entry {
    std::uint16_t Id;
    std::string_view Name;
};

// Sorted by identifier. Identifiers below 0x0400 are primary languages alone.
constexpr Entry Names[] = {
    {0x0000, "Language Neutral"},
    {0x0001, "Arabic"},
    {0x0002, "Bulgarian"},
    {0x0003, "Catalan"},
    {0x0004, "Chinese"},
    {0x0005, "Czech"},
    {0x0006, "Danish"},
    {0x0007, "German"},
    {0x0008, "Greek"},
    {0x0009, "English"},
    {0x000A, "Spanish"},
    {0x000B, "Finnish"},
    {0x000C, "French"},
    {0x000D, "Hebrew"},
    {0x000E, "Hungarian"},
    {0x000F, "Icelandic"},
    {0x0010, "Italian"},
    {0x0011, "Japanese"},
    {0x0012, "Korean"},
    {0x0013, "Dutch"},
    {0x0014, "Norwegian"},
    {0x0015, "Polish"},
    {0x0016, "Portuguese"},
    {0x0018, "Romanian"},
    {0x0019, "Russian"},
    {0x001A, "Croatian"},
    {0x001B, "Slovak"},
    {0x001D, "Swedish"},
    {0x001F, "Turkish"},
    {0x0022, "Ukrainian"},
    {0x0024, "Slovenian"},
    {0x0025, "Estonian"},
    {0x0026, "Latvian"},
    {0x0027, "Lithuanian"},
    {0x0036, "Afrikaans"},
    {0x003C, "Irish"},
    {0x0052, "Welsh"},
    {0x007F, "Invariant Language"},
    {0x0091, "Scottish Gaelic"},
    {0x0400, "Process Default Language"},
    {0x0401, "Arabic (Saudi Arabia)"},
    {0x0402, "Bulgarian (Bulgaria)"},
    {0x0403, "Catalan (Catalan)"},
    {0x0404, "Chinese (Taiwan)"},
    {0x0405, "Czech (Czech Republic)"},
    {0x0406, "Danish (Denmark)"},
    {0x0407, "German (Germany)"},
    {0x0408, "Greek (Greece)"},
    {0x0409, "English (United States)"},
    {0x040A, "Spanish (Spain, Traditional Sort)"},
    {0x040B, "Finnish (Finland)"},
    {0x040C, "French (France)"},
    {0x040D, "Hebrew (Israel)"},
    {0x040E, "Hungarian (Hungary)"},
    {0x040F, "Icelandic (Iceland)"},
    {0x0410, "Italian (Italy)"},
    {0x0411, "Japanese (Japan)"},
    {0x0412, "Korean (Korea)"},
    {0x0413, "Dutch (Netherlands)"},
    {0x0414, "Norwegian, Bokm\xc3\xa5l (Norway)"},
    {0x0415, "Polish (Poland)"},
    {0x0416, "Portuguese (Brazil)"},
    {0x0418, "Romanian (Romania)"},
    {0x0419, "Russian (Russia)"},
    {0x041A, "Croatian (Croatia)"},
    {0x041B, "Slovak (Slovakia)"},
    {0x041D, "Swedish (Sweden)"},
    {0x041F, "Turkish (Turkey)"},
    {0x0422, "Ukrainian (Ukraine)"},
    {0x0424, "Slovenian (Slovenia)"},
    {0x0425, "Estonian (Estonia)"},
    {0x0426, "Latvian (Latvia)"},
    {0x0427, "Lithuanian (Lithuania)"},
    {0x0436, "Afrikaans (South Africa)"},
    {0x0452, "Welsh (United Kingdom)"},
    {0x0491, "Scottish Gaelic (United Kingdom)"},
    {0x0800, "System Default Language"},
    {0x0804, "Chinese (People's Republic of China)"},
    {0x0807, "German (Switzerland)"},
    {0x0809, "English (United Kingdom)"},
    {0x080A, "Spanish (Mexico)"},
    {0x080C, "French (Belgium)"},
    {0x0810, "Italian (Switzerland)"},
    {0x0813, "Dutch (Belgium)"},
    {0x0814, "Norwegian, Nynorsk (Norway)"},
    {0x0816, "Portuguese (Portugal)"},
    {0x081D, "Swedish (Finland)"},
    {0x083C, "Irish (Ireland)"},
    {0x0C04, "Chinese (Hong Kong S.A.R.)"},
    {0x0C07, "German (Austria)"},
    {0x0C09, "English (Australia)"},
    {0x0C0A, "Spanish (Spain, International Sort)"},
    {0x0C0C, "French (Canada)"},
    {0x1004, "Chinese (Singapore)"},
    {0x1007, "German (Luxembourg)"},
    {0x1009, "English (Canada)"},
    {0x100A, "Spanish (Guatemala)"},
    {0x100C, "French (Switzerland)"},
    {0x1407, "German (Liechtenstein)"},
    {0x1409, "English (New Zealand)"},
    {0x140A, "Spanish (Costa Rica)"},
    {0x140C, "French (Luxembourg)"},
    {0x1809, "English (Ireland)"},
    {0x180A, "Spanish (Panama)"},
    {0x180C, "French (Monaco)"},
    {0x1C09, "English (South Africa)"},
    {0x1C0A, "Spanish (Dominican Republic)"},
    {0x2009, "English (Jamaica)"},
    {0x200A, "Spanish (Venezuela)"},
    {0x2409, "English (Caribbean)"},
    {0x240A, "Spanish (Colombia)"},
    {0x2809, "English (Belize)"},
    {0x280A, "Spanish (Peru)"},
    {0x2C09, "English (Trinidad and Tobago)"},
    {0x2C0A, "Spanish (Argentina)"},
    {0x3009, "English (Zimbabwe)"},
    {0x300A, "Spanish (Ecuador)"},
    {0x3409, "English (Philippines)"},
    {0x340A, "Spanish (Chile)"},
    {0x380A, "Spanish (Uruguay)"},
    {0x3C0A, "Spanish (Paraguay)"},
    {0x4009, "English (India)"},
    {0x400A, "Spanish (Bolivia)"},
    {0x4409, "English (Malaysia)"},
    {0x440A, "Spanish (El Salvador)"},
    {0x4809, "English (Singapore)"},
    {0x480A, "Spanish (Honduras)"},
    {0x4C0A, "Spanish (Nicaragua)"},
    {0x500A, "Spanish (Puerto Rico)"},
    {0x540A, "Spanish (United States)"},
};

// Find relies on this order, so an entry added out of place stops the build instead of making
// lookups silently miss.
static_assert(std::is_sorted(std::begin(Names), std::end(Names),
                             [](const Entry& a, const Entry& b) { return a.Id < b.Id; }),
              "the language table is searched by halving");

// Returns the row whose identifier equals id exactly, or null. A nearby identifier never counts as
// a match.
const Entry* Find(std::uint16_t id)
{
    // lower_bound gives the first row whose identifier is not below id. For 0x0017 that is the row
    // for 0x0018, so the equality test below still rejects it.
    const auto* it = std::lower_bound(std::begin(Names), std::end(Names), id,
                                      [](const Entry& e, std::uint16_t key) { return e.Id < key; });
    return it != std::end(Names) && it->Id == id ? it : nullptr;
}

}  // namespace

// The returned QString is a fresh copy built from the table text.
QString LanguageName(std::uint16_t languageId)
{
    const Entry* entry = Find(languageId);
    // The low ten bits are the primary language; the sub-language above them
    // may be one the table lacks.
    if (entry == nullptr && languageId >= 0x0400)
        entry = Find(languageId & 0x03FF);
    // A fallback that reaches the neutral row is not accepted. For example, 0x0C00 is not in the
    // table, 0x0C00 & 0x03FF is 0, and Find(0) gives the neutral row with identifier 0. Because
    // the input was not 0, the result is "Unknown language". Identifiers below 0x0400 that are
    // missing, such as 0x0017, get no fallback at all and give that text too.
    if (entry == nullptr || (entry->Id == 0 && languageId != 0))
        return QStringLiteral("Unknown language");
    return QString::fromUtf8(entry->Name.data(), qsizetype(entry->Name.size()));
}

}  // namespace zeq
