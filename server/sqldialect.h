#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

class QSqlDriver;

// Where the SQL of SQLite and PostgreSQL differs, in one place. Handlers write SQL that both read
// alike and take the few pieces that have no common form from the dialect of their connection,
// context.database.dialect():
//
//     const SqlDialect &dialect = context.database.dialect();
//     u"SELECT ... WHERE "_s + dialect.like(u"COALESCE(p.PATID1, '')"_s, u"?"_s)
//
//   like(value, pattern)  LIKE as the client means it: "%" and "_", ASCII letters in any case, no
//                         escape character (SQLite's LIKE; PostgreSQL's is case-sensitive and
//                         takes "\" as its escape).
//   currentTimestamp()    the time as text "yyyy-mm-dd hh:mm:ss" in UTC, what SQLite's
//                         CURRENT_TIMESTAMP gives (PostgreSQL's is a timestamp with a zone).
//   epochMs()             the database's clock in milliseconds since 1970 (UTC), as an integer: one
//                         clock for every server on a PostgreSQL database.
//   upper(text)           a value as UPPER() gives it on both: ASCII letters folded, nothing else;
//                         compare UPPER(column) with upper(value) for a match in any case.
//
// Forms both read alike, and what to write instead of SQLite's own:
//   - Bound values only; a number bound for a number column (PostgreSQL refuses to compare a text
//     with a number, SQLite converts): check a client's number before binding it.
//   - INSERT ... ON CONFLICT (key) DO UPDATE SET c = excluded.c, not INSERT OR REPLACE; INSERT ...
//     RETURNING id, not lastInsertId() (Qt's PostgreSQL driver has none); COALESCE, not IFNULL;
//     CAST(x AS TEXT) and SUBSTR, LIMIT n.
//   - ORDER BY a column that may be NULL says where the NULLs go, as SQLite puts them: "x NULLS FIRST",
//     "x DESC NULLS LAST" (PostgreSQL would put them at the other end).
//   - Text compares, sorts and UPPER()s by bytes on both: the schema gives PostgreSQL's text columns
//     the C collation. A text made in the statement itself (CAST, ||) has the database's collation
//     there: compare it through like(), or give it COLLATE "C".
//   - Every column is an INTEGER, TEXT or BLOB of SQLite; PostgreSQL gets BIGINT, TEXT and BYTEA.
//   - A statement that fails inside a transaction spoils the rest of it on PostgreSQL: a handler
//     that runs into a refused row (a key taken) answers at once and runs nothing after it, and
//     the writer rolls its step back.
//   - A forward-only query is read to its end before the next statement runs on its connection
//     (PostgreSQL's row-by-row reading holds the connection until then).
//
// What the dialect does without the handlers: the write transaction's lock (transaction.h), the
// schema's words (schema.cpp), where the schema version is kept, and how lists are read.
class SqlDialect
{
public:
    enum class Kind { SQLite, PostgreSQL };

    explicit SqlDialect(Kind kind = Kind::SQLite) : m_kind(kind) {}
    static SqlDialect of(const QSqlDriver *driver);

    Kind kind() const { return m_kind; }
    bool isPostgres() const { return m_kind == Kind::PostgreSQL; }

    QString like(QStringView value, QStringView pattern) const;
    QString currentTimestamp() const;
    QString epochMs() const;
    static QString upper(QStringView text);

    // The statements that open a write transaction holding the department's write lock: one writer
    // at a time over every server on the database, as SQLite's BEGIN IMMEDIATE has it for a file.
    QStringList beginWrite() const;
    // Lists stream to the client while other commands run on the same connection. SQLite reads a
    // forward-only query row by row beside other statements; PostgreSQL's row-by-row reading holds
    // the connection, so there a list streams from a connection of its own (the reader's
    // takeStreamConnection) or, where none is to spare, is fetched whole before it streams out.
    bool readsListsWhole() const { return isPostgres(); }

    // One row whose values change whenever any connection, of this server or another, has committed
    // a change to the database since (and may change without one): the statistics keep a summary
    // while it stays the same. SQLite: the file's data version and this connection's own changes;
    // PostgreSQL: the transactions begun and ended, from the current snapshot.
    QString changeStamp() const;

    // A schema statement written in SQLite's words, in this database's words.
    QString definition(const QString &statement) const;
    // The schema version: where it is kept (SQLite: the file's user_version; PostgreSQL: the table
    // tblSchemaVersion, which the first schema step makes), read and written.
    QString versionKeeper() const;
    QString readVersion() const;
    QString writeVersion(int version) const;

private:
    Kind m_kind;
};
