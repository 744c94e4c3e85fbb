#pragma once
// A regular expression matched straight against UTF-8 bytes. Event details
// are kept as the file's UTF-8; decoding each one to UTF-16 for
// QRegularExpression cost more than the match itself.
//
// A user's expression may backtrack without end on some texts ("(a+)+$" on a
// long run of "a"): each match is bounded (kMatchLimit, kDepthLimit) and one
// that reaches the bound is Undecided, never taken as no match.
#include <QString>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace zeq {

enum class TUtf8Match {
    NoMatch,
    Match,
    Undecided,  // the match needed more backtracking than the limits allow
};

class TUtf8Expression {
public:
    // Steps of backtracking and nesting of backtracking a match may take: a
    // few milliseconds of work at most, far above what real texts need.
    static constexpr std::uint32_t kMatchLimit = 200'000;
    static constexpr std::uint32_t kDepthLimit = 20'000;

    // The pattern as QRegularExpression reads it with CaseInsensitiveOption
    // and UseUnicodePropertiesOption.
    explicit TUtf8Expression(const QString& pattern);
    ~TUtf8Expression();
    TUtf8Expression(const TUtf8Expression&) = delete;
    TUtf8Expression& operator=(const TUtf8Expression&) = delete;

    // False when the pattern did not compile; ErrorText then says why.
    bool IsValid() const { return FCode != nullptr; }
    const QString& ErrorText() const { return FError; }
    // Whether the text holds a match. Bytes that are not UTF-8 are read as
    // U+FFFD, as QString::fromUtf8 reads them. Safe to call from several
    // threads at once.
    TUtf8Match Matches(const char* text, std::size_t length) const;
    TUtf8Match Matches(const QString& text) const;

private:
    struct Code;
    std::unique_ptr<Code> FCode;
    QString FError;
};

}  // namespace zeq
