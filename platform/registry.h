#pragma once
// Per-user settings store in place of the registry under HKEY_CURRENT_USER:
// keys in a tree ("Software\Quarn\Product"), each with named values of three
// kinds. Key and value names compare without regard to case. The store is
// one SQLite file under $XDG_CONFIG_HOME (default ~/.config); every write is
// one transaction, so a crash never leaves half a change, and other
// processes see a write as soon as it is made (nothing is cached).
//
// TRegistryIniFile reads and writes it the way an INI file is: "sections"
// are subkeys of the key it was opened on. Failures of the store (a damaged
// file, a file that is not a store, a write that fails) raise ERegistryError
// naming the file; a missing value, or one of another kind, gives the default.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <memory>

namespace SQLite {
class Database;
}

namespace zeq {

enum class TRegDataType { rdUnknown, rdString, rdInteger, rdBinary };

class TRegistryIniFile {
public:
    // Opens the store and creates the key (and its parents) when missing.
    explicit TRegistryIniFile(const QString& keyPath);
    ~TRegistryIniFile();
    TRegistryIniFile(const TRegistryIniFile&) = delete;
    TRegistryIniFile& operator=(const TRegistryIniFile&) = delete;

    // $XDG_CONFIG_HOME/zeq/registry.sqlite
    static QString StoreFileName();
    const QString& KeyPath() const { return FKeyPath; }

    // An empty section means the key itself.
    QString ReadString(const QString& section, const QString& ident, const QString& defaultValue) const;
    // A number value, or a string holding a decimal number.
    int ReadInteger(const QString& section, const QString& ident, int defaultValue) const;
    bool ReadBool(const QString& section, const QString& ident, bool defaultValue) const;
    QByteArray ReadBinaryData(const QString& section, const QString& ident) const;
    TRegDataType GetDataType(const QString& section, const QString& ident) const;
    bool ValueExists(const QString& section, const QString& ident) const;
    bool SectionExists(const QString& section) const;
    QStringList ReadSections() const;                       // names of the subkeys
    QStringList ReadSection(const QString& section) const;  // names of its values

    void WriteString(const QString& section, const QString& ident, const QString& value);
    // A number value, or decimal text when a string value of that name exists.
    void WriteInteger(const QString& section, const QString& ident, int value);
    void WriteBool(const QString& section, const QString& ident, bool value);  // string "1" or "0"
    void WriteBinaryData(const QString& section, const QString& ident, const QByteArray& value);
    void DeleteKey(const QString& section, const QString& ident);  // the value
    void EraseSection(const QString& section);                     // the subkey and all below it

private:
    QString SubKey(const QString& section) const;
    template <class F>
    auto Guarded(F&& work) const;

    QString FKeyPath;
    QString FFileName;
    std::unique_ptr<SQLite::Database> FDb;
};

}  // namespace zeq
