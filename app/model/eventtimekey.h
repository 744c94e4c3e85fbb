#pragma once
// The usual EventTime text, "dd/mm/yyyy hh:mm:ss", packed into one number
// that orders as the texts do byte by byte, so that a month of rows sorts
// on eight bytes a row instead of the texts. Internal to the model library.
#include <array>
#include <cstdint>
#include <string_view>

namespace zeq {

inline constexpr std::string_view kEventTimeShape = "00/00/0000 00:00:00";

// False (and `packed` untouched) for any text not of that exact shape.
inline bool PackEventTimeText(std::string_view text, std::uint64_t& packed)
{
    if (text.size() != kEventTimeShape.size())
        return false;
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (kEventTimeShape[i] != '0') {
            if (c != kEventTimeShape[i])
                return false;
        } else if (c < '0' || c > '9') {
            return false;
        } else {
            value = value << 4 | static_cast<std::uint64_t>(c - '0');
        }
    }
    packed = value;
    return true;
}

// The text that PackEventTimeText packed.
inline std::array<char, kEventTimeShape.size()> UnpackEventTimeText(std::uint64_t packed)
{
    std::array<char, kEventTimeShape.size()> text{};
    for (std::size_t i = text.size(); i-- > 0;) {
        if (kEventTimeShape[i] != '0') {
            text[i] = kEventTimeShape[i];
        } else {
            text[i] = static_cast<char>('0' + (packed & 0xF));
            packed >>= 4;
        }
    }
    return text;
}

}  // namespace zeq
