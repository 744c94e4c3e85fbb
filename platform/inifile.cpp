#include "platform/inifile.h"

#include "platform/errors.h"

#include "platform/sharedfiles.h"

#include <chrono>
#include <functional>
#include <optional>
#include <vector>

namespace zeq {

namespace {

// One line of the file as stored, and what it means.
struct Line {
    QByteArray Raw;     // without its line ending
    QByteArray Ending;  // "\n", "\r\n" or empty for a last line without one
    enum Kind { Other, Section, Key } Type = Other;
    QString Name;       // section or key name, case-folded
    QByteArray Value;   // key value, trimmed and unquoted
};

QString Fold(const QString& name)
{
    return name.trimmed().toCaseFolded();
}

QByteArray Unquote(QByteArray value)
{
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        return value.mid(1, value.size() - 2);
    return value;
}

Line ParseLine(QByteArray raw, QByteArray ending)
{
    Line line;
    line.Raw = std::move(raw);
    line.Ending = std::move(ending);
    const QByteArray text = line.Raw.trimmed();
    if (text.startsWith('[')) {
        const qsizetype close = text.indexOf(']');
        line.Type = Line::Section;
        line.Name = Fold(QString::fromUtf8(text.mid(1, close < 0 ? -1 : close - 1)));
    } else if (!text.startsWith(';')) {
        const qsizetype eq = text.indexOf('=');
        if (eq > 0) {
            line.Type = Line::Key;
            line.Name = Fold(QString::fromUtf8(text.left(eq)));
            line.Value = Unquote(text.mid(eq + 1).trimmed());
        }
    }
    return line;
}

struct Document {
    QByteArray Bom;
    std::vector<Line> Lines;

    static Document Parse(QByteArray data)
    {
        Document doc;
        if (data.startsWith("\xEF\xBB\xBF")) {
            doc.Bom = data.left(3);
            data.remove(0, 3);
        }
        qsizetype pos = 0;
        while (pos < data.size()) {
            qsizetype nl = data.indexOf('\n', pos);
            QByteArray ending;
            qsizetype end = nl;
            if (nl < 0) {
                end = data.size();
            } else if (nl > pos && data.at(nl - 1) == '\r') {
                end = nl - 1;
                ending = "\r\n";
            } else {
                ending = "\n";
            }
            doc.Lines.push_back(ParseLine(data.mid(pos, end - pos), ending));
            pos = nl < 0 ? data.size() : nl + 1;
        }
        return doc;
    }

    QByteArray Serialize() const
    {
        QByteArray out = Bom;
        for (const Line& l : Lines)
            out += l.Raw + l.Ending;
        return out;
    }

    QByteArray NewLineEnding() const
    {
        for (const Line& l : Lines)
            if (!l.Ending.isEmpty())
                return l.Ending;
        return "\n";
    }

    // Index of the first section header with that name.
    std::optional<size_t> FindSection(const QString& folded) const
    {
        for (size_t i = 0; i < Lines.size(); ++i)
            if (Lines[i].Type == Line::Section && Lines[i].Name == folded)
                return i;
        return std::nullopt;
    }

    // One past the section's last line (the next header or the end).
    size_t SectionEnd(size_t header) const
    {
        size_t i = header + 1;
        while (i < Lines.size() && Lines[i].Type != Line::Section)
            ++i;
        return i;
    }

