#include "database.h"

#include "databaselocation.h"
#include "driverhandle.h"
#include "schema.h"
#include "walcheckpointer.h"

#include <QAtomicInt>
#include <QHash>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlResult>
#include <QVariant>

#include <sqlite3.h>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

QAtomicInt connectionCounter;
thread_local int failures = 0;
// The open PostgreSQL connections of this thread by their driver, so a failed statement finds the
// transaction it spoilt.
thread_local QHash<const QSqlDriver *, Database *> postgresConnections;

QString driverText(const QSqlError &error)
{
    const QString text = error.text().trimmed();
    return text.isEmpty() ? u"unknown database failure"_s : text;
}

} // namespace

Database::Database()
    : m_connectionName(u"zelserver-"_s + QString::number(connectionCounter.fetchAndAddRelaxed(1)))
{
}

Database::~Database()
{
    close();
}

bool Database::open(const QString &location, QString *error, Setup setup)
{
    close();
    QString failure;
    const std::optional<DatabaseLocation> where = DatabaseLocation::parse(location, &failure);
    if (!where) {
        if (error)
            *error = failure;
        return false;
    }
    const bool opened = where->kind == DatabaseLocation::Kind::PostgreSQL ? openPostgres(*where, &failure)
                                                                           : openSQLite(where->file, &failure);
    if (opened && setup == Setup::Prepare && !Schema::upgrade(*this, &failure))
        failure.prepend(u"cannot prepare the schema: "_s);
    if (opened && failure.isEmpty() && setup == Setup::Attach && schemaVersion() != Schema::currentVersion())
        failure = u"the schema is not at version "_s + QString::number(Schema::currentVersion());
    if (!opened || !failure.isEmpty()) {
        if (error)
            *error = (opened ? where->displayName() + u": "_s : QString()) + failure;
        close();
        return false;
    }
    return true;
}

bool Database::openSQLite(const QString &path, QString *error)
{
    m_dialect = SqlDialect(SqlDialect::Kind::SQLite);
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, m_connectionName);
        db.setDatabaseName(path);
        // A second writer on the file (the X-ray number tool of the client) waits instead of failing.
        db.setConnectOptions(u"QSQLITE_BUSY_TIMEOUT=5000"_s);
        if (!db.open()) {
            *error = u"cannot open database "_s + path + u": "_s + driverText(db.lastError());
            return false;
        }
    }
    {
        // Answers with the size it took, so it is a query, not a statement.
        QSqlQuery map(connection());
        map.exec(u"PRAGMA mmap_size=1073741824"_s);
    }
    QSqlQuery wal(connection());
    if (!wal.exec(u"PRAGMA journal_mode=WAL"_s) || !wal.next()
        || wal.value(0).toString().compare(u"wal"_s, Qt::CaseInsensitive) != 0) {
        *error = path + u": cannot switch to WAL mode: "_s + driverText(wal.lastError());
        return false;
    }
    wal.finish();
    // The file is read through a memory map and a larger page cache: a list whose rows lie scattered
    // over a large table then costs memory reads, not a system call per page.
    if (!execute(u"PRAGMA foreign_keys=ON"_s, error) || !execute(u"PRAGMA synchronous=NORMAL"_s, error)
        || !execute(u"PRAGMA cache_size=-16384"_s, error)) {
        error->prepend(path + u": cannot set up the connection: "_s);
        return false;
    }
    if (sqlite3 *handle = driverHandle<sqlite3>(connection().driver()->handle(), "sqlite3*"))
        WalCheckpointer::attach(handle, path, &m_logCheckpoints);
    return true;
}

