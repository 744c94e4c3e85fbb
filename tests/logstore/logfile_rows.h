/*
 * Test helpers that read a log file back through SQLiteCpp. They return the Logs and DbVersion
 * rows in rowid order, which is the order they were inserted, and run SQLite's integrity check.
 * Each call opens its own connection and closes it on return, so tests can call them between the
 * logger's writes.
 */
#pragma once
// Reads a log file back with plain SQL, independent of the code under test.
#include <QString>
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <optional>
#include <string>
#include <vector>

namespace zeq::test {

// One Logs row as stored. Id stays empty when the column is NULL, and EventType keeps -1 until a
// row is read into it.
struct StoredRow {
    std::optional<long long> Id;
    std::string Title, Detail, EventTime, SessionGuid;
    int EventType = -1;
};

inline std::vector<StoredRow> ReadLogRows(const QString& file)
{
    SQLite::Database db(file.toStdString(), SQLite::OPEN_READONLY);
    SQLite::Statement q(db, "select Id, Title, Detail, EventTime, EventType, SessionGuid from Logs order by rowid");
    std::vector<StoredRow> rows;
    while (q.executeStep()) {
        StoredRow r;
        // Checking for NULL first lets tests assert that Id was left NULL, because getInt64 on a
        // NULL column yields 0, which is indistinguishable from a stored zero.
        if (!q.getColumn(0).isNull())
            r.Id = q.getColumn(0).getInt64();
        r.Title = q.getColumn(1).getString();
        r.Detail = q.getColumn(2).getString();
        r.EventTime = q.getColumn(3).getString();
        r.EventType = q.getColumn(4).getInt();
        r.SessionGuid = q.getColumn(5).getString();
        rows.push_back(std::move(r));
    }
    return rows;
}

// DbVersion rows as "Id,Version" texts, "NULL" for a null.
inline std::vector<std::string> ReadVersionRows(const QString& file)
{
    SQLite::Database db(file.toStdString(), SQLite::OPEN_READONLY);
    SQLite::Statement q(db, "select Id, Version from DbVersion order by rowid");
    std::vector<std::string> rows;
    while (q.executeStep()) {
        const auto text = [](const SQLite::Column& c) { return c.isNull() ? std::string("NULL") : c.getString(); };
        rows.push_back(text(q.getColumn(0)) + "," + text(q.getColumn(1)));
    }
    return rows;
}

inline std::string IntegrityCheck(const QString& file)
{
    SQLite::Database db(file.toStdString(), SQLite::OPEN_READWRITE);  // may roll back a hot journal
    // SQLite answers a single row "ok" when it finds no damage, and otherwise one row per problem;
    // execAndGet keeps only the first row.
    return db.execAndGet("PRAGMA integrity_check").getString();
}

}  // namespace zeq::test
