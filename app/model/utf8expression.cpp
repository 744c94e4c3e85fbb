/*
 * Wraps PCRE2 for TUtf8Expression. The constructor compiles the pattern once as UTF-8 with case
 * folding and Unicode properties, puts the match and depth limits on a match context, and tries
 * JIT compilation. Code owns the compiled pattern and that context and frees both together.
 * Matches takes its writable match data from a per-thread block, so concurrent calls share only
 * read-only state. It maps PCRE2's result codes onto match, no match and undecided, retrying once
 * on bytes that are not UTF-8.
 */
#include "app/model/utf8expression.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

namespace zeq {

struct TUtf8Expression::Code {
    // Owns both handles; copying is deleted so each is freed exactly once.
    Code(pcre2_code* compiled, pcre2_match_context* context) : Compiled(compiled), Context(context) {}
    ~Code()
    {
        pcre2_match_context_free(Context);
        pcre2_code_free(Compiled);
    }
    Code(const Code&) = delete;
    Code& operator=(const Code&) = delete;
    pcre2_code* Compiled;
    pcre2_match_context* Context;
};

namespace {

struct MatchDataDeleter {
    void operator()(pcre2_match_data* data) const { pcre2_match_data_free(data); }
};

// One per thread: pcre2_match writes into it.
pcre2_match_data* ThreadMatchData()
{
    // Created on a thread's first match and freed when that thread ends; one ovector pair is
    // enough because only whether a match exists is asked. Creation can fail, which Matches turns
    // into bad_alloc.
    thread_local std::unique_ptr<pcre2_match_data, MatchDataDeleter> data(pcre2_match_data_create(1, nullptr));
    return data.get();
}

}  // namespace

TUtf8Expression::TUtf8Expression(const QString& pattern)
{
    const QByteArray utf8 = pattern.toUtf8();
    int error = 0;
    PCRE2_SIZE offset = 0;
    // With PCRE2_UTF every match checks its subject for valid UTF-8, which is where the UTF-8
    // error codes handled in Matches come from.
    pcre2_code* compiled = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(utf8.constData()), static_cast<PCRE2_SIZE>(utf8.size()),
                                         PCRE2_UTF | PCRE2_CASELESS | PCRE2_UCP, &error, &offset, nullptr);
    if (!compiled) {
        PCRE2_UCHAR message[256];
        pcre2_get_error_message(error, message, sizeof message);
        // The offset counts bytes of the UTF-8 form, not QString characters.
        FError = QStringLiteral("%1 at byte %2").arg(QString::fromUtf8(reinterpret_cast<const char*>(message))).arg(offset);
        return;
    }
    pcre2_match_context* context = pcre2_match_context_create(nullptr);
    if (!context) {
        pcre2_code_free(compiled);
        FError = QStringLiteral("out of memory");
        return;
    }
    // The limits live in the context, which every call to pcre2_match passes.
    pcre2_set_match_limit(context, kMatchLimit);
    pcre2_set_depth_limit(context, kDepthLimit);
    // Without the JIT (not built in, or no executable memory) the interpreter serves.
    pcre2_jit_compile(compiled, PCRE2_JIT_COMPLETE);
    // FCode is set only after every step succeeded, so IsValid is false after any failure.
    FCode = std::make_unique<Code>(compiled, context);
}

TUtf8Expression::~TUtf8Expression() = default;

TUtf8Match TUtf8Expression::Matches(const char* text, std::size_t length) const
{
    if (!FCode)
        return TUtf8Match::NoMatch;
    pcre2_match_data* data = ThreadMatchData();
    if (!data)
        throw std::bad_alloc();
    // A zero length always gets a non-null pointer to an empty string.
    const int result = pcre2_match(FCode->Compiled, reinterpret_cast<PCRE2_SPTR>(length ? text : ""), length, 0, 0,
                                   data, FCode->Context);
    if (result >= 0)
        return TUtf8Match::Match;
    if (result == PCRE2_ERROR_NOMATCH)
        return TUtf8Match::NoMatch;
    // This range covers PCRE2's UTF-8 error codes; QString::fromUtf8 replaces the bad sequences
    // with U+FFFD, and the re-encoded bytes are then matched.
    if (result <= PCRE2_ERROR_UTF8_ERR1 && result >= PCRE2_ERROR_UTF8_ERR21) {
        // Not UTF-8: the text as the rest of the program reads it.
        const QByteArray valid = QString::fromUtf8(text, static_cast<qsizetype>(length)).toUtf8();
        return Matches(valid.constData(), static_cast<std::size_t>(valid.size()));
    }
    // The match or depth limit, or the heap for backtracking: no answer.
    return TUtf8Match::Undecided;
}

TUtf8Match TUtf8Expression::Matches(const QString& text) const
{
    // Encodes once and takes the byte path, so both overloads share the limits and outcomes.
    const QByteArray utf8 = text.toUtf8();
    return Matches(utf8.constData(), static_cast<std::size_t>(utf8.size()));
}

}  // namespace zeq