bool Database::openPostgres(const DatabaseLocation &location, QString *error)
{
    m_dialect = SqlDialect(SqlDialect::Kind::PostgreSQL);
    const QString name = location.displayName();
    if (!QSqlDatabase::isDriverAvailable(u"QPSQL"_s)) {
        *error = u"cannot open "_s + name + u": Qt's PostgreSQL driver (QPSQL, Debian package libqt6sql6-psql)"
                                            u" is not installed"_s;
        return false;
    }
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QPSQL"_s, m_connectionName);
        db.setHostName(location.host);
        if (location.port > 0)
            db.setPort(location.port);
        db.setDatabaseName(location.databaseName);
        db.setUserName(location.user);
        // Without it libpq looks in PGPASSWORD and ~/.pgpass itself.
        const QString password = qEnvironmentVariable(DatabaseLocation::kPasswordVariable);
        if (!password.isEmpty())
            db.setPassword(password);
        QStringList options;
        // Qt's driver takes one port number; libpq reads a list of them (one per host of a list of
        // hosts) from its own parameter.
        if (!location.portList.isEmpty())
            options.append(u"port='"_s + location.portList + u'\'');
        if (!location.connectOptions.contains(u"connect_timeout="_s))
            options.append(u"connect_timeout=10"_s);
        // A database host that vanished (powered off, cut off) sends no reset: a statement sent to it
        // would wait for its answer as long as the system's TCP retries last, a quarter of an hour.
        // Unacknowledged for this long, the connection counts as lost, and the monitor looks for the
        // database (on its standby, after a failover).
        if (!location.connectOptions.contains(u"tcp_user_timeout="_s))
            options.append(u"tcp_user_timeout=10000"_s);
        if (!location.connectOptions.contains(u"application_name="_s))
            options.append(u"application_name=zelserver"_s);
        if (!location.connectOptions.isEmpty())
            options.append(location.connectOptions);
        db.setConnectOptions(options.join(u';'));
        if (!db.open()) {
            *error = u"cannot open "_s + name + u": "_s + driverText(db.lastError());
            return false;
        }
    }
    QSqlQuery encoding(connection());
    if (!encoding.exec(u"SHOW server_encoding"_s) || !encoding.next()) {
        *error = name + u": "_s + driverText(encoding.lastError());
        return false;
    }
    if (encoding.value(0).toString() != u"UTF8"_s) {
        *error = name + u": the database's encoding is "_s + encoding.value(0).toString()
                 + u", not UTF8 (create it with ENCODING 'UTF8')"_s;
        return false;
    }
    encoding.finish();
    // Each statement of a write transaction reads what was committed before it, the write lock's
    // wait included (SqlDialect::beginWrite); a write transaction that cannot have the lock within
    // five seconds fails as SQLite's busy time-out does; notices stay off the server's output.
    if (!execute(u"SET default_transaction_isolation = 'read committed'"_s, error)
        || !execute(u"SET lock_timeout = 5000"_s, error) || !execute(u"SET client_min_messages = warning"_s, error)) {
        error->prepend(name + u": cannot set up the connection: "_s);
        return false;
    }
    postgresConnections.insert(connection().driver(), this);
    return true;
}

void Database::close()
{
    // Kept statements belong to the connection and go before it.
    m_kept.clear();
    m_unkept = QSqlQuery();
    m_transactionDepth = 0;
    m_connectionLost = false;
    m_lossReason.clear();
    for (auto it = postgresConnections.begin(); it != postgresConnections.end();) {
        it = it.value() == this ? postgresConnections.erase(it) : std::next(it);
    }
    if (!QSqlDatabase::contains(m_connectionName))
        return;
    {
        QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
        if (db.isOpen())
            db.close();
    }
    QSqlDatabase::removeDatabase(m_connectionName);
    m_logCheckpoints.reset();
}

bool Database::isOpen() const
{
    return QSqlDatabase::contains(m_connectionName) && connection().isOpen();
}

QSqlDatabase Database::connection() const
{
    return QSqlDatabase::database(m_connectionName, false);
}

QSqlQuery Database::prepare(const QString &sql) const
{
    QSqlQuery query(connection());
    // Nothing goes over a connection known to be gone; run() answers for it.
    if (!m_connectionLost)
        query.prepare(sql);
    return query;
}

