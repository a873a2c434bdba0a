#pragma once

#include "databaselocation.h"

#include <QString>
#include <QStringList>

class Database;
struct ServerOptions;

// The database a server test runs on. By default a SQLite file in the test's folder. With
// ZEL_TEST_BACKEND=postgresql (CTest's second run of every server test) it is a fresh database on
// the throw-away PostgreSQL cluster of scripts/pg-test-server.sh, whose maintenance database
// ZEL_TEST_PG names, dropped again with this object. A test that needs PostgreSQL whatever the run
// (two servers on one database) asks for it by name.
class TestDatabase
{
public:
    enum class Backend { FromEnvironment, SQLite, PostgreSQL };

    // `file`: the SQLite file in the test's folder; on PostgreSQL its folder holds the files folder.
    explicit TestDatabase(const QString &file, Backend backend = Backend::FromEnvironment);
    ~TestDatabase();
    TestDatabase(const TestDatabase &) = delete;
    TestDatabase &operator=(const TestDatabase &) = delete;

    static bool onPostgres(Backend backend = Backend::FromEnvironment);
    // Whether the backend can be used; if not, why (the test then reports itself skipped).
    static bool available(QString *why, Backend backend = Backend::FromEnvironment);

    bool isPostgres() const { return m_postgres; }
    // What ServerOptions::databasePath and Database::open take: the file or the URL.
    QString location() const { return m_location; }
    // The PostgreSQL database's parts (host or socket folder, port, name, user).
    DatabaseLocation parts() const;
    // The database of the options, and on PostgreSQL the files folder a SQLite server would keep
    // beside its file, unless the test names one.
    void use(ServerOptions &options) const;
    // The database arguments of the zelserver program: --db, and on PostgreSQL --files.
    QStringList serverArguments() const;

    // "ok", or what is broken: SQLite's integrity and foreign key checks, or on PostgreSQL a check of
    // every index's structure and every foreign key's rows.
    static QString integrity(Database &database);

private:
    bool m_postgres = false;
    QString m_file;
    QString m_location;
    QString m_name;
};

// In initTestCase() of a test that runs on both databases, or one that needs PostgreSQL: skips the
// whole test, saying why, where its database cannot be had.
#define ZEL_REQUIRE_TEST_DATABASE(...)                                                                              \
    do {                                                                                                            \
        QString zelWhy_;                                                                                            \
        if (!TestDatabase::available(&zelWhy_ __VA_OPT__(, ) __VA_ARGS__))                                          \
            QSKIP(qPrintable(zelWhy_));                                                                             \
    } while (false)
