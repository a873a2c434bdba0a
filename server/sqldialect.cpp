#include "sqldialect.h"

#include <QRegularExpression>
#include <QSqlDriver>

using namespace Qt::StringLiterals;

namespace {

// The key of the department's write lock among PostgreSQL's advisory locks ("ZEL" and a 1). Advisory
// locks belong to one database, so departments in databases of their own never wait for each other.
constexpr qint64 kWriteLockKey = 0x5A454C01;

} // namespace

SqlDialect SqlDialect::of(const QSqlDriver *driver)
{
    return SqlDialect(driver && driver->dbmsType() == QSqlDriver::PostgreSQL ? Kind::PostgreSQL : Kind::SQLite);
}

QString SqlDialect::like(QStringView value, QStringView pattern) const
{
    if (!isPostgres())
        return value + u" LIKE "_s + pattern;
    // ILIKE under the C collation folds the ASCII letters alone, as SQLite's LIKE does.
    return u'(' + value + u") COLLATE \"C\" ILIKE "_s + pattern + u" ESCAPE ''"_s;
}

QString SqlDialect::currentTimestamp() const
{
    return isPostgres() ? u"to_char(CURRENT_TIMESTAMP AT TIME ZONE 'UTC', 'YYYY-MM-DD HH24:MI:SS')"_s
                        : u"CURRENT_TIMESTAMP"_s;
}

QString SqlDialect::epochMs() const
{
    // clock_timestamp(), not now(): the time of the statement, not of its transaction's start.
    return isPostgres() ? u"CAST(EXTRACT(EPOCH FROM clock_timestamp()) * 1000 AS BIGINT)"_s
                        : u"CAST((julianday('now') - 2440587.5) * 86400000.0 AS INTEGER)"_s;
}

QString SqlDialect::upper(QStringView text)
{
    QString folded = text.toString();
    for (QChar &c : folded) {
        if (c >= u'a' && c <= u'z')
            c = QChar(c.unicode() - (u'a' - u'A'));
    }
    return folded;
}

QStringList SqlDialect::beginWrite() const
{
    // SQLite's plain BEGIN takes the write lock only at the first write, so a read followed by a
    // write could be overtaken by another writer. On PostgreSQL every write transaction of every
    // server takes one advisory lock first: the handlers' reads followed by writes (the next id, the
    // lowest free X-ray number, an appointment's place) then see every write committed before them,
    // however many servers share the database, and writers never wait for each other's rows in
    // opposite orders. The lock ends with the transaction, or with the connection of a server that
    // dies. Each statement after it reads what was committed before it (READ COMMITTED, set on
    // every connection), so nothing read after the wait is stale.
    if (!isPostgres())
        return {u"BEGIN IMMEDIATE"_s};
    return {u"BEGIN"_s, u"SELECT pg_advisory_xact_lock(%1)"_s.arg(kWriteLockKey)};
}

QString SqlDialect::changeStamp() const
{
    // A snapshot's text is every transaction not yet ended and the next one to begin: a commit ends
    // one of them, so the text after it has never been seen before.
    return isPostgres() ? u"SELECT CAST(pg_current_snapshot() AS TEXT), 0"_s
                        : u"SELECT data_version, total_changes() FROM pragma_data_version"_s;
}

QString SqlDialect::definition(const QString &statement) const
{
    if (!isPostgres())
        return statement;
    const bool table = statement.startsWith(u"CREATE TABLE"_s) || statement.startsWith(u"ALTER TABLE"_s);
    if (!table)
        return statement;
    static const QRegularExpression tableName(u"^(?:CREATE TABLE(?: IF NOT EXISTS)?|ALTER TABLE) (\\w+)"_s);
    static const QRegularExpression rowId(u"\\b(\\w+)(\\s+)INTEGER PRIMARY KEY(?: AUTOINCREMENT)?"_s);
    static const QRegularExpression integer(u"\\bINTEGER\\b"_s);
    static const QRegularExpression text(u"\\bTEXT\\b"_s);
    static const QRegularExpression blob(u"\\bBLOB\\b"_s);
    const QString name = tableName.match(statement).captured(1).toLower();
    QString sql = statement;
    // A row id that the table gives when an insert leaves it out, as SQLite's INTEGER PRIMARY KEY
    // does: above every id stored and every id given before, whoever stored them (see zel_next_id
    // in schema.cpp), from a sequence of its own made first.
    QString sequences;
    for (const QRegularExpressionMatch &id : rowId.globalMatch(statement))
        sequences += u"CREATE SEQUENCE IF NOT EXISTS "_s + name + u'_' + id.captured(1).toLower() + u"_seq; "_s;
    sql.replace(rowId, u"\\1\\2INTEGER PRIMARY KEY DEFAULT zel_next_id('"_s + name + u"', '\\1')"_s);
    // SQLite's integers have 64 bits.
    sql.replace(integer, u"BIGINT"_s);
    // Text compares, sorts and folds case by bytes, as in SQLite, whatever the database's locale.
    sql.replace(text, u"TEXT COLLATE \"C\""_s);
    sql.replace(blob, u"BYTEA"_s);
    sql.replace(u"DEFAULT CURRENT_TIMESTAMP"_s, u"DEFAULT "_s + currentTimestamp());
    return sequences + sql;
}

QString SqlDialect::versionKeeper() const
{
    return isPostgres() ? u"SELECT to_regclass('tblSchemaVersion') IS NOT NULL"_s : QString();
}

QString SqlDialect::readVersion() const
{
    return isPostgres() ? u"SELECT MAX(Version) FROM tblSchemaVersion"_s : u"PRAGMA user_version"_s;
}

QString SqlDialect::writeVersion(int version) const
{
    return isPostgres() ? u"UPDATE tblSchemaVersion SET Version = "_s + QString::number(version)
                        : u"PRAGMA user_version = "_s + QString::number(version);
}
