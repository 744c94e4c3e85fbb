#pragma once
// A regular expression matched straight against UTF-8 bytes. Event details
// are kept as the file's UTF-8; decoding each one to UTF-16 for
// QRegularExpression cost more than the match itself.
#include <QString>
#include <cstddef>
#include <memory>
#include <optional>

namespace zeq {

class TUtf8Expression {
public:
    // The pattern as QRegularExpression reads it with CaseInsensitiveOption
    // and UseUnicodePropertiesOption.
    explicit TUtf8Expression(const QString& pattern);
    ~TUtf8Expression();
    TUtf8Expression(const TUtf8Expression&) = delete;
    TUtf8Expression& operator=(const TUtf8Expression&) = delete;

    // False when the pattern did not compile here; the caller keeps to QRegularExpression.
    bool IsValid() const { return FCode != nullptr; }
    // Whether the text holds a match; no value when the text is not valid
    // UTF-8 or the match ran out of resources (the caller decides another way).
    // Safe to call from several threads at once.
    std::optional<bool> Matches(const char* text, std::size_t length) const;

private:
    struct Code;
    std::unique_ptr<Code> FCode;
};

}  // namespace zeq
