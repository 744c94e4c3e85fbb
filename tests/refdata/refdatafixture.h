#pragma once
// Helpers for the reference-table tests: data files written into a temporary
// folder that the tables are pointed at.
#include "refdata/datafile.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <cstdint>
#include <memory>
#include <vector>

namespace zeq::test {

class TDataFolder {
public:
    TDataFolder() : FScope(FDir.path()) {}

    QString Path() const { return FDir.path(); }

    void Write(const QString& aName, const QByteArray& aBytes) const
    {
        QFile file(FDir.filePath(aName));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << qPrintable(aName);
        ASSERT_EQ(file.write(aBytes), aBytes.size());
    }
    void Remove(const QString& aName) const { QFile::remove(FDir.filePath(aName)); }

private:
    QTemporaryDir FDir;
    TScopedReferenceDataDirectory FScope;
};

// The codes of a list of table entries, in list order, for comparing lists
// in one assertion.
template <class TList, class TEntry>
std::vector<std::int32_t> Codes(const TList& aList, std::int32_t (TEntry::*aCode)() const)
{
    std::vector<std::int32_t> codes;
    for (const TEntry* entry : aList)
        codes.push_back((entry->*aCode)());
    return codes;
}

}  // namespace zeq::test
