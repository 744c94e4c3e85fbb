#pragma once
// The ClickHouse table that zeqlog ship fills: one row per event, keyed by
// machine, file, file identity and rowid, so that a batch sent twice collapses.
#include <QString>

namespace zeq {

// Names ship puts into SQL unquoted: letters, digits and '_', not starting with a digit.
bool IsPlainClickHouseName(const QString& name);

QString CreateDatabaseSql(const QString& database);
QString CreateTableSql(const QString& database, const QString& table);
// Both statements, each ending in ";", and the cluster set-up in a comment.
QString ShipSchemaText(const QString& database, const QString& table);

}  // namespace zeq
