#pragma once
// The line format shared by the heating-system and control data files:
// one record per line, "|" between fields, "//" comments and blank lines
// skipped. Kept free of anything but Qt Core so the fuzz target stays small.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>

namespace zeq {

// Where the data files are looked for: the program's data folder, unless a test
// (or a private deployment) points elsewhere. An empty folder restores the default.
QString ReferenceDataDirectory();
void SetReferenceDataDirectory(const QString& aFolder);

class TScopedReferenceDataDirectory {
public:
    explicit TScopedReferenceDataDirectory(const QString& aFolder);
    ~TScopedReferenceDataDirectory();
    TScopedReferenceDataDirectory(const TScopedReferenceDataDirectory&) = delete;
    TScopedReferenceDataDirectory& operator=(const TScopedReferenceDataDirectory&) = delete;

private:
    QString FPrevious;
};

// Bytes to text: a UTF-8, UTF-16 LE or UTF-16 BE byte-order mark selects
// that encoding (and is dropped); anything else is taken as UTF-8, with
// malformed sequences becoming U+FFFD.
QString DecodeDataFileText(const QByteArray& aBytes);

// Lines split at CR LF, CR or LF; a line break at the very end adds no line.
QStringList SplitDataFileLines(const QString& aText);

// Reads aFileName from ReferenceDataDirectory() and returns its lines.
// Raises EInOutError naming the file and the folder when it cannot be read.
QStringList ReadDataFileLines(const QString& aFileName);

// The lines that carry records: not a comment ("//" as the first two
// characters) and not empty once blanks and control characters are trimmed.
bool IsDataRecordLine(const QString& aLine);

// Trims characters up to and including the blank from both ends.
QString TrimControlAndBlanks(const QString& aText);

// Takes fields off the front of one line. Once the line is used up every
// further field is empty.
class TDataFieldReader {
public:
    explicit TDataFieldReader(const QString& aLine) : FRest(aLine) {}

    QString NextText();
    // Only the first 20 characters count; they must read as a signed decimal
    // 32-bit integer, else (an empty field included) the result is 0.
    std::int32_t NextInteger();

private:
    QString FRest;
    bool FUsedUp = false;
};

std::int32_t DataFieldToInteger(const QString& aField);

// The two record layouts, as read from a line.
struct THeatingSystemRecord {
    std::uint8_t HeatingSystemGroup = 0;  // lowest 8 bits of the field
    std::int32_t SubGroupCode = 0;
    std::int32_t SortOrder = 0;
    QString SystemName;  // trimmed
    std::uint8_t FuelGroup = 0;  // lowest 8 bits of the field
    std::int32_t XMLSystemCode = 0;
};
THeatingSystemRecord ParseHeatingSystemLine(const QString& aLine);

struct TControlRecord {
    std::uint8_t ControlGroup = 0;  // lowest 8 bits of the field
    std::int32_t OrderCode = 0;
    bool HasDelayedStartThermostat = false;
    QString ControlsName;  // untrimmed
    std::int32_t ControlCode = 0;
    QString ControlsNameForEPC;  // the control name when the file gives none
    std::int32_t XMLSystemCode = 0;
};
TControlRecord ParseControlLine(const QString& aLine);

}  // namespace zeq
