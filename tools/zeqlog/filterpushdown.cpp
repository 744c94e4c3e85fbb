#include "tools/zeqlog/filterpushdown.h"

#include "logstore/logfileformat.h"

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <vector>
#include <sqlite3.h>
#include <string_view>

namespace zeq {

namespace {

bool IsAscii(std::string_view bytes)
{
    return std::all_of(bytes.begin(), bytes.end(), [](char c) { return (c & 0x80) == 0; });
}

bool IsAscii(const QString& text)
{
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80; });
}

QString QStringOf(std::string_view utf8)
{
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

}  // namespace

std::optional<std::string_view> Utf8Argument(sqlite3_value* value)
{
    const char* bytes = nullptr;
    switch (sqlite3_value_type(value)) {
    case SQLITE_NULL: return std::nullopt;
    case SQLITE_TEXT: bytes = static_cast<const char*>(sqlite3_value_blob(value)); break;
    default: bytes = reinterpret_cast<const char*>(sqlite3_value_text(value)); break;
    }
    const int size = sqlite3_value_bytes(value);
    if (!bytes && size > 0)
        return std::nullopt;  // out of memory: the reader reports it
    return std::string_view(bytes ? bytes : "", static_cast<std::size_t>(size));
}

std::string EventTypeConditionSql(const std::set<TZEQ_EventLogType>& types)
{
    // SQLite's "&" converts a value as sqlite3_column_int64 does, but keeps NULL,
    // which the reader reads as 0.
    std::string sql = "((EventType & 255) in (";
    bool first = true;
    for (const TZEQ_EventLogType type : types) {
        sql += first ? "" : ", ";
        sql += std::to_string(static_cast<int>(type) & 255);
        first = false;
    }
    sql += ")";
    if (std::any_of(types.begin(), types.end(), [](TZEQ_EventLogType type) { return (static_cast<int>(type) & 255) == 0; }))
        sql += " or EventType is null";
    return sql + ")";
}

// The tests behind the SQL functions. A value the reader would refuse (NULL,
// a time that is not one) passes, so that the reader reports it.
struct TPushedFilter::Tests {
    explicit Tests(const TEventFilter& filter) : Filter(filter), Sessions([&] {
        TEventFilter sessionOnly;
        sessionOnly.SessionGuid = filter.SessionGuid;
        return sessionOnly;
    }())
    {
        AsciiText = IsAscii(filter.Text);
        if (AsciiText)
            for (const QChar c : filter.Text)
                FoldedText.push_back(static_cast<char>(c.toLower().unicode()));
    }

    // A regular expression of ASCII characters none of which is special
    // matches where a text holds it, case aside; caseless Unicode matching
    // lets only characters outside ASCII stand for an ASCII letter.
    static bool IsAsciiLiteral(const QString& expression)
    {
        return IsAscii(expression) &&
               std::none_of(expression.begin(), expression.end(), [](QChar c) {
                   return QStringView(u"\\^$.|?*+()[]{}").contains(c);
               });
    }

    // The matcher's own test of the GUID, once for each run of rows of one session.
    bool SessionMatches(std::string_view guid)
    {
        if (!HaveLastGuid || guid != LastGuid) {
            Scratch.SetSessionGUID(QStringOf(guid));
            LastMatches = Sessions.MatchesSession(Scratch);
            LastGuid.assign(guid);
            HaveLastGuid = true;
        }
        return LastMatches;
    }

    // For ASCII text the detail test is the matcher's own (ASCII folding of
    // the bytes); the title's is too for an ASCII title, while a title with
    // other characters passes, as Unicode folding may turn some of them into
    // ASCII letters. Other text is tested as the matcher tests it.
    // A literal regular expression is tested as ASCII text, a detail with
    // other characters passing as a title with them does.
    bool TextMayMatch(std::string_view title, std::string_view detail) const
    {
        if (AsciiText) {
            if (!IsAscii(title) || ContainsFoldedAscii(title.data(), title.size(), FoldedText))
                return true;
            return ContainsFoldedAscii(detail.data(), detail.size(), FoldedText) ||
                   (Filter.RegularExpression && !IsAscii(detail));
        }
        return QStringOf(title).contains(Filter.Text, Qt::CaseInsensitive) ||
               QStringOf(detail).contains(Filter.Text, Qt::CaseInsensitive);
    }

    bool TimeWithin(std::string_view text) const
    {
        TDateTime when = 0;
        const bool ok = IsAscii(text) ? TryReadEventTime(text, when) : TryReadEventTime(QStringOf(text), when);
        if (!ok)
            return true;
        return !(Filter.From && when < *Filter.From) && !(Filter.Until && when > *Filter.Until);
    }

