#pragma once

#include "sqldialect.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>

#include <initializer_list>
#include <memory>
#include <unordered_map>
#include <variant>

struct sqlite3_stmt;

struct DatabaseLocation;

// The department database: a SQLite file (opened in WAL mode with foreign keys on) or a PostgreSQL
// database that several servers share (see DatabaseLocation), its schema created or brought up to
// date on open. Every Database is one connection, used only on the thread that opened it: the server
// opens one per worker thread, so several servers can run in one process (tests), and one database
// can be opened again after a restart or by a second server. Where the two databases' SQL differs,
// dialect() says how (see SqlDialect).
class Database
{
public:
    Database();
    ~Database();
    Database(const Database &) = delete;
    Database &operator=(const Database &) = delete;

    enum class Setup {
        Prepare, // create or upgrade the schema
        Attach,  // a further connection to a file another one has prepared: only check its version
    };

    // `location`: a SQLite file's path or a postgresql:// URL.
    bool open(const QString &location, QString *error, Setup setup = Setup::Prepare);
    void close();
    bool isOpen() const;

    QSqlDatabase connection() const;
    const SqlDialect &dialect() const { return m_dialect; }
    // A statement prepared on this connection; an unprepared one when the SQL does not compile,
    // which the following run() then reports.
    QSqlQuery prepare(const QString &sql) const;
    // The same, prepared once on this connection and kept for its next runs: for the statements a
    // busy command runs again and again, which would otherwise be compiled anew each time. The
    // caller finishes it before it is asked for again.
    QSqlQuery &kept(const QString &sql) const;
    // Runs a prepared statement with its bound values; on failure fills `error` with the driver's text.
    static bool run(QSqlQuery &query, QString *error);
    // The same for a statement given as text, run on the query's connection.
    static bool run(QSqlQuery &query, const QString &sql, QString *error);
    // Runs one statement without parameters (schema, pragmas, transaction control).
    bool execute(const QString &sql, QString *error) const;
    // A value bound by runSmall().
    using SmallValue = std::variant<qint64, QStringView, QLatin1StringView>;
    // A small statement that a busy command runs again and again, kept, by the shortest path: on
    // SQLite straight through its C interface, without Qt's work per value and per row, which costs
    // more than SQLite's own for such a statement; elsewhere as run() does. `values` bind to its
    // placeholders in the order they first appear. The first column of its first row, if it gives
    // one (NULL reads 0), goes to `number` unless that is null. Failures count as run()'s do.
    bool runSmall(const QString &sql, std::initializer_list<SmallValue> values, qint64 *number, QString *error) const;
    // SQLite: the compiled statement of the kept query for `sql`, for a caller that binds and steps
    // it through SQLite's C interface and resets it when done; null elsewhere, or when it does not
    // compile (the caller then goes through Qt, which reports it).
    sqlite3_stmt *keptStatement(const QString &sql) const;
    // How many statements run() and execute() saw fail on this thread: a writer rolls back the work of
    // a job during which the count moved, whatever the job made of the failure.
    static int failedStatements();

    // PostgreSQL: a statement failed because the connection to the database server is gone (the
    // server crashed, was restarted or failed over to another host). Nothing more can be done on
    // it: its owner closes it and opens a new one once the database is back (DatabaseMonitor).
    bool connectionLost() const { return m_connectionLost; }
    // The driver's text of the failure that showed the connection lost.
    const QString &lossReason() const { return m_lossReason; }
    // PostgreSQL: how many statements run() and execute() have seen succeed on this object's
    // connections; it only grows. A job during which it stayed put has changed nothing.
    quint64 statementsDone() const { return m_statementsDone; }

    // Transactions and the savepoints nested in them (see Transaction).
    int transactionDepth() const { return m_transactionDepth; }
    void setTransactionDepth(int depth) { m_transactionDepth = depth; }

    // No patients, examinations or users yet: the only state a demo seed may be written into.
    bool isEmpty() const;
    int schemaVersion() const;

private:
    bool openSQLite(const QString &path, QString *error);
    // After a failed statement: notes a lost connection, or lets the transaction go on.
    void noteFailure(const QSqlError &error);
    void recoverFromFailure();
    bool openPostgres(const DatabaseLocation &location, QString *error);
    // Steps a statement of keptStatement() to its end and resets it.
    bool stepThrough(sqlite3_stmt *statement, qint64 *number, QString *error) const;

    QString m_connectionName;
    mutable std::unordered_map<QString, std::unique_ptr<QSqlQuery>> m_kept;
    mutable QSqlQuery m_unkept; // what kept() gives where nothing may be prepared
    SqlDialect m_dialect;
    int m_transactionDepth = 0;
    bool m_recovering = false;
    bool m_connectionLost = false;
    QString m_lossReason;
    mutable quint64 m_statementsDone = 0;
    std::shared_ptr<void> m_logCheckpoints; // SQLite: what copies its log back while it is open
};
