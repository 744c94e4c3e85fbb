// Any bytes as the portal's answer to a product check, as the server sends
// it (status line, header lines, body), through the client's reading of it,
// the portal client's handling of its status, the product check's parsing,
// its events and its update notice. Only our own errors may come out; every
// event text taken from the answer is bounded; an update is only ever
// offered with an address.
#include "environment/zeqsingle.h"
#include "logstore/notifications.h"
#include "online/portalanswer.h"
#include "online/portalapi.h"
#include "online/productcheck.h"
#include "platform/errors.h"
#include "platform/http.h"
#include "platform/messaging.h"
#include "platform/sqlite.h"

#include <QCoreApplication>
#include <QDir>

#include <SQLiteCpp/Statement.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>

namespace {

void Check(bool aCondition)
{
    if (!aCondition)
        __builtin_trap();
}

// Held for the whole run: every event of every input goes into one session,
// and no input pays for building an environment.
std::optional<zeq::TSingletonRef<zeq::TZeqSingle>> gEnvironment;
std::optional<zeq::TZEQ_Portal_Product_Check> gCheck;
QString gLogsFolder;
std::int64_t gLastRow = 0;
int gUpdates = 0;
QString gUpdateUrl;

// Rows written since the last call: the texts taken from the answer are bounded.
void CheckNewRows()
{
    for (const QString& name : QDir(gLogsFolder).entryList({QStringLiteral("*.zeqlog")}, QDir::Files)) {
        auto db = zeq::OpenDatabase(gLogsFolder + QLatin1Char('/') + name, zeq::OpenMode::ExistingOnly);
        SQLite::Statement rows(*db, "select rowid, length(Detail), EventType from Logs where rowid > ?");
        rows.bind(1, static_cast<std::int64_t>(gLastRow));
        while (rows.executeStep()) {
            gLastRow = rows.getColumn(0).getInt64();
            // Exceptions carry a stack trace of ours, not the answer's text.
            if (rows.getColumn(2).getInt() != zeq::eltException)
                Check(rows.getColumn(1).getInt64() <= zeq::kMaxAnswerEventText + 64);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    static int argc = 1;
    static char name[] = "fuzz_portal_answer";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    // Everything the environment writes stays in a folder of this run.
    const QString home = QDir::current().absoluteFilePath(QStringLiteral("home-%1").arg(QCoreApplication::applicationPid()));
    QDir().mkpath(home + QStringLiteral("/appdata/ZEQ/ZEQ Designer"));
    qputenv("ZEQ_COMMON_APPDATA", (home + QStringLiteral("/appdata")).toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (home + QStringLiteral("/config")).toLocal8Bit());
    qputenv("XDG_STATE_HOME", (home + QStringLiteral("/state")).toLocal8Bit());
    gEnvironment.emplace(zeq::Acquire<zeq::TZeqSingle>());
    gLogsFolder = (*gEnvironment)->ProgramLogsPath();
    gCheck.emplace();
    zeq::TMessageManager::DefaultManager().SubscribeToMessage<zeq::TProductUpdateFoundMessage>(
        [](const void*, const zeq::TProductUpdateFoundMessage& m) {
            ++gUpdates;
            gUpdateUrl = m.DownloadURL();
        });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* aData, std::size_t aSize)
{
    const QByteArray raw(reinterpret_cast<const char*>(aData), static_cast<qsizetype>(aSize));
    gUpdates = 0;
    gUpdateUrl.clear();
    int response = 0;
    try {
        // As the client takes it: an error status is raised, the rest returned.
        const QString text = zeq::TZEQ_Portal_API::HandleExchange(
            [&] {
                zeq::THttpResponse answer = zeq::ParseHttpResponse(raw);
                if (answer.StatusCode >= 400)
                    throw zeq::EHttpProtocolError(answer.StatusLine, answer.StatusCode, answer.ReasonPhrase,
                                                  answer.Body);
                return answer;
            },
            response);
        gCheck->InterpretAnswer(response, text);
    } catch (const zeq::EZeqError&) {
        // A malformed answer: the caller reports it.
    } catch (...) {
        Check(false);  // a failure of the JSON reader or the library, not ours
    }
    Check(gUpdates <= 1);
    if (gUpdates == 1)
        Check(!gUpdateUrl.isEmpty());
    CheckNewRows();
    return 0;
}
