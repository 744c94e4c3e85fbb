#include "tools/samplelog/samplelog.h"

#include "logstore/eventlogtype.h"
#include "logstore/logfileformat.h"
#include "platform/datetime.h"
#include "platform/sqlite.h"

#include <QFile>
#include <QUuid>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>
#include <algorithm>
#include <random>

namespace zeq {

namespace {

struct Template {
    const char* Title;
    TZEQ_EventLogType Type;
};

constexpr Template kInformation[] = {{"Open File", eltInformation},   {"Save File", eltInformation},
                                     {"Calculation", eltInformation}, {"Report Generated", eltInformation},
                                     {"Product Check", eltInformation}, {"Lodgement", eltInformation}};
constexpr Template kWarnings[] = {{"Missing Data", eltWarning}, {"Product Update Available", eltWarning}};
constexpr Template kErrors[] = {{"Error connecting to internet", eltError}, {"Lodgement Failed", eltError}};
constexpr Template kExceptions[] = {{"Access violation", eltException},
                                    {"Invalid floating point operation", eltException}};

// Mostly information, a few warnings, rare errors and exceptions.
template <typename Random>
const Template& PickEvent(Random& random)
{
    const auto roll = random() % 1000;
    if (roll < 3)
        return kExceptions[random() % std::size(kExceptions)];
    if (roll < 10)
        return kErrors[random() % std::size(kErrors)];
    if (roll < 60)
        return kWarnings[random() % std::size(kWarnings)];
    return kInformation[random() % std::size(kInformation)];
}

constexpr char kWords[] =
    "the assessment dwelling heating system boiler fuel control certificate floor area wall roof window "
    "ventilation lighting hot water cylinder insulation thermal bridge storey room property reference ";

}  // namespace

void MakeSampleLog(const QString& fileName, const SampleLogOptions& options)
{
    QFile::remove(fileName);
    auto db = OpenDatabase(fileName, OpenMode::CreateIfMissing);
    WithDatabaseErrors(fileName, [&] {
        db->exec(kCreateLogsTableSql);
        db->exec(kCreateDbVersionTableSql);
        db->exec("INSERT INTO DbVersion (Version) VALUES (1)");
        SQLite::Transaction transaction(*db);
        SQLite::Statement insert(*db, kInsertLogSql);

        std::mt19937 random(options.Seed);
        const TFormatSettings uk = TFormatSettings::UnitedKingdom();
        const int days = DaysInMonth(options.Year, options.Month);
        const std::int64_t perSession = 100;
        const std::int64_t sessions = std::max<std::int64_t>(1, options.Events / perSession);
        const std::string words(kWords);

        std::int64_t written = 0;
        for (std::int64_t s = 0; s < sessions && written < options.Events; ++s) {
            const std::int64_t count =
                (s == sessions - 1) ? options.Events - written : std::min(perSession, options.Events - written);
            const int day = 1 + static_cast<int>(s * days / sessions);
            TDateTime moment = EncodeDate(options.Year, options.Month, day) +
                               std::uniform_real_distribution<double>(0.0, 0.9)(random);
            const std::string guid = QUuid::createUuid().toString(QUuid::WithBraces).toUpper().toStdString();
            const bool crashed = random() % 20 == 0;  // a session that never wrote its finish
            for (std::int64_t e = 0; e < count; ++e) {
                std::string title;
                std::string detail;
                TZEQ_EventLogType type = eltInformation;
                if (e == 0) {
                    title = kApplicationStartTitle.toStdString();
                    detail = "Version 1.0.1.0";
                } else if (e == 1) {
                    title = "Computer Name";
                    detail = "WORKGROUP";
                } else if (e == count - 1 && !crashed) {
                    title = kApplicationFinishTitle.toStdString();
                } else {
                    const Template& t = PickEvent(random);
                    title = t.Title;
                    type = t.Type;
                    const std::size_t length = random() % 301;
                    while (detail.size() < length) {
                        const std::size_t from = random() % (words.size() - 20);
                        detail += words.substr(from, std::min<std::size_t>(20, length - detail.size()));
                    }
                }
                insert.bind(":Title", title);
                insert.bind(":Detail", detail);
                insert.bind(":EventTime", EventTimeText(moment, uk).toStdString());
                insert.bind(":EventType", static_cast<int>(type));
                insert.bind(":SessionGuid", guid);
                insert.exec();
                insert.reset();
                moment += (1 + random() % 30) / 86400.0;
                ++written;
            }
        }
        transaction.commit();
    });
}

}  // namespace zeq
