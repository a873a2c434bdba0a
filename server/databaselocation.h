#pragma once

#include <QString>

#include <optional>

// Where the department's data lives: a SQLite file (a path), or a PostgreSQL database named by a URL
//
//     postgresql://USER@HOST:PORT/DBNAME?KEY=VALUE&...
//
// HOST may be a name, an address, or a folder of the server's unix socket written with %2F for its
// slashes (postgresql://zel@%2Fvar%2Frun%2Fpostgresql/zel); PORT defaults to 5432; the KEY=VALUE
// pairs are libpq connection parameters (sslmode=require, connect_timeout=10, ...). A password is
// never part of it: a command line is seen by every user of the machine, so it comes from the
// environment (ZEL_PG_PASSWORD, or libpq's own PGPASSWORD and ~/.pgpass).
struct DatabaseLocation
{
    enum class Kind { SQLite, PostgreSQL };

    Kind kind = Kind::SQLite;
    QString file;            // SQLite
    QString host;            // PostgreSQL from here on
    int port = -1;           // -1: libpq's default
    // Several hosts (a primary and its standbys, separated by commas in `host`): their ports in the
    // same order, an empty entry for the default; empty where no host names a port.
    QString portList;
    QString databaseName;
    QString user;
    QString connectOptions;  // libpq "key=value" pairs, separated by ";" as Qt's QPSQL driver takes them

    // A URL of scheme postgresql:// (or postgres://) names a PostgreSQL database, anything else a
    // SQLite file. Nothing, and `error` says why, for a URL that cannot be used (one with a password
    // above all).
    static std::optional<DatabaseLocation> parse(const QString &text, QString *error);
    static bool isPostgresUrl(const QString &text);
    // How messages name it: the file, or the database with its server.
    QString displayName() const;
    // Where report texts and dictations are kept when no folder is given: beside a SQLite file, in
    // a folder named after it. Empty for PostgreSQL, whose servers must be told the folder they share.
    QString defaultFilesDirectory() const;

    // The environment variable a PostgreSQL password is read from (before libpq's own PGPASSWORD).
    static constexpr const char *kPasswordVariable = "ZEL_PG_PASSWORD";
};
