#pragma once
// Small typed values that the programs of the family share on one machine,
// one row per parameter in Local.sqlite. Nothing is cached: every read goes
// to the file, so values written by another program are seen at once.
#include "platform/datetime.h"

#include <QString>
#include <cstdint>
#include <memory>

namespace SQLite {
class Database;
}

namespace zeq {

// Ordinals 1 to 7 belong to other programs of the family and are left alone.
enum TLocalDataParameterTypes : std::uint8_t {
    ldptNone = 0,
    ZEQTest = 8,
};

QString LocalDataParameterTitle(TLocalDataParameterTypes aType);

class TdmLocalData {
public:
    // Opens (creating when missing) Local.sqlite in the folder, which must
    // exist; raises EDatabaseError naming the file.
    explicit TdmLocalData(const QString& aLocalDataPath);
    ~TdmLocalData();
    TdmLocalData(const TdmLocalData&) = delete;
    TdmLocalData& operator=(const TdmLocalData&) = delete;

    QString LocalDataFile() const;

    QString GetStringParameter(TLocalDataParameterTypes aLocalDataParameterType, const QString& aDefault) const;
    void SetStringParameter(TLocalDataParameterTypes aLocalDataParameterType, const QString& aValue);
    // "-1" / "0"; reads numbers (non-zero is true) and "True"/"False" in any
    // case; other texts raise EConvertError naming the parameter.
    bool GetBooleanParameter(TLocalDataParameterTypes aLocalDataParameterType, bool aDefault) const;
    void SetBooleanParameter(TLocalDataParameterTypes aLocalDataParameterType, bool aValue);
    // Stored as dd/mm/yyyy; read back day first with "/" or "-" between the
    // parts.
    TDateTime GetDateParameter(TLocalDataParameterTypes aLocalDataParameterType, TDateTime aDefault) const;
    void SetDateParameter(TLocalDataParameterTypes aLocalDataParameterType, TDateTime aValue);

private:
    bool ReadText(TLocalDataParameterTypes aType, QString& text) const;
    void WriteText(TLocalDataParameterTypes aType, const QString& text);

    QString FLocalDataPath;
    std::unique_ptr<SQLite::Database> FDb;
};

}  // namespace zeq
