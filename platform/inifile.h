#pragma once
// INI files with the semantics of private profile files: sections and keys
// compare without regard to case, the first of duplicate sections or keys is
// the one read and written, every call reads the file anew, and a write
// changes only the line it concerns (other lines stay byte for byte, even
// when they are not valid text). Texts are UTF-8. The files are shared by the
// users of the machine: a write locks the file, rewrites it in place and
// creates a missing one open to every user; a file larger than a few MiB is
// refused with an error naming the limit.
#include <QString>
#include <QStringList>

namespace zeq {

class TIniFile {
public:
    explicit TIniFile(const QString& fileName);
    const QString& FileName() const { return FFileName; }

    // A missing or unreadable file, section or key gives the default.
    QString ReadString(const QString& section, const QString& ident, const QString& defaultValue) const;
    // Decimal, or hexadecimal with "0x"; other texts give the default.
    int ReadInteger(const QString& section, const QString& ident, int defaultValue) const;
    // An integer; non-zero is true.
    bool ReadBool(const QString& section, const QString& ident, bool defaultValue) const;
    bool SectionExists(const QString& section) const;
    bool ValueExists(const QString& section, const QString& ident) const;
    QStringList ReadSections() const;
    QStringList ReadSection(const QString& section) const;  // its keys

    // Create the file and section when missing; raise EIniFileError naming
    // the file when it cannot be written (the folder is not created). Deleting
    // from a missing file does nothing.
    void WriteString(const QString& section, const QString& ident, const QString& value);
    void WriteInteger(const QString& section, const QString& ident, int value);
    void WriteBool(const QString& section, const QString& ident, bool value);  // "1" or "0"
    void DeleteKey(const QString& section, const QString& ident);
    void EraseSection(const QString& section);

private:
    QString FFileName;
};

// Decimal or "0x" hexadecimal, surrounding blanks allowed; false otherwise.
bool TryParseIniInteger(const QString& text, int& result);

}  // namespace zeq
