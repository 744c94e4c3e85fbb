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

    TLogSession* SessionFor(std::string_view guid) override
    {
        auto it = FSessions.find(guid);
        if (it == FSessions.end()) {
            auto entry = std::make_unique<TSession>();
            entry->Session.SetSessionGUID(QString::fromUtf8(guid.data(), static_cast<qsizetype>(guid.size())));
            entry->Guid = guid;
            it = FSessions.emplace(std::string(guid), std::move(entry)).first;
        }
        FLastSession = it->second.get();
        return &FLastSession->Session;
    }

    void Add(TLogSession* session, std::unique_ptr<TLogEvent> event, std::int64_t) override
    {
        if (!FMatcher.Matches(*session, *event))
            return;
        // The reader asks for a session just before adding to it.
        const TSession& s = FLastSession && &FLastSession->Session == session ? *FLastSession : Find(session);
        const QByteArray& detail = event->DetailUtf8();
        const TEventRecord record{event->EventDate(),
                                  event->ZEQ_EventLogType(),
                                  TitleUtf8(event->Title()),
                                  std::string_view(detail.constData(), static_cast<std::size_t>(detail.size())),
                                  s.Guid,
                                  FProgram,
                                  FFile};
        if (FFormat == TExportFormat::Csv)
            AppendCsvRecord(FOut.Text(), record);
        else
            AppendJsonRecord(FOut.Text(), record);
        FOut.FlushWhenFull();
    }

private:
    struct TSession {
        TLogSession Session;  // carries the GUID for the matcher; never holds events
        std::string Guid;
    };

    const TSession& Find(const TLogSession* session) const
    {
        return *FSessions.at(session->FSessionGUID.toStdString());
    }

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
    std::unordered_map<std::string, std::unique_ptr<TSession>, StringHash, std::equal_to<>> FSessions;
    TSession* FLastSession = nullptr;
    std::unordered_map<const void*, std::pair<QString, std::string>> FTitles;
    std::string FScratch;
};

void ExportFile(const QString& fileName, TExportSink& sink, TReadControl* control)
{
    const std::unique_ptr<SQLite::Database> db = OpenLogFileForReading(fileName, control);
    sink.StartFile(fileName);
    try {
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