QSqlQuery &Database::kept(const QString &sql) const
{
    const auto found = m_kept.find(sql);
    if (found != m_kept.end() && !m_connectionLost)
        return *found->second;
    auto query = std::make_unique<QSqlQuery>(prepare(sql));
    // One that did not compile, or on a connection known to be gone, is not kept: the following run()
    // reports it, and the next asks anew.
    if (m_connectionLost || query->lastError().isValid()) {
        m_unkept = std::move(*query);
        return m_unkept;
    }
    return *m_kept.emplace(sql, std::move(query)).first->second;
}

bool Database::run(QSqlQuery &query, QString *error)
{
    return run(query, QString(), error);
}

bool Database::run(QSqlQuery &query, const QString &sql, QString *error)
{
    Database *postgres = postgresConnections.value(query.driver());
    if (postgres && postgres->m_connectionLost) {
        ++failures;
        if (error)
            *error = postgres->m_lossReason;
        return false;
    }
    if (sql.isEmpty() ? query.exec() : query.exec(sql)) {
        if (postgres)
            ++postgres->m_statementsDone;
        return true;
    }
    ++failures;
    if (error)
        *error = driverText(query.lastError());
    if (postgres)
        postgres->noteFailure(query.lastError());
    return false;
}

sqlite3_stmt *Database::keptStatement(const QString &sql) const
{
    if (m_dialect.isPostgres())
        return nullptr;
    const QSqlQuery &query = kept(sql);
    if (query.lastError().isValid() || !query.result())
        return nullptr;
    return driverHandle<sqlite3_stmt>(query.result()->handle(), "sqlite3_stmt*");
}

bool Database::stepThrough(sqlite3_stmt *statement, qint64 *number, QString *error) const
{
    // Qt's driver resets the statement before it runs it again, and so does this, so the two may
    // take turns with it.
    int rc = sqlite3_step(statement);
    if (rc == SQLITE_ROW && number)
        *number = sqlite3_column_int64(statement, 0);
    while (rc == SQLITE_ROW)
        rc = sqlite3_step(statement);
    if (rc == SQLITE_DONE) {
        sqlite3_reset(statement);
        ++m_statementsDone;
        return true;
    }
    ++failures;
    if (error) {
        const char *text = sqlite3_errmsg(sqlite3_db_handle(statement));
        *error = text && *text ? QString::fromUtf8(text) : u"unknown database failure"_s;
    }
    sqlite3_reset(statement);
    return false;
}

