/*
 * Fills a new SQLite log file with made-up sessions for one month. MakeSampleLog creates the
 * tables, then writes every event through one prepared insert inside a single transaction. One
 * Mersenne Twister seeded from the options makes every choice: the workgroup, each session's GUID,
 * day, start time and assessment file, and each event's kind, text and time gap. Activity picks
 * the kind by weight and hands off to Information, Warning, Error or Exception, each of which
 * chooses among a few fixed texts.
 */
#include "tools/samplelog/samplelog.h"

#include "logstore/eventlogtype.h"
#include "logstore/logfileformat.h"
#include "platform/datetime.h"
#include "platform/errors.h"
#include "platform/sqlite.h"

#include <QFileInfo>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>
#include <algorithm>
#include <cstdio>
#include <random>
#include <string>

namespace zeq {

namespace {

using Random = std::mt19937;

template <typename T, std::size_t N>
const T& Pick(Random& random, const T (&items)[N])
{
    return items[random() % N];
}

const char* const kStreets[] = {"Orchard Road", "Mill Lane",    "Station Road", "Church Street",
                                "Victoria Avenue", "The Green", "Park Crescent", "Kings Way"};
const char* const kTowns[] = {"Leeds", "Bristol", "Norwich", "Derby", "Exeter", "Carlisle"};
const char* const kWorkgroups[] = {"WORKGROUP", "ASSESSORS", "OFFICE.LOCAL", "HOME"};

std::string Assessment(Random& random)
{
    char text[160];
    // This gives a path such as /home/assessor/Assessments/Derby/42 Mill Lane.zeqa; snprintf cuts
    // off a result longer than the buffer.
    std::snprintf(text, sizeof text, "/home/assessor/Assessments/%s/%u %s.zeqa", Pick(random, kTowns),
                  static_cast<unsigned>(1 + random() % 120), Pick(random, kStreets));
    return text;
}

std::string Format(const char* pattern, double a, double b = 0)
{
    char text[256];
    std::snprintf(text, sizeof text, pattern, a, b);
    return text;
}

struct Event {
    std::string Title;
    std::string Detail;
    TZEQ_EventLogType Type = eltInformation;
};

Event Information(Random& random, const std::string& file)
{
    switch (random() % 6) {
    case 0: return {"File Opened", file};
    case 1: return {"File Saved", file};
    case 2:
        return {"Calculation Complete",
                Format("SAP rating %.0f, environmental impact rating %.0f", 35 + random() % 60, 30 + random() % 65)};
    // completeBaseName drops only the last suffix, so .../42 Mill Lane.zeqa is reported as 42 Mill
    // Lane.
    case 3: return {"Report Generated", "Energy performance report for " + QFileInfo(QString::fromStdString(file)).completeBaseName().toStdString()};
    case 4: return {"Product Check", "Product check done; no updates"};
    default: return {"Product Update Found", "https://portal.quarn.invalid/downloads/zeq-designer-1.0.2.0"};
    }
}

Event Warning(Random& random)
{
    switch (random() % 4) {
    case 0:
        return {"Calculation Warning",
                Format("Wall U-value %.2f W/m2K is above the limit for its age band; the default was used",
                       1.5 + (random() % 100) / 100.0),
                eltWarning};
    case 1:
        return {"Calculation Warning", "No heating controls were given for the main heating system; "
                                       "\"programmer and room thermostat\" was assumed", eltWarning};
    case 2: return {"Product Check Warning", "\"Your licence expires in 14 days\"", eltWarning};
    default:
        return {"Calculation Warning", Format("Window area %.1f m2 is more than the wall area; check the dimensions",
                                              12 + random() % 40), eltWarning};
    }
}

Event Error(Random& random)
{
    switch (random() % 4) {
    case 0:
        return {"Error connecting to internet",
                "https://www.example.com/: Could not resolve host\r\n"
                "https://portal.quarn.invalid/: Connection timed out after 5000 milliseconds\r\n",
                eltError};
    case 1: return {"Product Check Error", "\"Product key not recognised\"", eltError};
    case 2:
        return {"Product Check failed", "{\"ok\":false,\"errors\":[\"Product key not recognised\"]}", eltError};
    default: return {"EIdSocketError Running Product Check", "Socket Error # 11001\r\nHost not found.", eltError};
    }
}

Event Exception(Random& random, const std::string& file)
{
    if (random() % 2 == 0)
        return {"EConvertError",
                "'12,5' is not a valid floating point value\n"
                "Stack trace:\n"
                "  #0 TUvalueSingle::Calculate() at uvalue.cpp:214\n"
                "  #1 TfrmAssessment::actCalculateExecute() at assessment.cpp:1022\n"
                "  #2 TAction::Execute() at actions.cpp:88",
                eltException};
    return {"EInOutError",
            "Cannot create file \"" + file + "\": Permission denied\n"
            "Stack trace:\n"
            "  #0 TAssessmentFile::SaveToFile() at assessmentfile.cpp:310\n"
            "  #1 TfrmAssessment::actSaveExecute() at assessment.cpp:640",
            eltException};
}

// Mostly information, some warnings, few errors and exceptions.
Event Activity(Random& random, const std::string& file)
{
    // roll runs from 0 to 999: 0..3 is an exception (0.4%), 4..14 an error (1.1%), 15..69 a
    // warning (5.5%), and the remaining 93% is information.
    const auto roll = random() % 1000;
    if (roll < 4)
        return Exception(random, file);
    if (roll < 15)
        return Error(random);
    if (roll < 70)
        return Warning(random);
    return Information(random, file);
}

std::string Guid(Random& random)
{
    char text[40];
    // Braced GUID text with the third group's first digit fixed at 4 and the fourth group's top
    // two bits set to 10, the layout of random UUIDs. The 38 characters fit the 40-byte buffer.
    std::snprintf(text, sizeof text, "{%08X-%04X-4%03X-%04X-%04X%08X}", static_cast<unsigned>(random()),
                  static_cast<unsigned>(random() & 0xFFFF), static_cast<unsigned>(random() & 0xFFF),
                  static_cast<unsigned>(0x8000 | (random() & 0x3FFF)), static_cast<unsigned>(random() & 0xFFFF),
                  static_cast<unsigned>(random()));
    return text;
}

}  // namespace

void MakeSampleLog(const QString& fileName, const SampleLogOptions& options)
{
    // With Force the old file is removed first, so the database is created empty rather than
    // opened with its old rows.
    if (QFileInfo::exists(fileName)) {
        if (!options.Force)
            throw EInOutError(QStringLiteral("%1: the file exists (--force replaces it)").arg(fileName));
        if (!QFile::remove(fileName))
            throw EInOutError(QStringLiteral("%1: cannot replace the file").arg(fileName));
    }
    auto db = OpenDatabase(fileName, OpenMode::CreateIfMissing);
    WithDatabaseErrors(fileName, [&] {
        db->exec(kCreateLogsTableSql);
        db->exec(kCreateDbVersionTableSql);
        db->exec("INSERT INTO DbVersion (Version) VALUES (1)");
        // The tables and the version row are written before the transaction. Only the event rows
        // are batched, and they stay uncommitted unless the loop finishes and commit is reached.
        SQLite::Transaction transaction(*db);
        SQLite::Statement insert(*db, kInsertLogSql);

        // Every draw below comes from this one generator in a fixed order, so adding, removing or
        // moving a draw changes all later values for the same seed.
        Random random(options.Seed);
        const TFormatSettings uk = TFormatSettings::UnitedKingdom();
        const int days = DaysInMonth(options.Year, options.Month);
        const std::int64_t perSession = 100;
        // Each session holds 100 events except the last, which takes the remainder. 10000 events
        // give 100 sessions of 100, 250 give sessions of 100 and 150, and anything under 200 gives
        // a single session, which for zero events writes no rows.
        const std::int64_t sessions = std::max<std::int64_t>(1, options.Events / perSession);
        const std::string workgroup = Pick(random, kWorkgroups);

        std::int64_t written = 0;
        for (std::int64_t s = 0; s < sessions && written < options.Events; ++s) {
            const std::int64_t count =
                (s == sessions - 1) ? options.Events - written : std::min(perSession, options.Events - written);
            // Sessions are spread evenly from day 1. With 100 sessions in a 31-day month, session
            // 99 lands on 1 + 3069/100 = day 31, and because s < sessions no session passes the
            // month's end.
            const int day = 1 + static_cast<int>(s * days / sessions);
            // TDateTime counts in days, so the added fraction starts each session between 07:12
            // and 16:48. Afterwards each event moves the time on by 1 to 30 seconds, as 1/86400 of
            // a day each.
            TDateTime moment = EncodeDate(options.Year, options.Month, day) +
                               std::uniform_real_distribution<double>(0.3, 0.7)(random);
            const std::string guid = Guid(random);
            const bool crashed = random() % 20 == 0;  // a session that never wrote its finish
            std::string file = Assessment(random);
            for (std::int64_t e = 0; e < count; ++e) {
                Event event;
                // The first two rows are start and computer name, and the last row is finish
                // unless the session crashed. The earlier tests win, so a session of one or two
                // events gets no finish row.
                if (e == 0)
                    event = {kApplicationStartTitle.toStdString(), "Version 1.0.1.0"};
                else if (e == 1)
                    event = {"Computer Name", workgroup};
                else if (e == count - 1 && !crashed)
                    event = {kApplicationFinishTitle.toStdString(), ""};
                else {
                    // One activity event in 25 moves on to a new assessment file, so runs of file
                    // events mostly name the same dwelling.
                    if (random() % 25 == 0)
                        file = Assessment(random);  // on to the next dwelling
                    event = Activity(random, file);
                }
                insert.bind(":Title", event.Title);
                insert.bind(":Detail", event.Detail);
                insert.bind(":EventTime", EventTimeText(moment, uk).toStdString());
                insert.bind(":EventType", static_cast<int>(event.Type));
                insert.bind(":SessionGuid", guid);
                insert.exec();
                // reset lets the same prepared statement run again, and the named bindings are
                // overwritten on each pass.
                insert.reset();
                moment += (1 + random() % 30) / 86400.0;
                ++written;
            }
        }
        transaction.commit();
    });
}

}  // namespace zeq
