/*
 * Keeps settings in a per-user SQLite file as a tree of keys holding typed values. One key of that
 * tree is presented through an INI-like interface in which sections are subkeys. Every key path
 * and value name is stored twice, once as written for display and once case-folded for lookup, so
 * names match without regard to case. The constructor opens or creates the store, builds the
 * schema only in an empty file, and records the object's own key. Each later call maps its section
 * to a subkey with SubKey and runs its queries inside Guarded, which reports failures as
 * ERegistryError.
 */
#include "platform/registry.h"

#include "platform/errors.h"
#include "platform/sharedfiles.h"
#include "platform/sqlite.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <SQLiteCpp/SQLiteCpp.h>
#include <functional>

namespace zeq {

namespace {

// Marks the file as ours ("ZEQR"), so that another SQLite file put in its
// place is refused instead of being written into.
constexpr int kStoreApplicationId = 0x5A455152;

// RegKeys lists every key, including each intermediate one. RegValues holds the values of each key
// under its folded path. In both tables the folded column is the primary key, so two spellings
// differing only in case are one entry.
const char* const kSchema[] = {
    "create table if not exists RegKeys (Path text not null, Folded text not null primary key)",
    "create table if not exists RegValues (KeyFolded text not null, Name text not null, NameFolded text not "
    "null, Kind int not null, Data blob, primary key (KeyFolded, NameFolded))",
};

// Kinds as the registry numbers them.
constexpr int kKindString = 1;
constexpr int kKindBinary = 3;
constexpr int kKindInteger = 4;

QString NormalizePath(const QString& path)
{
    QStringList parts = path.split(QLatin1Char('\\'), Qt::SkipEmptyParts);
    for (QString& p : parts)
        p = p.trimmed();
    parts.removeAll(QString());
    return parts.join(QLatin1Char('\\'));
}

// Case-folded UTF-8, the form compared in every lookup.
std::string Folded(const QString& name)
{
    return name.toCaseFolded().toStdString();
}

// Found stays false when no row matched, and Kind is then 0, a kind no write stores. Data holds
// strings and binary data, while Number holds integers only.
struct StoredValue {
    bool Found = false;
    int Kind = 0;
    QByteArray Data;
    int Number = 0;
};

}  // namespace

namespace {

// Returns at most one value, because the folded key and folded name together form the primary key.
StoredValue Lookup(SQLite::Database& db, const QString& key, const QString& ident)
{
    SQLite::Statement q(db, "select Kind, Data from RegValues where KeyFolded = ? and NameFolded = ?");
    q.bind(1, Folded(key));
    q.bind(2, Folded(ident));
    StoredValue v;
    if (q.executeStep()) {
        v.Found = true;
        v.Kind = q.getColumn(0).getInt();
        const SQLite::Column data = q.getColumn(1);
        if (v.Kind == kKindInteger)
            v.Number = data.getInt();
        else
            v.Data = QByteArray(static_cast<const char*>(data.getBlob()), data.getBytes());
    }
    return v;
}

// Inserts the key and every key above it, so "A\B\C" adds "A", "A\B" and "A\B\C". This keeps
// ReadSections and SectionExists able to see the intermediate keys. Because of "or ignore", the
// first spelling stored for a path is the one kept.
void EnsureKey(SQLite::Database& db, const QString& key)
{
    const QStringList parts = key.split(QLatin1Char('\\'));
    for (qsizetype i = 1; i <= parts.size(); ++i) {
        const QString path = parts.mid(0, i).join(QLatin1Char('\\'));
        SQLite::Statement insert(db, "insert or ignore into RegKeys (Path, Folded) values (?, ?)");
        insert.bind(1, path.toStdString());
        insert.bind(2, Folded(path));
        insert.exec();
    }
}

// The key rows and the value are written in one transaction, so a failure leaves neither behind.
// On conflict only the kind and data change. The Name column and the rowid keep the first write,
// so ReadSection keeps the name's first spelling and its original position.
void Store(SQLite::Database& db, const QString& key, const QString& ident, int kind,
           const std::function<void(SQLite::Statement&, int)>& bindData)
{
    SQLite::Transaction t(db);
    EnsureKey(db, key);
    SQLite::Statement upsert(db,
                             "insert into RegValues (KeyFolded, Name, NameFolded, Kind, Data) values (?, ?, ?, ?, ?) "
                             "on conflict (KeyFolded, NameFolded) do update set Kind = excluded.Kind, "
                             "Data = excluded.Data");
    upsert.bind(1, Folded(key));
    upsert.bind(2, ident.toStdString());
    upsert.bind(3, Folded(ident));
    upsert.bind(4, kind);
    bindData(upsert, 5);
    upsert.exec();
    t.commit();
}

bool KeyExists(SQLite::Database& db, const QString& key)
{
    SQLite::Statement q(db, "select 1 from RegKeys where Folded = ?");
    q.bind(1, Folded(key));
    return q.executeStep();
}

}  // namespace

// XDG_CONFIG_HOME is honoured only when set to an absolute path. With XDG_CONFIG_HOME set to
// "cfg", the store is "$HOME/.config/zeq/registry.sqlite".
QString TRegistryIniFile::StoreFileName()
{
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (base.isEmpty() || QDir::isRelativePath(base))
        base = QDir::homePath() + QStringLiteral("/.config");
    return base + QStringLiteral("/zeq/registry.sqlite");
}

// Runs work and returns its result, including void. An ERegistryError passes through unchanged,
// another EZeqError keeps its message, and any other std::exception gets the store's file name put
// before its text.
template <class F>
auto TRegistryIniFile::Guarded(F&& work) const
{
    try {
        return work();
    } catch (const ERegistryError&) {
        throw;
    } catch (const EZeqError& e) {
        // Already names the file.
        throw ERegistryError(e.Message());
    } catch (const std::exception& e) {
        throw ERegistryError(QStringLiteral("%1: %2").arg(FFileName, QString::fromUtf8(e.what())));
    }
}

// Fails with ERegistryError if the folder cannot be made private, if the file is not SQLite, or if
// it holds another application's data.
TRegistryIniFile::TRegistryIniFile(const QString& keyPath)
    : FKeyPath(NormalizePath(keyPath)), FFileName(StoreFileName())
{
    Guarded([&] {
        const QString folder = QFileInfo(FFileName).absolutePath();
        if (!MakePrivateFolder(folder))  // one user's own, whatever the umask
            throw ERegistryError(QStringLiteral("%1: cannot create the folder").arg(FFileName));
        FDb = OpenDatabase(FFileName, OpenMode::CreateIfMissing);
        // Throws "file is not a database" for anything that is not SQLite.
        if (FDb->execAndGet("PRAGMA application_id").getInt() != kStoreApplicationId) {
            // The stamp is checked again after the write lock is taken, so two processes opening a
            // new file at once do not both build the schema. A file is adopted only when its stamp
            // is 0 and it has no tables. Otherwise it is refused and left untouched.
            SQLite::Transaction t(*FDb, SQLite::TransactionBehavior::IMMEDIATE);
            const int id = FDb->execAndGet("PRAGMA application_id").getInt();
            const int objects = FDb->execAndGet("select count(*) from sqlite_master").getInt();
            if (id != kStoreApplicationId) {
                if (id != 0 || objects != 0)
                    throw ERegistryError(QStringLiteral("%1: not a settings store").arg(FFileName));
                FDb->exec("PRAGMA application_id = " + std::to_string(kStoreApplicationId));
                for (const char* sql : kSchema)
                    FDb->exec(sql);
            }
            t.commit();
        }
        // Registers the object's own key up front, so SectionExists of an empty section finds it
        // even before any value is written.
        if (!FKeyPath.isEmpty()) {
            SQLite::Transaction t(*FDb);
            EnsureKey(*FDb, FKeyPath);
            t.commit();
        }
    });
}

TRegistryIniFile::~TRegistryIniFile() = default;

// With FKeyPath "Software\Zeq", section " Fonts\" gives "Software\Zeq\Fonts". An empty or
// all-separator section gives FKeyPath itself.
QString TRegistryIniFile::SubKey(const QString& section) const
{
    const QString s = NormalizePath(section);
    if (s.isEmpty())
        return FKeyPath;
    return FKeyPath.isEmpty() ? s : FKeyPath + QLatin1Char('\\') + s;
}


// A value stored with a non-string kind gives the default rather than a converted text.
QString TRegistryIniFile::ReadString(const QString& section, const QString& ident, const QString& defaultValue) const
{
    return Guarded([&] {
        const StoredValue v = Lookup(*FDb, SubKey(section), ident);
        return v.Found && v.Kind == kKindString ? QString::fromUtf8(v.Data) : defaultValue;
    });
}

int TRegistryIniFile::ReadInteger(const QString& section, const QString& ident, int defaultValue) const
{
    return Guarded([&] {
        const StoredValue v = Lookup(*FDb, SubKey(section), ident);
        if (!v.Found)
            return defaultValue;
        if (v.Kind == kKindInteger)
            return v.Number;
        // String values are parsed as trimmed decimal, so " 12 " gives 12 while "0x10" and
        // "twelve" give the default. A binary value also gives the default.
        if (v.Kind == kKindString) {
            bool ok = false;
            const int n = QString::fromUtf8(v.Data).trimmed().toInt(&ok);
            return ok ? n : defaultValue;
        }
        return defaultValue;
    });
}

// WriteBool stores "1" or "0" as a string, and this reads it back through the string branch of
// ReadInteger.
bool TRegistryIniFile::ReadBool(const QString& section, const QString& ident, bool defaultValue) const
{
    return ReadInteger(section, ident, defaultValue ? 1 : 0) != 0;
}

QByteArray TRegistryIniFile::ReadBinaryData(const QString& section, const QString& ident) const
{
    return Guarded([&] {
        const StoredValue v = Lookup(*FDb, SubKey(section), ident);
        return v.Found && v.Kind == kKindBinary ? v.Data : QByteArray();
    });
}

TRegDataType TRegistryIniFile::GetDataType(const QString& section, const QString& ident) const
{
    return Guarded([&] {
        const StoredValue v = Lookup(*FDb, SubKey(section), ident);
        if (!v.Found)
            return TRegDataType::rdUnknown;
        switch (v.Kind) {
        case kKindString: return TRegDataType::rdString;
        case kKindInteger: return TRegDataType::rdInteger;
        case kKindBinary: return TRegDataType::rdBinary;
        default: return TRegDataType::rdUnknown;
        }
    });
}

bool TRegistryIniFile::ValueExists(const QString& section, const QString& ident) const
{
    return Guarded([&] { return Lookup(*FDb, SubKey(section), ident).Found; });
}

bool TRegistryIniFile::SectionExists(const QString& section) const
{
    return Guarded([&] { return KeyExists(*FDb, SubKey(section)); });
}

// Lists only the direct children of the object's key, in stored path order. With FKeyPath
// "Software\Zeq", "Software\Zeq\Fonts" yields "Fonts", but "Software\Zeq\Fonts\Sub" is skipped
// because a backslash remains after the prefix.
QStringList TRegistryIniFile::ReadSections() const
{
    return Guarded([&] {
        QStringList names;
        const QString prefix = FKeyPath.isEmpty() ? QString() : FKeyPath + QLatin1Char('\\');
        SQLite::Statement q(*FDb, "select Path from RegKeys order by Path");
        while (q.executeStep()) {
            const QString path = QString::fromStdString(q.getColumn(0).getString());
            if (path.size() > prefix.size() && path.startsWith(prefix, Qt::CaseInsensitive) &&
                !path.mid(prefix.size()).contains(QLatin1Char('\\')))
                names << path.mid(prefix.size());
        }
        return names;
    });
}

QStringList TRegistryIniFile::ReadSection(const QString& section) const
{
    return Guarded([&] {
        QStringList names;
        // Ordering by rowid gives the names in the order they were first written.
        SQLite::Statement q(*FDb, "select Name from RegValues where KeyFolded = ? order by rowid");
        q.bind(1, Folded(SubKey(section)));
        while (q.executeStep())
            names << QString::fromStdString(q.getColumn(0).getString());
        return names;
    });
}

void TRegistryIniFile::WriteString(const QString& section, const QString& ident, const QString& value)
{
    Guarded([&] {
        const std::string utf8 = value.toStdString();
        Store(*FDb, SubKey(section), ident, kKindString,
              [&](SQLite::Statement& s, int i) { s.bind(i, utf8); });
    });
}

// The kind already stored decides the form. An existing string value stays a string, so 7 is
// written as "7". A missing value, whose Kind is 0, or any other kind is stored as an integer.
void TRegistryIniFile::WriteInteger(const QString& section, const QString& ident, int value)
{
    Guarded([&] {
        if (Lookup(*FDb, SubKey(section), ident).Kind == kKindString) {
            const std::string text = std::to_string(value);
            Store(*FDb, SubKey(section), ident, kKindString, [&](SQLite::Statement& s, int i) { s.bind(i, text); });
        } else {
            Store(*FDb, SubKey(section), ident, kKindInteger, [&](SQLite::Statement& s, int i) { s.bind(i, value); });
        }
    });
}

void TRegistryIniFile::WriteBool(const QString& section, const QString& ident, bool value)
{
    WriteString(section, ident, value ? QStringLiteral("1") : QStringLiteral("0"));
}

void TRegistryIniFile::WriteBinaryData(const QString& section, const QString& ident, const QByteArray& value)
{
    Guarded([&] {
        Store(*FDb, SubKey(section), ident, kKindBinary, [&](SQLite::Statement& s, int i) {
            s.bind(i, value.constData(), static_cast<int>(value.size()));
        });
    });
}

// Only the value row goes, so the section still exists afterwards, even when it holds no values.
void TRegistryIniFile::DeleteKey(const QString& section, const QString& ident)
{
    Guarded([&] {
        SQLite::Statement d(*FDb, "delete from RegValues where KeyFolded = ? and NameFolded = ?");
        d.bind(1, Folded(SubKey(section)));
        d.bind(2, Folded(ident));
        d.exec();
    });
}

// Removes the key together with every key and value below it.
void TRegistryIniFile::EraseSection(const QString& section)
{
    Guarded([&] {
        const QString key = SubKey(section);
        if (key == FKeyPath)
            return;  // the key this object stands on stays
        const std::string folded = Folded(key);
        const std::string below = folded + "\\";
        SQLite::Transaction t(*FDb);
        // The prefix is tested with substr rather than LIKE, so underscores or percent signs in
        // names are not wildcards. The trailing backslash on ?2 keeps "a\b" from taking "a\bc"
        // along with "a\b\c".
        for (const char* sql : {"delete from RegValues where KeyFolded = ?1 or substr(KeyFolded, 1, length(?2)) = ?2",
                                "delete from RegKeys where Folded = ?1 or substr(Folded, 1, length(?2)) = ?2"}) {
            SQLite::Statement d(*FDb, sql);
            d.bind(1, folded);
            d.bind(2, below);
            d.exec();
        }
        t.commit();
    });
}

}  // namespace zeq
