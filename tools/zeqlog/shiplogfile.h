#pragma once
// One log file as ship reads it: the rows after the last one sent, in rowid
// order and in bounded batches, each turned into the JSON row of the table.
// The file is known by its content (a hash of its first row), so a file
// replaced or rewritten under the same name is noticed and read again from
// its first row as a new file.
#include "tools/zeqlog/shipcursor.h"

#include <QString>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <unordered_map>

namespace SQLite {
class Database;
}

namespace zeq {

// What every row of this machine carries.
struct TShipMachine {
    std::string Machine;   // /etc/machine-id
    std::string Hostname;
};

// The program version of each session, from its first "Application Start"
// event ("Version 1.0.1.0" gives "1.0.1.0"). Holds a bounded number of sessions:
// the oldest are forgotten first, and a session is rarely asked for long
// after it started.
class TSessionVersions {
public:
    // Called when a session is not known, with the program whose file holds
    // it, to read the starts that were not read in this run (once per file).
    std::function<void(const std::string& program)> Learn;

    // The session's version; empty when it has no start in the files.
    const std::string& Of(std::string_view guid, const std::string& program);
    void Add(std::string_view guid, std::string version);
    static std::string VersionOfStartDetail(std::string_view detail);

    static constexpr std::size_t kMaxSessions = 200000;

private:
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
    };
    std::unordered_map<std::string, std::string, Hash, std::equal_to<>> FVersions;
    std::deque<std::string> FOrder;
};

class TShipLogFile {
public:
    explicit TShipLogFile(QString path);
    ~TShipLogFile();
    TShipLogFile(const TShipLogFile&) = delete;
    TShipLogFile& operator=(const TShipLogFile&) = delete;

    const QString& Path() const { return FPath; }

    // Opens the file when needed and makes sure that the rows after the
    // position are the ones that follow what was sent: the first time from
    // `acknowledged` (the stored cursor), later from where the last read
    // stopped. When the file is not the one the position speaks of, the
    // position goes back to its first row; returns true then. Raises our
    // errors naming the file when it cannot be read.
    bool Check(const std::optional<TShipCursor>& acknowledged);
    // Whether rows may wait after the position (written since, or a batch
    // that stopped at its limit); false after a read that reached the end
    // until the file is written again.
    bool MayHaveRows() const { return FMayHaveRows; }
    // Appends the rows after the position as JSON lines to `body`, until
    // `maxRows` rows or about `maxBytes` bytes, and moves the position past
    // them. Returns the number of rows.
    std::size_t ReadRows(std::string& body, std::size_t maxRows, std::size_t maxBytes, const TShipMachine& machine,
                         TSessionVersions& versions);
    // The file's identity, the last rowid read and that row's hash.
    const TShipCursor& Position() const { return FPosition; }
    const std::string& Program() const { return FProgramUtf8; }
    // The versions of the sessions that started before the position (read
    // once, when a session of this file is not known).
    void LearnVersions(TSessionVersions& versions);

private:
    class TRowWriter;

    QString FPath;
    std::string FFileUtf8;
    std::string FProgramUtf8;
    std::unique_ptr<SQLite::Database> FDb;
    dev_t FDevice = 0;
    ino_t FInode = 0;
    std::int64_t FDataVersion = -1;
    bool FChecked = false;
    bool FMayHaveRows = true;
    bool FVersionsLearnt = false;
    std::int64_t FFirstRowidOfRun = 0;  // rows before it were sent before this run
    TShipCursor FPosition;
};

}  // namespace zeq
