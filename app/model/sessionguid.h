#pragma once
// A session's GUID text, exactly as the log had it. A month of one-event
// sessions holds a million of them: the usual form, 32 hexadecimal digits of
// one case in 8-4-4-4-12 groups with or without braces, is kept as its 16
// bytes in place; any other text goes to the heap as it is.
#include <QByteArray>
#include <QString>
#include <array>
#include <cstdint>
#include <string_view>

namespace zeq {

class TSessionGuid {
public:
    // Room for the text of a packed GUID.
    using TChars = std::array<char, 38>;

    TSessionGuid() = default;
    TSessionGuid(const TSessionGuid&) = delete;
    TSessionGuid& operator=(const TSessionGuid&) = delete;
    // For a vector of them; a heap text changes owner.
    TSessionGuid(TSessionGuid&& other) noexcept;
    ~TSessionGuid() { FreeHeap(); }

    // `text` is kept byte for byte (the caller makes it valid UTF-8).
    void Assign(std::string_view text);
    // The text, written into `buffer` when packed.
    std::string_view View(TChars& buffer) const;
    QByteArray Utf8() const;
    // Whether the text is exactly `text` (case-sensitive).
    bool Is(std::string_view text) const;
    bool IsPacked() const { return FForm != kHeap; }
    bool IsAscii() const;

private:
    // Packed forms: braces or not, upper or lower case digits.
    enum : std::uint8_t { kHeap = 0, kBracedUpper, kBracedLower, kBareUpper, kBareLower };
    static std::uint8_t Pack(std::string_view text, std::uint8_t* bytes);
    void FreeHeap();

    // Packed to 17 bytes, so that a session can fit it beside its counters.
    union [[gnu::packed]] {
        std::uint8_t FPacked[16];
        struct [[gnu::packed]] {
            char* Data;
            std::uint32_t Size;
        } FHeap{nullptr, 0};
    };
    std::uint8_t FForm = kHeap;
} __attribute__((packed));
static_assert(sizeof(TSessionGuid) == 17);

}  // namespace zeq