    std::optional<size_t> FindKey(const QString& section, const QString& ident) const
    {
        const auto header = FindSection(Fold(section));
        if (!header)
            return std::nullopt;
        const QString key = Fold(ident);
        for (size_t i = *header + 1, end = SectionEnd(*header); i < end; ++i)
            if (Lines[i].Type == Line::Key && Lines[i].Name == key)
                return i;
        return std::nullopt;
    }
};

// Far above any settings file of ours; a larger one is not read.
constexpr qint64 kMaxIniFileBytes = 4 * 1024 * 1024;
// Writers hold the lock for one read and one write of a small file.
constexpr std::chrono::milliseconds kIniLockTimeout{10000};

Document Load(const QString& fileName)
{
    TSharedFile file(fileName, TSharedFile::ReadOnly);
    if (!file.IsOpen())
        return {};
    // A writer that does not let go in time: read what is there.
    (void)file.Lock(false, kIniLockTimeout);
    QByteArray data;
    if (!file.ReadAll(kMaxIniFileBytes, data))
        throw EIniFileError(QStringLiteral("%1: %2").arg(fileName, file.ErrorString()));
    return Document::Parse(std::move(data));
}

// Reads, changes and writes the file under one exclusive lock, so that two
// programs writing different keys at once both keep theirs. `change` returns
// false when there is nothing to write. The file is rewritten in place:
// these files live in folders shared by every user, where a rename over
// another user's file is refused; a crash in the middle of the write can
// leave a mixed file, the price of letting every user write it.
void Modify(const QString& fileName, bool create, const std::function<bool(Document&)>& change)
{
    TSharedFile file(fileName, create ? TSharedFile::ReadWriteCreate : TSharedFile::ReadWrite);
    if (!create && file.Missing())
        return;
    QByteArray data;
    if (!file.IsOpen() || !file.Lock(true, kIniLockTimeout) || !file.ReadAll(kMaxIniFileBytes, data))
        throw EIniFileError(QStringLiteral("%1: %2").arg(fileName, file.ErrorString()));
    Document doc = Document::Parse(std::move(data));
    if (!change(doc))
        return;
    if (!file.Replace(doc.Serialize(), true))
        throw EIniFileError(QStringLiteral("%1: %2").arg(fileName, file.ErrorString()));
}

void CheckName(const QString& fileName, const QString& what, const QString& name, bool isKey)
{
    const bool bad = name.trimmed().isEmpty() || name.contains(QLatin1Char('\n')) ||
                     name.contains(QLatin1Char('\r')) || (isKey && name.contains(QLatin1Char('='))) ||
                     (!isKey && name.contains(QLatin1Char(']')));
    if (bad)
        throw EIniFileError(QStringLiteral("%1: invalid %2 name \"%3\"").arg(fileName, what, name));
}

}  // namespace

bool TryParseIniInteger(const QString& text, int& result)
{
    const QString t = text.trimmed();
    bool ok = false;
    int value = 0;
    if (t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive) && t.size() > 2 && t.at(2) != QLatin1Char('-') &&
        t.at(2) != QLatin1Char('+')) {
        // Hexadecimal covers the full 32 bits, as a bit pattern.
        const uint u = t.mid(2).toUInt(&ok, 16);
        value = static_cast<int>(u);
    } else {
        value = t.toInt(&ok, 10);
    }
    if (ok)
        result = value;
    return ok;
}

TIniFile::TIniFile(const QString& fileName) : FFileName(fileName) {}

QString TIniFile::ReadString(const QString& section, const QString& ident, const QString& defaultValue) const
{
    const Document doc = Load(FFileName);
    const auto i = doc.FindKey(section, ident);
    return i ? QString::fromUtf8(doc.Lines[*i].Value) : defaultValue;
}

int TIniFile::ReadInteger(const QString& section, const QString& ident, int defaultValue) const
{
    int value = defaultValue;
    if (!TryParseIniInteger(ReadString(section, ident, QString()), value))
        return defaultValue;
    return value;
}

bool TIniFile::ReadBool(const QString& section, const QString& ident, bool defaultValue) const
{
    return ReadInteger(section, ident, defaultValue ? 1 : 0) != 0;
}

bool TIniFile::SectionExists(const QString& section) const
{
    return Load(FFileName).FindSection(Fold(section)).has_value();
}

bool TIniFile::ValueExists(const QString& section, const QString& ident) const
{
    return Load(FFileName).FindKey(section, ident).has_value();
}

