#pragma once

#include <QString>

class Database;

// The department's tables. A fresh database gets them all; one of an older version is brought up to
// the current one step by step; one written by a newer server is refused. The version lives in
// SQLite's user_version, or in PostgreSQL's table tblSchemaVersion (SqlDialect::writeVersion).
namespace Schema {

int currentVersion();
bool upgrade(Database &database, QString *error);

} // namespace Schema
