#include "tools/zeqlog/shipschema.h"

#include "logstore/eventlogtype.h"
#include "tools/zeqlog/eventrecords.h"

#include <QRegularExpression>

namespace zeq {

namespace {

// Every ordinal a file can hold (the low byte of its EventType), named as
// export names it, so that `type = 'error'` reads as it does in an export.
QString TypeEnum()
{
    QString text = QStringLiteral("Enum16(");
    for (int ordinal = 0; ordinal <= 255; ++ordinal) {
        if (ordinal > 0)
            text += ordinal % 16 == 0 ? QStringLiteral(",\n        ") : QStringLiteral(", ");
        text += QStringLiteral("'%1' = %2")
                    .arg(QString::fromStdString(EventTypeName(static_cast<TZEQ_EventLogType>(ordinal))))
                    .arg(ordinal);
    }
    return text + QLatin1Char(')');
}

}  // namespace

bool IsPlainClickHouseName(const QString& name)
{
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]{0,63}$"));
    return plain.match(name).hasMatch();
}

QString CreateDatabaseSql(const QString& database)
{
    return QStringLiteral("CREATE DATABASE IF NOT EXISTS %1").arg(database);
}

QString CreateTableSql(const QString& database, const QString& table)
{
    // time: the writing machine's wall clock as the log holds it; the zone is
    // fixed so that no server or client shifts it into its own.
    return QStringLiteral(
               "CREATE TABLE IF NOT EXISTS %1.%2\n"
               "(\n"
               "    time DateTime('UTC'),\n"
               "    type %3,\n"
               "    title String,\n"
               "    detail String,\n"
               "    session String,\n"
               "    program String,\n"
               "    file String,\n"
               "    file_id UInt64,\n"
               "    machine String,\n"
               "    hostname String,\n"
               "    version String,\n"
               "    rowid UInt64\n"
               ")\n"
               "ENGINE = ReplacingMergeTree()\n"
               "PARTITION BY toYYYYMM(time)\n"
               "ORDER BY (machine, file, file_id, rowid)")
        .arg(database, table, TypeEnum());
}

QString ShipSchemaText(const QString& database, const QString& table)
{
    return QStringLiteral(
               "-- zeqlog ship: one row per event. A row sent twice has the same key and\n"
               "-- collapses when parts merge; ask with FINAL to see it collapsed at once.\n"
               "-- file_id tells apart two files that had the same name (a file replaced).\n"
               "%1;\n"
               "\n"
               "%2;\n"
               "\n"
               "-- On a cluster: create the database and the table above on every shard\n"
               "-- (add ON CLUSTER name after their names), then the table that spans them,\n"
               "-- sharded by machine so that the rows of one file stay on one shard and\n"
               "-- their duplicates still collapse:\n"
               "--\n"
               "--   CREATE TABLE IF NOT EXISTS %3.%4_all ON CLUSTER name AS %3.%4\n"
               "--   ENGINE = Distributed(name, %3, %4, cityHash64(machine));\n"
               "--\n"
               "-- and ship to it: zeqlog ship --table %4_all ...\n")
        .arg(CreateDatabaseSql(database), CreateTableSql(database, table), database, table);
}

}  // namespace zeq
