/*
 * Gives each server test its database: a SQLite file path by default, or on the PostgreSQL run a
 * freshly created database on the test cluster, which the constructor creates and the destructor
 * drops through short-lived maintenance connections. The cluster URL comes from ZEL_TEST_PG and is
 * parsed by DatabaseLocation, and available() probes the cluster once per program. use() and
 * serverArguments() hand the chosen location, and on PostgreSQL a files folder, to in-process or
 * external servers. integrity() checks a database's consistency afterwards on either backend.
 */
#include "testdatabase.h"

#include "database.h"
#include "serveroptions.h"

#include <QAtomicInt>
#include <QCoreApplication>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <functional>

using namespace Qt::StringLiterals;

namespace {

// Both maintenance connection names and database names draw from this counter, so each is distinct
// within one process. Relaxed ordering is enough because only the uniqueness of the returned
// values matters.
QAtomicInt counter;

QString clusterUrl()
{
    return qEnvironmentVariable("ZEL_TEST_PG");
}

// Runs statements on the cluster's maintenance database; false with the driver's text on failure.
bool maintain(const QStringList &statements, QString *error)
{
    // Each call registers its own uniquely named connection, so calls made from different places
    // never share a QSqlDatabase handle.
    const QString connection = u"zel-test-maintenance-"_s + QString::number(counter.fetchAndAddRelaxed(1));
    bool ok = true;
    {
        QString why;
        const auto parts = DatabaseLocation::parse(clusterUrl(), &why);
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QPSQL"_s, connection);
        if (parts) {
            db.setHostName(parts->host);
            if (parts->port > 0)
                db.setPort(parts->port);
            db.setDatabaseName(parts->databaseName);
            db.setUserName(parts->user);
            db.setConnectOptions(u"connect_timeout=10"_s);
        }
        // When the URL does not parse, the driver is never opened and the parser's reason is
        // reported; otherwise the driver's open error is reported.
        if (!parts || !db.open()) {
            if (error)
                *error = parts ? db.lastError().text() : why;
            ok = false;
        }
        // Statements run in order and stop at the first failure, so error then holds the failing
        // statement's message.
        for (const QString &statement : statements) {
            if (!ok)
                break;
            QSqlQuery query(db);
            if (!query.exec(statement)) {
                if (error)
                    *error = query.lastError().text();
                ok = false;
            }
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(connection);
    return ok;
}

} // namespace

bool TestDatabase::onPostgres(Backend backend)
{
    // An explicit backend wins. Only FromEnvironment reads ZEL_TEST_BACKEND, compared
    // case-insensitively, so "PostgreSQL" counts too.
    if (backend != Backend::FromEnvironment)
        return backend == Backend::PostgreSQL;
    return qEnvironmentVariable("ZEL_TEST_BACKEND").compare(u"postgresql"_s, Qt::CaseInsensitive) == 0;
}

bool TestDatabase::available(QString *why, Backend backend)
{
    // SQLite needs nothing external, so it is always reported usable.
    if (!onPostgres(backend))
        return true;
    if (clusterUrl().isEmpty()) {
        *why = u"PostgreSQL is not available: ZEL_TEST_PG names no test cluster (scripts/test.sh starts one"
               u" with scripts/pg-test-server.sh where PostgreSQL is installed)"_s;
        return false;
    }
    if (!QSqlDatabase::isDriverAvailable(u"QPSQL"_s)) {
        *why = u"PostgreSQL is not available: Qt's QPSQL driver (libqt6sql6-psql) is not installed"_s;
        return false;
    }
    // Asked once per test program: the cluster either answers or it does not.
    static const QString failure = [] {
        QString error;
        return maintain({u"SELECT 1"_s}, &error) ? QString() : error;
    }();
    // failure is empty exactly when SELECT 1 succeeded.
    if (!failure.isEmpty()) {
        *why = u"PostgreSQL is not available: the test cluster does not answer: "_s + failure;
        return false;
    }
    return true;
}

TestDatabase::TestDatabase(const QString &file, Backend backend)
    : m_postgres(onPostgres(backend))
    , m_file(file)
    , m_location(file)
{
    // On SQLite the location is just the file, and nothing is created.
    if (!m_postgres)
        return;
    // The name joins the process id and the counter: pid 4242 with counter 7 gives zeltest_4242_7.
    // Parallel test programs on one cluster and several objects in one program therefore pick
    // different names.
    m_name = u"zeltest_%1_%2"_s.arg(QCoreApplication::applicationPid()).arg(counter.fetchAndAddRelaxed(1));
    QString error;
    // Copying template0 lets UTF8 be chosen whatever the encoding of template1. A failed creation
    // only warns, and the location is still set to the name.
    if (!maintain({u"CREATE DATABASE "_s + m_name + u" TEMPLATE template0 ENCODING 'UTF8'"_s}, &error))
        qWarning("cannot create the test database %s: %s", qPrintable(m_name), qPrintable(error));
    // The cluster's URL with this database's name in place of the maintenance database's.
    QString url = clusterUrl();
    url.truncate(url.indexOf(u'/', url.indexOf(u"://"_s) + 3) + 1);
    m_location = url + m_name;
}

TestDatabase::~TestDatabase()
{
    // SQLite files are left in place.
    if (!m_postgres)
        return;
    QString error;
    // FORCE: a server a failed test left running lets go of it too.
    if (!maintain({u"DROP DATABASE IF EXISTS "_s + m_name + u" WITH (FORCE)"_s}, &error))
        qWarning("cannot drop the test database %s: %s", qPrintable(m_name), qPrintable(error));
}

DatabaseLocation TestDatabase::parts() const
{
    // On SQLite, or when the location does not parse, a default-constructed DatabaseLocation is
    // returned.
    return DatabaseLocation::parse(m_location, nullptr).value_or(DatabaseLocation());
}

void TestDatabase::use(ServerOptions &options) const
{
    options.databasePath = m_location;
    // Only fills filesDirectory when the test left it empty. completeBaseName drops just the last
    // suffix, so /tmp/t/a.b.sqlite gives /tmp/t/a.b-files.
    if (m_postgres && options.filesDirectory.isEmpty()) {
        const QFileInfo file(m_file);
        options.filesDirectory = file.absolutePath() + u'/' + file.completeBaseName() + u"-files"_s;
    }
}

QStringList TestDatabase::serverArguments() const
{
    ServerOptions options;
    use(options);
    // Built through use(), so an external server gets the same location and files folder as an
    // in-process one.
    QStringList arguments{u"--db"_s, options.databasePath};
    if (m_postgres)
        arguments += {u"--files"_s, options.filesDirectory};
    return arguments;
}

QString TestDatabase::integrity(Database &database)
{
    QSqlQuery query(database.connection());
    if (!database.dialect().isPostgres()) {
        // integrity_check yields the single row "ok" when sound, else rows describing problems, of
        // which only the first is returned.
        if (!query.exec(u"PRAGMA integrity_check"_s) || !query.next())
            return query.lastError().text();
        if (query.value(0).toString() != u"ok"_s)
            return query.value(0).toString();
        if (!query.exec(u"PRAGMA foreign_key_check"_s))
            return query.lastError().text();
        // foreign_key_check returns one row per violation with the table in column 0, so no row
        // means every reference resolves.
        return query.next() ? u"a row of "_s + query.value(0).toString() + u" names a missing row"_s : u"ok"_s;
    }
    // amcheck reads every page of every B-tree index and checks its order and its links.
    if (!query.exec(u"CREATE EXTENSION IF NOT EXISTS amcheck"_s))
        return query.lastError().text();
    // Only B-tree indexes in the public schema are listed, since bt_index_check applies to B-trees
    // alone.
    if (!query.exec(u"SELECT c.relname FROM pg_index i JOIN pg_class c ON c.oid = i.indexrelid"
                    u" JOIN pg_am a ON a.oid = c.relam WHERE a.amname = 'btree'"
                    u" AND c.relnamespace = 'public'::regnamespace"_s)) {
        return query.lastError().text();
    }
    // The names are read out completely first, so query is free to be reused for the foreign-key
    // step.
    QStringList indexes;
    while (query.next())
        indexes.append(query.value(0).toString());
    for (const QString &index : std::as_const(indexes)) {
        QSqlQuery check(database.connection());
        // The second argument true also verifies that every heap tuple has an index entry. The
        // first index that fails ends the check with its name.
        if (!check.exec(u"SELECT bt_index_check('"_s + index + u"', true)"_s))
            return index + u": "_s + check.lastError().text();
    }
    // Foreign keys the database has not checked for every row (added NOT VALID, or disabled).
    if (!query.exec(u"SELECT conname FROM pg_constraint WHERE contype = 'f' AND NOT convalidated"_s))
        return query.lastError().text();
    // Only the first unvalidated constraint is named.
    return query.next() ? u"foreign key "_s + query.value(0).toString() + u" is not checked"_s : u"ok"_s;
}
