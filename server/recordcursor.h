#pragma once

#include <QByteArray>
#include <QSqlQuery>
#include <QString>

#include <vector>

struct sqlite3_stmt;

// Reads the rows of a run query as the records of a reply, in the wire's code page: every column one
// field in the order of the SELECT, NULL an empty field, the bytes ReplyWriter::record() writes for
// the same values.
//
// On SQLite the rows are read straight from the statement under Qt's query: a row read through
// QSqlQuery converts every field to UTF-16, wraps it in a QVariant and then has to be turned back
// into bytes, which costs more than the database's own work. A plain ASCII text or a whole number is
// copied as it is; every other value takes the general way, so the bytes are the same either way.
// On PostgreSQL a forward-only query's rows come one by one, each its own result of libpq, and a
// whole number or plain ASCII text is copied from it the same way. Other drivers are read through
// QSqlQuery.
class RecordCursor
{
public:
    // `query` has run (and may not have been moved yet); `generic` reads it through QSqlQuery
    // whatever its driver (the reference the fast way is compared with).
    explicit RecordCursor(QSqlQuery query, bool generic = false);
    RecordCursor(RecordCursor &&) = default;
    RecordCursor &operator=(RecordCursor &&) = default;

    // Appends the records of the next rows until `out` holds at least `limit` bytes or the rows end.
    // True while rows may follow; false at the end, where failure() tells a read that failed.
    bool append(QByteArray &out, qsizetype limit);
    const QString &failure() const { return m_failure; }
    // Lets go of the rows still unread (the statement is reset for its next run).
    void finish();
    bool readsDirectly() const { return m_statement != nullptr || m_postgres; }

private:
    void appendDirect(QByteArray &out) const;
    void appendPostgres(QByteArray &out);

    QSqlQuery m_query;
    sqlite3_stmt *m_statement = nullptr;
    int m_columns = 0;
    bool m_postgres = false;
    std::vector<bool> m_copied; // PostgreSQL: the columns whose text is copied as it is, once known
    bool m_onRow = false; // the statement stands on a row that has not been written yet
    bool m_ended = false;
    QString m_failure;
};

// The rows of a query that has run, read as whole numbers as Qt's QVariant::toLongLong() reads its
// values (NULL, and a text that is not a number in whole, read 0), by the same shortest path: on
// SQLite a whole number straight from the statement under Qt's query, without a QVariant per value;
// elsewhere through the query.
class NumberRows
{
public:
    // `query` has run; it is read here and must not be moved meanwhile.
    explicit NumberRows(QSqlQuery &query);

    // To the next row, the first at the first call; false at the end, and where reading failed
    // (failure()).
    bool next();
    qint64 value(int column) const;
    const QString &failure() const { return m_failure; }

private:
    QSqlQuery &m_query;
    sqlite3_stmt *m_statement = nullptr;
    bool m_firstWaiting = false; // SQLite: the run stands on the first row, not handed out yet
    bool m_ended = false;
    QString m_failure;
};
