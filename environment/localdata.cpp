/*
 * Keeps program parameters as rows of a Parameters table in Local.sqlite under the given folder,
 * with one row per parameter type, which is the primary key. The constructor opens the file,
 * creating it if missing, and makes the table. Every getter reads the row's text through ReadText
 * and returns the caller's default when no row exists. Every setter writes text through WriteText,
 * replacing any earlier row. Booleans and dates are stored as text and parsed on reading.
 */
#include "environment/localdata.h"

#include "platform/errors.h"
#include "platform/process.h"
#include "platform/sqlite.h"

#include <SQLiteCpp/SQLiteCpp.h>
#include <cmath>

namespace zeq {

namespace {

constexpr const char* kCreateParametersSql =
    "create table if not exists Parameters (ParameterType int NOT NULL, Title text NOT NULL, TextValue text, "
    "NumberValue integer, PRIMARY KEY (ParameterType));";
constexpr const char* kInsertOrReplaceSql =
    "INSERT OR REPLACE INTO parameters VALUES (:ParameterType,:Title,:TextValue,:NumberValue)";
constexpr const char* kSelectSql = "select * from Parameters where ParameterType = :ParameterType";

// The smallest date the date type holds (1 January 0100) stands for "no
// date"; it is stored as 1 January 2000.
constexpr TDateTime kMinDateTime = -657434.0;

// Built once, on first use, and shared by the reader and the writer so both use day/month/year
// whatever the locale.
const TFormatSettings& DayFirstSettings()
{
    static const TFormatSettings settings =
        TFormatSettings::Fixed(QStringLiteral("dd/mm/yyyy"), QLatin1Char('/'), QStringLiteral("hh:nn:ss"),
                               QLatin1Char(':'));
    return settings;
}

}  // namespace

QString LocalDataParameterTitle(TLocalDataParameterTypes aType)
{
    switch (aType) {
    case ldptNone: return QStringLiteral("None");
    case ZEQTest: return QStringLiteral("ZEQTest");
    }
    // A type without a case of its own is titled by its number.
    return QString::number(static_cast<int>(aType));
}

TdmLocalData::TdmLocalData(const QString& aLocalDataPath) : FLocalDataPath(aLocalDataPath)
{
    const QString file = LocalDataFile();
    FDb = OpenDatabase(file, OpenMode::CreateSharedIfMissing);
    // The statement only creates the table when it is missing, so opening an existing file keeps
    // its rows.
    WithDatabaseErrors(file, [&] { FDb->exec(kCreateParametersSql); });
}

TdmLocalData::~TdmLocalData() = default;

QString TdmLocalData::LocalDataFile() const
{
    return JoinPath(FLocalDataPath, QStringLiteral("Local.sqlite"));
}

bool TdmLocalData::ReadText(TLocalDataParameterTypes aType, QString& text) const
{
    bool found = false;
    WithDatabaseErrors(LocalDataFile(), [&] {
        SQLite::Statement select(*FDb, kSelectSql);
        select.bind(":ParameterType", static_cast<int>(aType));
        // The primary key allows at most one row, so one step is enough.
        if (select.executeStep()) {
            found = true;
            text = QString::fromStdString(select.getColumn("TextValue").getString());
        }
    });
    return found;
}

void TdmLocalData::WriteText(TLocalDataParameterTypes aType, const QString& text)
{
    WithDatabaseErrors(LocalDataFile(), [&] {
        SQLite::Statement insert(*FDb, kInsertOrReplaceSql);
        insert.bind(":ParameterType", static_cast<int>(aType));
        insert.bind(":Title", LocalDataParameterTitle(aType).toStdString());
        insert.bind(":TextValue", text.toStdString());
        // Only the text column is used; the number column is always written as 0.
        insert.bind(":NumberValue", 0);
        insert.exec();
    });
}

QString TdmLocalData::GetStringParameter(TLocalDataParameterTypes aLocalDataParameterType,
                                         const QString& aDefault) const
{
    QString text;
    return ReadText(aLocalDataParameterType, text) ? text : aDefault;
}

void TdmLocalData::SetStringParameter(TLocalDataParameterTypes aLocalDataParameterType, const QString& aValue)
{
    WriteText(aLocalDataParameterType, aValue);
}

bool TdmLocalData::GetBooleanParameter(TLocalDataParameterTypes aLocalDataParameterType, bool aDefault) const
{
    QString text;
    if (!ReadText(aLocalDataParameterType, text))
        return aDefault;
    bool isNumber = false;
    // Numbers are tried first: -1, 1 or 0.5 read as true and 0 as false. Then True or False in any
    // case are accepted, and anything else raises.
    const double number = text.trimmed().toDouble(&isNumber);
    if (isNumber)
        return number != 0.0;
    if (text.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0)
        return true;
    if (text.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0)
        return false;
    throw EConvertError(QStringLiteral("%1: '%2' is not a valid boolean value")
                            .arg(LocalDataParameterTitle(aLocalDataParameterType), text));
}

void TdmLocalData::SetBooleanParameter(TLocalDataParameterTypes aLocalDataParameterType, bool aValue)
{
    // Written as -1 or 0, which GetBooleanParameter reads back through its number branch.
    WriteText(aLocalDataParameterType, aValue ? QStringLiteral("-1") : QStringLiteral("0"));
}

TDateTime TdmLocalData::GetDateParameter(TLocalDataParameterTypes aLocalDataParameterType,
                                         TDateTime aDefault) const
{
    QString text;
    if (!ReadText(aLocalDataParameterType, text))
        return aDefault;
    TDateTime value = 0;
    // Dashes become slashes, so a day-month-year text written with either separator parses with
    // the day-first settings; an unparsable text raises.
    if (!TryStrToDate(QString(text).replace(QLatin1Char('-'), QLatin1Char('/')), value, DayFirstSettings()))
        throw EConvertError(QStringLiteral("%1: '%2' is not a valid date")
                                .arg(LocalDataParameterTitle(aLocalDataParameterType), text));
    return value;
}

void TdmLocalData::SetDateParameter(TLocalDataParameterTypes aLocalDataParameterType, TDateTime aValue)
{
    // Truncating catches every time of the no-date day, not only its midnight.
    if (std::trunc(aValue) == kMinDateTime)
        aValue = EncodeDate(2000, 1, 1);
    // Day first whatever the user's settings, since that is how every
    // program of the family reads it back.
    WriteText(aLocalDataParameterType, DateToStr(aValue, DayFirstSettings()));
}

}  // namespace zeq
