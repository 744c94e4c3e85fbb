// Any bytes as a data file: decoding and reading the records must neither
// crash nor read outside a line, and what they give keeps its invariants.
#include "refdata/datafile.h"

#include <QByteArray>
#include <cstddef>
#include <cstdint>

using namespace zeq;

namespace {
void Check(bool aCondition)
{
    if (!aCondition)
        __builtin_trap();
}

bool IsTrimmed(const QString& aText)
{
    return aText.isEmpty() || (aText.front().unicode() > u' ' && aText.back().unicode() > u' ');
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* aData, std::size_t aSize)
{
    const QByteArray bytes(reinterpret_cast<const char*>(aData), static_cast<qsizetype>(aSize));
    const QStringList lines = SplitDataFileLines(DecodeDataFileText(bytes));
    for (const QString& line : lines) {
        Check(!line.contains(QLatin1Char('\r')) && !line.contains(QLatin1Char('\n')));
        if (!IsDataRecordLine(line))
            continue;

        const THeatingSystemRecord system = ParseHeatingSystemLine(line);
        Check(IsTrimmed(system.SystemName));
        Check(!system.SystemName.contains(QLatin1Char('|')));
        Check(system.SystemName.size() <= line.size());

        const TControlRecord control = ParseControlLine(line);
        Check(!control.ControlsName.contains(QLatin1Char('|')));
        Check(!control.ControlsNameForEPC.isEmpty() || control.ControlsName.isEmpty());

        // The first field read as an integer: zero unless its first 20
        // characters are a decimal number.
        TDataFieldReader fields(line);
        const QString first = fields.NextText();
        const std::int32_t value = DataFieldToInteger(first);
        if (value != 0) {
            bool ok = false;
            Check(first.left(20).trimmed().toInt(&ok) == value && ok);
        }
    }
    return 0;
}