bool Database::runSmall(const QString &sql, std::initializer_list<SmallValue> values, qint64 *number,
                        QString *error) const
{
    if (sqlite3_stmt *statement = m_connectionLost ? nullptr : keptStatement(sql)) {
        sqlite3_reset(statement);
        int index = 0;
        for (const SmallValue &value : values) {
            ++index;
            if (const auto *whole = std::get_if<qint64>(&value)) {
                sqlite3_bind_int64(statement, index, *whole);
            } else if (const auto *latin1 = std::get_if<QLatin1StringView>(&value);
                       latin1 && std::all_of(latin1->begin(), latin1->end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
                // Plain ASCII reads the same as UTF-8.
                sqlite3_bind_text(statement, index, latin1->data(), int(latin1->size()), SQLITE_TRANSIENT);
            } else {
                const QString text = latin1 ? QString(*latin1) : std::get<QStringView>(value).toString();
                sqlite3_bind_text16(statement, index, text.utf16(), int(text.size() * 2), SQLITE_TRANSIENT);
            }
        }
        if (number)
            *number = 0;
        return stepThrough(statement, number, error);
    }
    QSqlQuery &query = kept(sql);
    int index = 0;
    for (const SmallValue &value : values) {
        if (const auto *whole = std::get_if<qint64>(&value))
            query.bindValue(index++, *whole);
        else if (const auto *latin1 = std::get_if<QLatin1StringView>(&value))
            query.bindValue(index++, QString(*latin1));
        else
            query.bindValue(index++, std::get<QStringView>(value).toString());
    }
    if (!run(query, error))
        return false;
    if (number)
        *number = query.next() ? query.value(0).toLongLong() : 0;
    query.finish();
    return true;
}

bool Database::execute(const QString &sql, QString *error) const
{
    if (m_connectionLost) {
        ++failures;
        if (error)
            *error = m_lossReason;
        return false;
    }
    // SQLite: the transaction's statements (BEGIN, savepoints, COMMIT) come with every write; they
    // are kept compiled and stepped through SQLite's own interface, as Qt's run of such a statement
    // costs more than SQLite's. PostgreSQL prepares none of them, so there each runs as it is, and
    // so does a statement that does not compile, so its failure reads as before.
    if (sqlite3_stmt *statement = keptStatement(sql))
        return stepThrough(statement, nullptr, error);
    QSqlQuery query(connection());
    if (query.exec(sql)) {
        query.finish();
        ++m_statementsDone;
        return true;
    }
    ++failures;
    if (error)
        *error = driverText(query.lastError());
    if (m_dialect.isPostgres())
        const_cast<Database *>(this)->noteFailure(query.lastError());
    return false;
}

void Database::noteFailure(const QSqlError &error)
{
    // Qt's driver asks libpq for the connection's state: a connection the server has closed, or
    // one libpq could not send on, is no longer open. The server's own words for the same, where
    // it said them: class 08 (connection exception) and 57P01-57P03 (administrator or crash
    // shutdown, cannot connect now).
    const QString state = error.nativeErrorCode();
    const bool lost = !connection().isOpen() || state.startsWith(u"08"_s) || state == u"57P01"_s
                      || state == u"57P02"_s || state == u"57P03"_s;
    if (!lost) {
        recoverFromFailure();
        return;
    }
    if (!m_connectionLost) {
        m_lossReason = error.text().trimmed().isEmpty() ? u"the connection to the database server was lost"_s
                                                        : driverText(error);
    }
    m_connectionLost = true;
}

void Database::recoverFromFailure()
{
    // PostgreSQL refuses every further statement of a transaction after a failed one until it is
    // rolled back, up to a savepoint at least; SQLite goes on. The innermost savepoint is rolled
    // back at once, so the handler's next statements run, Qt can free the failed statement, and
    // the job answers as on SQLite. What the job wrote is lost either way: the writer rolls back
    // every job during which a statement failed. Transaction::rollback() later finds the
    // savepoint still there and rolls back to it once more, which changes nothing.
    if (m_transactionDepth < 2 || m_recovering)
        return;
    m_recovering = true;
    QSqlQuery query(connection());
    query.exec(u"ROLLBACK TO SAVEPOINT zel_step_"_s + QString::number(m_transactionDepth - 1));
    m_recovering = false;
}

int Database::failedStatements()
{
    return failures;
}

bool Database::isEmpty() const
{
    QSqlQuery query(connection());
    if (!query.exec(u"SELECT (SELECT COUNT(*) FROM tblPatienten) + (SELECT COUNT(*) FROM tblStudies)"
                    u" + (SELECT COUNT(*) FROM tblUsers)"_s)
        || !query.next()) {
        return false;
    }
    return query.value(0).toLongLong() == 0;
}

int Database::schemaVersion() const
{
    QSqlQuery query(connection());
    if (const QString keeper = m_dialect.versionKeeper(); !keeper.isEmpty()) {
        // A database without our tables yet: version 0.
        if (!query.exec(keeper) || !query.next())
            return -1;
        if (!query.value(0).toBool())
            return 0;
        query.finish();
    }
    if (!query.exec(m_dialect.readVersion()) || !query.next())
        return -1;
    return query.value(0).toInt();
}
