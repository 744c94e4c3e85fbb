#include "tools/zeqlog/zeqlogexport.h"

#include "app/model/logfileopen.h"
#include "app/model/logrowreader.h"
#include "platform/sqlite.h"
#include "tools/zeqlog/eventrecords.h"
#include "tools/zeqlog/output.h"

#include <QFileInfo>
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Exception.h>
#include <memory>
#include <sqlite3.h>
#include <unordered_map>

namespace zeq {

namespace {

// Rows in the order they were appended, which is the order of time; the
// rowid is SQLite's own, as the Id column is never written.
constexpr const char* kRowsInWrittenOrderSql = "select rowid, * from Logs order by rowid";

// Writes each event as it comes instead of keeping it: memory stays flat
// however large the files.
class TExportSink : public TRowSink {
public:
    TExportSink(const TEventMatcher& matcher, TExportFormat format, TOutputBuffer& out)
        : FMatcher(matcher), FFormat(format), FOut(out)
    {
    }

    void StartFile(const QString& fileName)
    {
        FFile = QFileInfo(fileName).absoluteFilePath().toStdString();
        FProgram = ProgramOfLogFile(fileName).toStdString();
    }

    // The reader asks for a session whenever the GUID changes and adds to it
    // at once, so one session at a time is all an export keeps.
    TLogSession* SessionFor(std::string_view guid) override
    {
        if (!FHaveSession || FGuid != guid) {
            FHaveSession = true;
            FGuid.assign(guid);
            FSession.SetSessionGUID(QString::fromUtf8(guid.data(), static_cast<qsizetype>(guid.size())));
            FSessionMatches = FMatcher.MatchesSession(FSession);
        }
        return &FSession;
    }

    void Add(TLogSession*, std::unique_ptr<TLogEvent> event, std::int64_t) override
    {
        if (!FSessionMatches || !FMatcher.MatchesEvent(*event))
            return;
        const QByteArray& detail = event->DetailUtf8();
        const TEventRecord record{event->EventDate(),
                                  event->ZEQ_EventLogType(),
                                  TitleUtf8(event->Title()),
                                  std::string_view(detail.constData(), static_cast<std::size_t>(detail.size())),
                                  FGuid,
                                  FProgram,
                                  FFile};
        if (FFormat == TExportFormat::Csv)
            AppendCsvRecord(FOut.Text(), record);
        else
            AppendJsonRecord(FOut.Text(), record);
        FOut.FlushWhenFull();
    }

private:
    // The reader shares one QString per distinct title; convert each once. The
    // cache holds a copy of the text, so its address cannot be reused meanwhile.
    std::string_view TitleUtf8(const QString& title)
    {
        const void* key = title.constData();
        if (auto it = FTitles.find(key); it != FTitles.end() && it->second.first.size() == title.size())
            return it->second.second;
        FScratch = title.toStdString();
        if (FTitles.size() < kMaxTitles)
            return FTitles.insert_or_assign(key, std::pair{title, FScratch}).first->second.second;
        return FScratch;
    }

    static constexpr std::size_t kMaxTitles = 4096;
    const TEventMatcher& FMatcher;
    const TExportFormat FFormat;
    TOutputBuffer& FOut;
    std::string FFile;
    std::string FProgram;
    TLogSession FSession;  // carries the GUID for the matcher; never holds events
    std::string FGuid;
    bool FHaveSession = false;
    bool FSessionMatches = false;
    std::unordered_map<const void*, std::pair<QString, std::string>> FTitles;
    std::string FScratch;
};

void ExportFile(const QString& fileName, TExportSink& sink, TReadControl* control)
{
    const std::unique_ptr<SQLite::Database> db = OpenLogFileForReading(fileName, control);
    sink.StartFile(fileName);
    try {
        // One pass in rowid order reads every page once: a cache beyond the
        // path down the tree is memory spent for nothing.
        db->exec("pragma cache_size = -256");
        sqlite3_stmt* raw = nullptr;
        if (sqlite3_prepare_v2(db->getHandle(), kRowsInWrittenOrderSql, -1, &raw, nullptr) != SQLITE_OK)
            throw SQLite::Exception(db->getHandle());
        const std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> query(raw, sqlite3_finalize);
        ReadLogRows(fileName, db->getHandle(), query.get(), sink, control, 0);
    } catch (const EZeqError&) {
        throw;  // ours name the file, row and column already
    } catch (const std::exception& e) {
        RaiseLogReadError(fileName, *db, e, control);
    }
}

}  // namespace

void ExportEvents(const QStringList& files, const TEventMatcher& matcher, TExportFormat format, std::ostream& out,
                  TReadControl* control)
{
    TOutputBuffer buffer(out);
    TExportSink sink(matcher, format, buffer);
    if (format == TExportFormat::Csv)
        AppendCsvHeader(buffer.Text());
    for (auto file = files.crbegin(); file != files.crend(); ++file) {
        try {
            ExportFile(*file, sink, control);
        } catch (const EOutputFailed&) {
            throw;
        } catch (...) {
            buffer.Flush();  // the records before the failing row are good ones
            throw;
        }
    }
    buffer.Flush();
}

}  // namespace zeq
