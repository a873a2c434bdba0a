#include "recordcursor.h"

#include "driverhandle.h"
#include "replywriter.h"
#include "servererrors.h"

#include <QSqlDriver>
#include <QSqlError>
#include <QSqlRecord>
#include <QSqlResult>
#include <QVariant>

#include <libpq-fe.h>
#include <sqlite3.h>

#include <array>
#include <charconv>

using namespace Qt::StringLiterals;

namespace {

// The bytes a field's text can carry as they are: ASCII without the field separator and the line
// breaks, which fieldText() would change.
constexpr std::array<bool, 256> kPlain = [] {
    std::array<bool, 256> plain{};
    for (int c = 0; c < 0x80; ++c)
        plain[size_t(c)] = c != '|' && c != '\r' && c != '\n';
    return plain;
}();

bool isPlain(const unsigned char *text, int size)
{
    for (int i = 0; i < size; ++i) {
        if (!kPlain[text[i]])
            return false;
    }
    return true;
}

sqlite3_stmt *statementOf(const QSqlQuery &query)
{
    // Right after it ran: before its first row, or past its end when it had none.
    const int at = query.at();
    if (!query.isActive() || !query.isSelect() || (at != QSql::BeforeFirstRow && at != QSql::AfterLastRow)
        || !query.driver()
        || query.driver()->dbmsType() != QSqlDriver::SQLite || !query.result())
        return nullptr;
    return driverHandle<sqlite3_stmt>(query.result()->handle(), "sqlite3_stmt*");
}

// The row a forward-only PostgreSQL query stands on, as libpq gives it: one result per row.
PGresult *postgresRowOf(const QSqlQuery &query)
{
    if (!query.result())
        return nullptr;
    return driverHandle<PGresult>(query.result()->handle(), "PGresult*");
}

// Why reading a query's rows through Qt stopped, where it failed. A PostgreSQL connection that libpq
// holds broken (the server closed it or went away) says so as every other request then does,
// whichever way libpq happened to learn of it.
QString readFailure(const QSqlQuery &query)
{
    if (!query.lastError().isValid())
        return {};
    const PGconn *connection = query.driver() ? driverHandle<PGconn>(query.driver()->handle(), "PGconn*") : nullptr;
    if (connection && PQstatus(connection) == CONNECTION_BAD)
        return ServerErrors::kDatabaseAwayText.toString();
    return query.lastError().text();
}

// Steps a statement to its next row; at its end, or where it failed (`failure`), `ended` is set.
bool stepRow(sqlite3_stmt *statement, bool &ended, QString &failure)
{
    const int rc = sqlite3_step(statement);
    if (rc == SQLITE_ROW)
        return true;
    ended = true;
    if (rc != SQLITE_DONE)
        failure = QString::fromUtf8(sqlite3_errmsg(sqlite3_db_handle(statement)));
    return false;
}

// The types whose text PostgreSQL writes as Qt's driver and the wire write their values: whole
// numbers and texts (int8, int2, int4, text, varchar).
bool copiedAsItIs(Oid type)
{
    return type == 20 || type == 21 || type == 23 || type == 25 || type == 1043;
}

} // namespace

RecordCursor::RecordCursor(QSqlQuery query, bool generic)
    : m_query(std::move(query))
{
    m_statement = generic ? nullptr : statementOf(m_query);
    if (m_statement) {
        m_columns = sqlite3_column_count(m_statement);
        // Qt's driver has stepped to the first row while it ran the query (and reset the statement
        // when there was none): a statement still under way stands on that row.
        m_onRow = sqlite3_stmt_busy(m_statement) != 0;
        m_ended = !m_onRow;
    } else {
        m_columns = m_query.record().count();
        m_postgres = !generic && m_query.isForwardOnly() && m_query.driver()
                     && m_query.driver()->dbmsType() == QSqlDriver::PostgreSQL;
    }
}

bool RecordCursor::append(QByteArray &out, qsizetype limit)
{
    if (!m_statement) {
        if (m_ended)
            return false;
        while (out.size() < limit) {
            if (!m_query.next()) {
                m_ended = true;
                m_failure = readFailure(m_query);
                return false;
            }
            if (m_postgres)
                appendPostgres(out);
            else
                ReplyWriter::appendRecord(out, m_query, m_columns);
        }
        return true;
    }
    while (out.size() < limit) {
        if (!m_onRow) {
            if (m_ended || !stepRow(m_statement, m_ended, m_failure))
                return false;
        }
        m_onRow = false;
        appendDirect(out);
    }
    return m_onRow || !m_ended;
}

