#pragma once
// zeqlog's messages read "zeqlog: <what>: <why>" in lower case after the
// colon, whatever the text came from (the C library, the viewer's own texts).
#include <string>

namespace zeq {

inline std::string LowerFirst(std::string text)
{
    if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z')
        text[0] = static_cast<char>(text[0] - 'A' + 'a');
    return text;
}

}  // namespace zeq
