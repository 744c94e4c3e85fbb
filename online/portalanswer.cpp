/*
 * Parses the portal's answer through the JSON reader's event interface. Each event goes to the
 * library's own tree builder, wrapped in a counting layer that refuses to go past the depth and
 * per-object member limits. ParsePortalAnswer turns a refusal into EJsonError and any other parse
 * failure into a discarded value. AnswerEventText and BoundedEventText cap the text made from an
 * answer before it reaches the event log.
 */
#include "online/portalanswer.h"

#include "online/productcheck.h"

#include <vector>

namespace zeq {

namespace {

// The JSON reader's own tree builder, stopped at the first step past a limit.
// The reader walks the text with a stack of its own, so nothing recurses.
class TBoundedAnswerBuilder {
public:
    using TDom = nlohmann::detail::json_sax_dom_parser<TPortalJson>;
    using number_integer_t = TPortalJson::number_integer_t;
    using number_unsigned_t = TPortalJson::number_unsigned_t;
    using number_float_t = TPortalJson::number_float_t;
    using string_t = TPortalJson::string_t;
    using binary_t = TPortalJson::binary_t;

    // The false stops the tree builder from raising on a syntax error: parse_error only records
    // it, and sax_parse returns false.
    explicit TBoundedAnswerBuilder(TPortalJson& aResult) : FDom(aResult, false) {}

    bool null() { return FDom.null(); }
    bool boolean(bool aValue) { return FDom.boolean(aValue); }
    bool number_integer(number_integer_t aValue) { return FDom.number_integer(aValue); }
    bool number_unsigned(number_unsigned_t aValue) { return FDom.number_unsigned(aValue); }
    bool number_float(number_float_t aValue, const string_t& aText) { return FDom.number_float(aValue, aText); }
    bool string(string_t& aValue) { return FDom.string(aValue); }
    bool binary(binary_t& aValue) { return FDom.binary(aValue); }

    bool start_object(std::size_t aSize)
    {
        if (!Enter())
            return false;
        return FDom.start_object(aSize);
    }
    bool key(string_t& aKey)
    {
        // FMembers.back() is the innermost open container, always an object here because keys
        // occur only in objects. With a limit of 1000, the 1001st key of one object sets the flag,
        // and returning false stops the reader at once.
        if (++FMembers.back() > kMaxAnswerObjectMembers) {
            FTooManyMembers = true;
            return false;
        }
        return FDom.key(aKey);
    }
    bool end_object()
    {
        FMembers.pop_back();
        return FDom.end_object();
    }
    bool start_array(std::size_t aSize)
    {
        if (!Enter())
            return false;
        return FDom.start_array(aSize);
    }
    bool end_array()
    {
        FMembers.pop_back();
        return FDom.end_array();
    }
    template<class TException>
    bool parse_error(std::size_t aPosition, const std::string& aToken, const TException& aError)
    {
        return FDom.parse_error(aPosition, aToken, aError);
    }

    bool TooDeep() const { return FTooDeep; }
    bool TooManyMembers() const { return FTooManyMembers; }

private:
    // One entry per open array or object; an array's count stays 0.
    bool Enter()
    {
        // Each open array or object takes one entry. With kMaxAnswerDepth at 64, the 64th nested
        // container is accepted and the 65th is refused before anything is added to the tree.
        if (static_cast<int>(FMembers.size()) >= kMaxAnswerDepth) {
            FTooDeep = true;
            return false;
        }
        FMembers.push_back(0);
        return true;
    }

    TDom FDom;
    std::vector<int> FMembers;
    bool FTooDeep = false;
    bool FTooManyMembers = false;
};

}  // namespace

TPortalJson ParsePortalAnswer(const std::string& aText)
{
    TPortalJson result;
    TBoundedAnswerBuilder builder(result);
    const bool parsed = TPortalJson::sax_parse(aText, &builder);
    // The limit flags are tested before parsed because a refusal also makes sax_parse return
    // false; testing parsed first would report a too-deep answer as mere non-JSON.
    if (builder.TooDeep())
        throw EJsonError(QStringLiteral("The portal's answer is nested more than %1 levels deep").arg(kMaxAnswerDepth));
    if (builder.TooManyMembers())
        throw EJsonError(QStringLiteral("An object in the portal's answer has more than %1 members")
                             .arg(kMaxAnswerObjectMembers));
    if (!parsed)
        return TPortalJson(TPortalJson::value_t::discarded);
    return result;
}

QString AnswerEventText(const TPortalJson& aValue)
{
    // A width of -1 gives the compact one-line form. The replace handler puts the replacement
    // character in place of invalid UTF-8 instead of raising, so any value can be written out.
    return BoundedEventText(
        QString::fromStdString(aValue.dump(-1, ' ', false, TPortalJson::error_handler_t::replace)));
}

QString BoundedEventText(const QString& aText)
{
    if (aText.size() <= kMaxAnswerEventText)
        return aText;
    qsizetype keep = kMaxAnswerEventText;
    // Example: a 16385-unit text whose 16384th unit is a high surrogate keeps 16383 units and ends
    // with "cut at 16383 of 16385 characters".
    if (aText.at(keep - 1).isHighSurrogate())
        --keep;  // never half a character
    return aText.left(keep) + QStringLiteral("... [cut at %1 of %2 characters]").arg(keep).arg(aText.size());
}

}  // namespace zeq
