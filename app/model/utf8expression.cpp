#include "app/model/utf8expression.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

namespace zeq {

struct TUtf8Expression::Code {
    explicit Code(pcre2_code* compiled) : Compiled(compiled) {}
    ~Code() { pcre2_code_free(Compiled); }
    Code(const Code&) = delete;
    Code& operator=(const Code&) = delete;
    pcre2_code* Compiled;
};

namespace {

struct MatchDataDeleter {
    void operator()(pcre2_match_data* data) const { pcre2_match_data_free(data); }
};

// One per thread: pcre2_match writes into it.
pcre2_match_data* ThreadMatchData()
{
    thread_local std::unique_ptr<pcre2_match_data, MatchDataDeleter> data(pcre2_match_data_create(1, nullptr));
    return data.get();
}

}  // namespace

TUtf8Expression::TUtf8Expression(const QString& pattern)
{
    const QByteArray utf8 = pattern.toUtf8();
    int error = 0;
    PCRE2_SIZE offset = 0;
    pcre2_code* compiled = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(utf8.constData()), static_cast<PCRE2_SIZE>(utf8.size()),
                                         PCRE2_UTF | PCRE2_CASELESS | PCRE2_UCP, &error, &offset, nullptr);
    if (!compiled)
        return;
    // Without the JIT (not built in, or no executable memory) the interpreter serves.
    pcre2_jit_compile(compiled, PCRE2_JIT_COMPLETE);
    FCode = std::make_unique<Code>(compiled);
}

TUtf8Expression::~TUtf8Expression() = default;

std::optional<bool> TUtf8Expression::Matches(const char* text, std::size_t length) const
{
    if (!FCode)
        return std::nullopt;
    pcre2_match_data* data = ThreadMatchData();
    if (!data)
        return std::nullopt;
    const int result = pcre2_match(FCode->Compiled, reinterpret_cast<PCRE2_SPTR>(length ? text : ""), length, 0, 0, data, nullptr);
    if (result >= 0)
        return true;
    if (result == PCRE2_ERROR_NOMATCH)
        return false;
    return std::nullopt;
}

}  // namespace zeq