void RecordCursor::appendDirect(QByteArray &out) const
{
    for (int i = 0; i < m_columns; ++i) {
        if (i > 0)
            out += '|';
        switch (sqlite3_column_type(m_statement, i)) {
        case SQLITE_NULL:
            break;
        case SQLITE_INTEGER: {
            char digits[24];
            const auto end = std::to_chars(digits, digits + sizeof digits, sqlite3_column_int64(m_statement, i)).ptr;
            out.append(digits, end - digits);
            break;
        }
        case SQLITE_TEXT: {
            const unsigned char *text = sqlite3_column_text(m_statement, i);
            const int size = sqlite3_column_bytes(m_statement, i);
            if (isPlain(text, size)) {
                out.append(reinterpret_cast<const char *>(text), size);
            } else {
                // As Qt's driver reads it: the database's own conversion to UTF-16.
                const void *wide = sqlite3_column_text16(m_statement, i);
                const qsizetype units = sqlite3_column_bytes16(m_statement, i) / qsizetype(sizeof(char16_t));
                ReplyWriter::appendText(out, QString(static_cast<const QChar *>(wide), units));
            }
            break;
        }
        case SQLITE_FLOAT: {
            QVariant value;
            switch (m_query.numericalPrecisionPolicy()) {
            case QSql::LowPrecisionInt32:
                value = sqlite3_column_int(m_statement, i);
                break;
            case QSql::LowPrecisionInt64:
                value = qint64(sqlite3_column_int64(m_statement, i));
                break;
            case QSql::LowPrecisionDouble:
                value = sqlite3_column_double(m_statement, i);
                break;
            default:
                value = QString(static_cast<const QChar *>(sqlite3_column_text16(m_statement, i)),
                                sqlite3_column_bytes16(m_statement, i) / qsizetype(sizeof(char16_t)));
                break;
            }
            ReplyWriter::appendField(out, value);
            break;
        }
        default: { // a blob, as Qt's driver gives it: bytes, read as UTF-8 text
            const int size = sqlite3_column_bytes(m_statement, i);
            const QByteArray bytes(static_cast<const char *>(sqlite3_column_blob(m_statement, i)), size);
            ReplyWriter::appendField(out, QVariant(bytes));
            break;
        }
        }
    }
    out += "\r\n";
}

void RecordCursor::appendPostgres(QByteArray &out)
{
    PGresult *row = postgresRowOf(m_query);
    if (!row || PQntuples(row) != 1) {
        ReplyWriter::appendRecord(out, m_query, m_columns);
        return;
    }
    if (m_copied.empty()) {
        for (int i = 0; i < m_columns; ++i)
            m_copied.push_back(copiedAsItIs(PQftype(row, i)));
    }
    for (int i = 0; i < m_columns; ++i) {
        if (i > 0)
            out += '|';
        if (PQgetisnull(row, 0, i))
            continue;
        const char *text = PQgetvalue(row, 0, i);
        const int size = PQgetlength(row, 0, i);
        if (m_copied[size_t(i)] && isPlain(reinterpret_cast<const unsigned char *>(text), size))
            out.append(text, size);
        else
            ReplyWriter::appendField(out, m_query.value(i));
    }
    out += "\r\n";
}

void RecordCursor::finish()
{
    m_onRow = false;
    m_ended = true;
    m_query.finish();
}

NumberRows::NumberRows(QSqlQuery &query)
    : m_query(query)
    , m_statement(statementOf(query))
{
    if (m_statement) {
        // As in RecordCursor: a statement still under way stands on the first row.
        m_firstWaiting = sqlite3_stmt_busy(m_statement) != 0;
        m_ended = !m_firstWaiting;
    }
}

bool NumberRows::next()
{
    if (!m_statement) {
        if (m_query.next())
            return true;
        m_failure = readFailure(m_query);
        return false;
    }
    if (m_firstWaiting) {
        m_firstWaiting = false;
        return true;
    }
    return !m_ended && stepRow(m_statement, m_ended, m_failure);
}

qint64 NumberRows::value(int column) const
{
    if (!m_statement)
        return m_query.value(column).toLongLong();
    switch (sqlite3_column_type(m_statement, column)) {
    case SQLITE_INTEGER:
        return sqlite3_column_int64(m_statement, column);
    case SQLITE_NULL:
        return 0;
    case SQLITE_FLOAT:
        return QVariant(sqlite3_column_double(m_statement, column)).toLongLong();
    default: {
        // As Qt reads a text: a number only when all of it is one ("3-" is none, where SQLite would
        // take the 3).
        const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(m_statement, column));
        return QString::fromUtf8(text, sqlite3_column_bytes(m_statement, column)).toLongLong();
    }
    }
}
