/*
 * Derives a program's name from its log file's name, and interns names in one process-wide table
 * under a mutex. Each name gets a 16-bit number that sessions store instead of the text.
 */
#include "app/model/programnames.h"

#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QStringList>
#include <mutex>

namespace zeq {

QString ProgramOfLogFile(const QString& fileName)
{
    // completeBaseName drops only the last extension; a trailing '_' and six digits then go,
    // unless they are the whole name. So "Tool.x_123456.zeqlog" becomes "Tool.x", and
    // "_123456.log" stays "_123456".
    static const QRegularExpression month(QStringLiteral("_\\d{6}$"));
    QString base = QFileInfo(fileName).completeBaseName();
    const QRegularExpressionMatch match = month.match(base);
    if (match.hasMatch() && match.capturedStart() > 0)
        base.truncate(match.capturedStart());
    return base;
}

namespace {

struct ProgramTable {
    std::mutex Lock;
    // Index 0 holds the empty name, so new ids start at 1 and ProgramName(0) is empty.
    QStringList Names{QString()};
    QHash<QString, std::uint16_t> Ids;
};

ProgramTable& Table()
{
    static ProgramTable table;
    return table;
}

}  // namespace

std::uint16_t ProgramId(const QString& program)
{
    if (program.isEmpty())
        return 0;
    ProgramTable& table = Table();
    const std::lock_guard guard(table.Lock);
    if (const auto it = table.Ids.constFind(program); it != table.Ids.cend())
        return *it;
    // Ids run from 1 to 65535; once Names has 65536 entries, every new name gets 0.
    if (table.Names.size() > 0xFFFF)
        return 0;
    const auto id = static_cast<std::uint16_t>(table.Names.size());
    table.Names << program;
    table.Ids.insert(program, id);
    return id;
}

QString ProgramName(std::uint16_t id)
{
    ProgramTable& table = Table();
    const std::lock_guard guard(table.Lock);
    return id < table.Names.size() ? table.Names.at(id) : QString();
}

}  // namespace zeq
