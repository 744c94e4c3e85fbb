/*
 * Stores a GUID text of the usual shape as 16 bytes plus a form code for braces and letter case,
 * so View can write back exactly the same text. Any other text is copied to a heap buffer the
 * object owns. Pack decides the form, Assign stores, View, Utf8 and Is read either representation,
 * and FreeHeap frees only in the heap form.
 */
#include "app/model/sessionguid.h"

#include <array>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace zeq {

namespace {

// Where the dashes of the 36-character form are.
constexpr bool IsDashAt(std::size_t i)
{
    return i == 8 || i == 13 || i == 18 || i == 23;
}

// The 32 digit positions of the 36-character form.
constexpr std::array<std::uint8_t, 32> kDigitAt = [] {
    std::array<std::uint8_t, 32> at{};
    std::size_t digit = 0;
    for (std::size_t i = 0; i < 36; ++i)
        if (!IsDashAt(i))
            at[digit++] = static_cast<std::uint8_t>(i);
    return at;
}();

// Per byte: its digit value, plus 16 for A-F and 32 for a-f; 64 when no digit.
constexpr std::uint8_t kNotHex = 64;
// The low four bits hold the value. ORing every digit's entry tells Pack whether a byte was no
// digit (64) and which letter cases appeared (16 and 32).
constexpr std::array<std::uint8_t, 256> kHex = [] {
    std::array<std::uint8_t, 256> table{};
    table.fill(kNotHex);
    for (int c = '0'; c <= '9'; ++c)
        table[static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(c - '0');
    for (int c = 'A'; c <= 'F'; ++c)
        table[static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(c - 'A' + 10 + 16);
    for (int c = 'a'; c <= 'f'; ++c)
        table[static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(c - 'a' + 10 + 32);
    return table;
}();

}  // namespace

std::uint8_t TSessionGuid::Pack(std::string_view text, std::uint8_t* bytes)
{
    // Only 36 characters, or 38 with '{' first and '}' last, can pack.
    const bool braced = text.size() == 38 && text.front() == '{' && text.back() == '}';
    if (braced)
        text = text.substr(1, 36);
    else if (text.size() != 36)
        return kHeap;
    if (text[8] != '-' || text[13] != '-' || text[18] != '-' || text[23] != '-')
        return kHeap;
    std::uint8_t seen = 0;  // the flags of every digit
    for (std::size_t i = 0; i < 16; ++i) {
        const std::uint8_t high = kHex[static_cast<unsigned char>(text[kDigitAt[2 * i]])];
        const std::uint8_t low = kHex[static_cast<unsigned char>(text[kDigitAt[2 * i + 1]])];
        seen |= high | low;
        bytes[i] = static_cast<std::uint8_t>(((high & 15) << 4) | (low & 15));
    }
    // Mixed case could not be written back as it was.
    if ((seen & kNotHex) || (seen & 48) == 48)
        return kHeap;
    // Digits alone set neither case bit and are stored as upper case, which writes back the same
    // text: "12345678-1234-1234-1234-123456789012" becomes kBareUpper.
    const bool lower = seen & 32;
    if (braced)
        return lower ? kBracedLower : kBracedUpper;
    return lower ? kBareLower : kBareUpper;
}

TSessionGuid::TSessionGuid(TSessionGuid&& other) noexcept : FForm(other.FForm)
{
    // Copying the whole 16-byte union carries either form, the packed bytes or the heap pointer
    // and size. The source is left as an empty heap text, so its destructor frees nothing.
    std::memcpy(FPacked, other.FPacked, sizeof FPacked);
    other.FForm = kHeap;
    other.FHeap.Data = nullptr;
    other.FHeap.Size = 0;
}

void TSessionGuid::FreeHeap()
{
    if (FForm == kHeap)
        delete[] FHeap.Data;
}

void TSessionGuid::Assign(std::string_view text)
{
    std::uint8_t packed[16];
    const std::uint8_t form = Pack(text, packed);
    FreeHeap();
    FForm = form;
    if (form != kHeap) {
        std::memcpy(FPacked, packed, sizeof packed);
        return;
    }
    // The size is held in 32 bits, so longer text is refused.
    if (text.size() > std::numeric_limits<std::uint32_t>::max())
        throw std::length_error("session GUID longer than 4 GiB");
    FHeap.Data = text.empty() ? nullptr : new char[text.size()];
    if (!text.empty())
        std::memcpy(FHeap.Data, text.data(), text.size());
    FHeap.Size = static_cast<std::uint32_t>(text.size());
}

std::string_view TSessionGuid::View(TChars& buffer) const
{
    // A heap text is returned in place and stays valid until the object changes. A packed one is
    // rebuilt into the caller's buffer as 36 characters, or 38 with braces.
    if (FForm == kHeap)
        return {FHeap.Data, FHeap.Size};
    const bool braced = FForm == kBracedUpper || FForm == kBracedLower;
    const char* digits = FForm == kBracedLower || FForm == kBareLower ? "0123456789abcdef" : "0123456789ABCDEF";
    char* out = buffer.data();
    if (braced)
        *out++ = '{';
    std::size_t digit = 0;
    for (std::size_t i = 0; i < 36; ++i) {
        if (IsDashAt(i)) {
            *out++ = '-';
            continue;
        }
        // An even digit is its byte's high nibble, an odd one its low nibble.
        const std::uint8_t byte = FPacked[digit / 2];
        *out++ = digits[digit % 2 == 0 ? byte >> 4 : byte & 0xF];
        ++digit;
    }
    if (braced)
        *out++ = '}';
    return {buffer.data(), static_cast<std::size_t>(out - buffer.data())};
}

QByteArray TSessionGuid::Utf8() const
{
    TChars buffer;
    const std::string_view text = View(buffer);
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

bool TSessionGuid::IsAscii() const
{
    if (FForm != kHeap)
        return true;
    for (std::uint32_t i = 0; i < FHeap.Size; ++i)
        if (static_cast<unsigned char>(FHeap.Data[i]) >= 0x80)
            return false;
    return true;
}

bool TSessionGuid::Is(std::string_view text) const
{
    // A packed value matches only text that packs to the same form and bytes. The same digits in
    // the other case, or with braces, differ, and text that wouldn't pack never matches.
    if (FForm == kHeap)
        return text == std::string_view(FHeap.Data, FHeap.Size);
    std::uint8_t packed[16];
    return Pack(text, packed) == FForm && std::memcmp(packed, FPacked, sizeof packed) == 0;
}

}  // namespace zeq