QStringList TIniFile::ReadSections() const
{
    QStringList names;
    QStringList folded;
    for (const Line& l : Load(FFileName).Lines) {
        if (l.Type == Line::Section && !folded.contains(l.Name)) {
            folded << l.Name;
            const QByteArray t = l.Raw.trimmed();
            const qsizetype close = t.indexOf(']');
            names << QString::fromUtf8(t.mid(1, close < 0 ? -1 : close - 1)).trimmed();
        }
    }
    return names;
}

QStringList TIniFile::ReadSection(const QString& section) const
{
    const Document doc = Load(FFileName);
    QStringList keys;
    QStringList folded;
    const auto header = doc.FindSection(Fold(section));
    if (!header)
        return keys;
    for (size_t i = *header + 1, end = doc.SectionEnd(*header); i < end; ++i) {
        const Line& l = doc.Lines[i];
        if (l.Type == Line::Key && !folded.contains(l.Name)) {
            folded << l.Name;
            const QByteArray t = l.Raw.trimmed();
            keys << QString::fromUtf8(t.left(t.indexOf('='))).trimmed();
        }
    }
    return keys;
}

void TIniFile::WriteString(const QString& section, const QString& ident, const QString& value)
{
    CheckName(FFileName, QStringLiteral("section"), section, false);
    CheckName(FFileName, QStringLiteral("key"), ident, true);
    if (value.contains(QLatin1Char('\n')) || value.contains(QLatin1Char('\r')))
        throw EIniFileError(QStringLiteral("%1: the value of %2 holds a line break").arg(FFileName, ident));

    Modify(FFileName, true, [&](Document& doc) {
        const QByteArray nl = doc.NewLineEnding();
        if (const auto i = doc.FindKey(section, ident)) {
            // Keep the key as the file spells it.
            Line& l = doc.Lines[*i];
            const QByteArray key = l.Raw.left(l.Raw.indexOf('=')).trimmed();
            l = ParseLine(key + '=' + value.toUtf8(), l.Ending);
        } else {
            Line entry = ParseLine(ident.trimmed().toUtf8() + '=' + value.toUtf8(), nl);
            // New lines go after the section's last non-blank line, or at the
            // end with a new section.
            const auto header = doc.FindSection(Fold(section));
            size_t at = doc.Lines.size();
            if (header) {
                at = doc.SectionEnd(*header);
                while (at > *header + 1 && doc.Lines[at - 1].Raw.trimmed().isEmpty())
                    --at;
            }
            if (at == doc.Lines.size() && !doc.Lines.empty() && doc.Lines.back().Ending.isEmpty())
                doc.Lines.back().Ending = nl;  // the last line had none
            if (!header) {
                doc.Lines.push_back(ParseLine('[' + section.trimmed().toUtf8() + ']', nl));
                at = doc.Lines.size();
            }
            doc.Lines.insert(doc.Lines.begin() + static_cast<std::ptrdiff_t>(at), entry);
        }
        return true;
    });
}

void TIniFile::WriteInteger(const QString& section, const QString& ident, int value)
{
    WriteString(section, ident, QString::number(value));
}

void TIniFile::WriteBool(const QString& section, const QString& ident, bool value)
{
    WriteString(section, ident, value ? QStringLiteral("1") : QStringLiteral("0"));
}

void TIniFile::DeleteKey(const QString& section, const QString& ident)
{
    Modify(FFileName, false, [&](Document& doc) {
        const auto i = doc.FindKey(section, ident);
        if (!i)
            return false;
        doc.Lines.erase(doc.Lines.begin() + static_cast<std::ptrdiff_t>(*i));
        return true;
    });
}

void TIniFile::EraseSection(const QString& section)
{
    Modify(FFileName, false, [&](Document& doc) {
        const auto header = doc.FindSection(Fold(section));
        if (!header)
            return false;
        doc.Lines.erase(doc.Lines.begin() + static_cast<std::ptrdiff_t>(*header),
                        doc.Lines.begin() + static_cast<std::ptrdiff_t>(doc.SectionEnd(*header)));
        return true;
    });
}

}  // namespace zeq