    const TEventFilter Filter;
    const TEventMatcher Sessions;
    TLogSession Scratch;
    std::string LastGuid;
    bool HaveLastGuid = false;
    bool LastMatches = false;
    bool AsciiText = true;
    std::string FoldedText;
};

TPushedFilter::TPushedFilter(const TEventFilter& filter) : FTests(std::make_unique<Tests>(filter))
{
    std::vector<std::string> conditions;
    const bool session = !filter.SessionGuid.trimmed().isEmpty();
    if (session)
        conditions.push_back("zeq_session_matches(SessionGuid)");
    if (filter.Types) {
        conditions.push_back(EventTypeConditionSql(*filter.Types));
        for (const TZEQ_EventLogType type : *filter.Types)
            FTypeBytes.set(static_cast<std::size_t>(static_cast<int>(type) & 255));
        FNullTypePasses = FTypeBytes.test(0);
    }
    if (filter.From || filter.Until)
        conditions.push_back("zeq_time_within(EventTime)");
    const bool textPushed =
        !filter.Text.isEmpty() && (!filter.RegularExpression || Tests::IsAsciiLiteral(filter.Text));
    if (textPushed)
        conditions.push_back("zeq_text_may_match(Title, Detail)");
    for (const std::string& condition : conditions)
        FWhere += (FWhere.empty() ? "" : " and ") + condition;
    // Other regular expressions and a problem are left to the matcher, so a
    // session's candidates are then not necessarily all its rows.
    const bool unpushed = (!filter.Text.isEmpty() && !textPushed) || filter.Problem;
    FWholeSessions = session && conditions.size() == 1 && !unpushed;
    FTypesOnly = filter.Types && conditions.size() == 1;
}

bool TPushedFilter::TypePasses(sqlite3_value* eventType) const
{
    // As EventTypeConditionSql: SQLite's "&" converts the value as
    // sqlite3_value_int64 does, and a NULL passes only with type 0.
    if (sqlite3_value_type(eventType) == SQLITE_NULL)
        return FNullTypePasses;
    return FTypeBytes.test(static_cast<std::size_t>(sqlite3_value_int64(eventType) & 255));
}

TPushedFilter::~TPushedFilter() = default;

void TPushedFilter::AddFunctions(sqlite3* db) const
{
    sqlite3_stmt* raw = nullptr;
    std::string encoding;
    if (sqlite3_prepare_v2(db, "pragma encoding", -1, &raw, nullptr) == SQLITE_OK && sqlite3_step(raw) == SQLITE_ROW)
        encoding = reinterpret_cast<const char*>(sqlite3_column_text(raw, 0));
    sqlite3_finalize(raw);
    if (encoding != "UTF-8")
        throw std::runtime_error("the text of the database is not UTF-8");
    using Function = void (*)(sqlite3_context*, int, sqlite3_value**);
    const auto add = [&](const char* name, int arguments, Function function) {
        if (sqlite3_create_function_v2(db, name, arguments, SQLITE_UTF8 | SQLITE_DIRECTONLY, FTests.get(), function,
                                       nullptr, nullptr, nullptr) != SQLITE_OK)
            throw std::runtime_error(std::string("cannot add the SQL function ") + name + ": " + sqlite3_errmsg(db));
    };
    add("zeq_session_matches", 1, [](sqlite3_context* context, int, sqlite3_value** argv) {
        const std::optional<std::string_view> guid = Utf8Argument(argv[0]);
        sqlite3_result_int(context, !guid || static_cast<Tests*>(sqlite3_user_data(context))->SessionMatches(*guid));
    });
    add("zeq_text_may_match", 2, [](sqlite3_context* context, int, sqlite3_value** argv) {
        const std::optional<std::string_view> title = Utf8Argument(argv[0]);
        const std::optional<std::string_view> detail = Utf8Argument(argv[1]);
        sqlite3_result_int(context,
                           !title || !detail || static_cast<Tests*>(sqlite3_user_data(context))->TextMayMatch(*title, *detail));
    });
    add("zeq_time_within", 1, [](sqlite3_context* context, int, sqlite3_value** argv) {
        const std::optional<std::string_view> time = Utf8Argument(argv[0]);
        sqlite3_result_int(context, !time || static_cast<Tests*>(sqlite3_user_data(context))->TimeWithin(*time));
    });
}

}  // namespace zeq
