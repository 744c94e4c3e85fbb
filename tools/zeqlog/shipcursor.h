#pragma once
// Where ship stands in each file: the last rowid the server acknowledged,
// with what identifies the file, kept in one small JSON file per destination
// under the per-user state folder and replaced atomically.
#include <QHash>
#include <QString>
#include <cstdint>
#include <optional>

namespace zeq {

struct TShipCursor {
    std::uint64_t FileId = 0;   // hash of the file's first row: which file of that name
    std::int64_t Rowid = 0;     // last rowid acknowledged
    std::uint64_t RowHash = 0;  // hash of that row, to notice the file rewritten under us
    bool operator==(const TShipCursor&) const = default;
};

class TShipCursorStore {
public:
    // `destination` names the server, database and table (no password); each
    // destination has its own cursors.
    explicit TShipCursorStore(const QString& destination);

    const QString& Path() const { return FPath; }
    // Reads the file; a missing file is an empty store. Returns a warning when
    // the file cannot be understood: the store then starts empty (every file
    // is sent again, and the duplicates collapse in the table).
    QString Load();
    std::optional<TShipCursor> Find(const QString& file) const;
    void Set(const QString& file, const TShipCursor& cursor);
    // Replaces the file atomically (write beside, flush to disk, rename);
    // raises EInOutError naming the file.
    void Save() const;

    // $XDG_STATE_HOME/zeq/ship (default ~/.local/state/zeq/ship).
    static QString Folder();

    // The largest cursor file read.
    static constexpr qint64 kMaxFileBytes = 64 * 1024 * 1024;

private:
    QString FPath;
    QString FDestination;
    QHash<QString, TShipCursor> FCursors;
};

}  // namespace zeq
