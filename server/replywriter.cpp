#include "replywriter.h"

#include "database.h"
#include "sqldialect.h"

#include "servererrors.h"

#include "wire/wirecodec.h"

#include <QSqlDriver>
#include <QSqlError>
#include <QSqlField>
#include <QSqlRecord>
#include <QVariant>

using namespace Qt::StringLiterals;

namespace {

constexpr QByteArrayView kOpen = "CMDDATA\r\n";
constexpr QByteArrayView kClose = "/CMDDATA\r\n";
constexpr QByteArrayView kLineEnd = "\r\n";

// A field's text appended in the wire's code page, as fieldText() makes it fit a record. Most fields
// of a list are plain one-byte text and are copied as they are; only the rest take the long way.
void appendFieldText(QByteArray &out, QStringView text)
{
    const qsizetype start = out.size();
    out.resize(start + text.size());
    char *dst = out.data() + start;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u == u'|' || u == u'\r' || u == u'\n' || !(u < 0x80 || (u >= 0xA0 && u <= 0xFF))) {
            out.truncate(start);
            out += WireCodec::encode(ReplyWriter::fieldText(text));
            return;
        }
        *dst++ = char(u);
    }
}

// A prepared statement's text as Qt's driver keeps it (every placeholder a "?") with the bound values
// in their places, quoted by the driver; "?" inside quotes is text, not a placeholder.
QString withValuesInline(QStringView positional, const QVariantList &values, const QSqlDriver &driver)
{
    QString sql;
    sql.reserve(positional.size() + 16 * values.size());
    QChar quote;
    qsizetype next = 0;
    for (const QChar ch : positional) {
        if (!quote.isNull()) {
            if (ch == quote)
                quote = QChar();
        } else if (ch == u'\'' || ch == u'"') {
            quote = ch;
        } else if (ch == u'?' && next < values.size()) {
            const QVariant &value = values.at(next++);
            QSqlField field(QString(), value.metaType());
            field.setValue(value);
            sql += driver.formatValue(field);
            continue;
        }
        sql += ch;
    }
    return sql;
}

} // namespace

ReplyWriter::ReplyWriter(QString function)
    : m_function(std::move(function))
{
}

void ReplyWriter::number(qint64 value)
{
    m_stream.reset();
    m_error = false;
    m_inRecords = false;
    m_bytes = kOpen.toByteArray() + QByteArray::number(value) + kLineEnd + kClose;
}

void ReplyWriter::value(const QString &text)
{
    m_stream.reset();
    m_error = false;
    m_inRecords = false;
    m_bytes = kOpen.toByteArray() + WireCodec::encode(fieldText(text)) + kLineEnd + kClose;
}

void ReplyWriter::beginRecords()
{
    m_stream.reset();
    m_error = false;
    m_inRecords = true;
    m_bytes = kOpen.toByteArray();
}

void ReplyWriter::record(const QStringList &fields)
{
    if (!m_inRecords)
        beginRecords();
    for (qsizetype i = 0; i < fields.size(); ++i) {
        if (i > 0)
            m_bytes += '|';
        m_bytes += WireCodec::encode(fieldText(fields.at(i)));
    }
    m_bytes += kLineEnd;
}

void ReplyWriter::record(std::initializer_list<QString> fields)
{
    record(QStringList(fields));
}

void ReplyWriter::endRecords()
{
    if (!m_inRecords)
        beginRecords();
    m_inRecords = false;
    m_bytes += kClose;
}

void ReplyWriter::records(const QList<QStringList> &rows)
{
    beginRecords();
    for (const QStringList &row : rows)
        record(row);
    endRecords();
}

void ReplyWriter::status(const QString &word)
{
    m_stream.reset();
    m_error = false;
    m_inRecords = false;
    m_bytes = WireCodec::encode(fieldText(word));
}

void ReplyWriter::streamRecords(QSqlQuery query)
{
    m_stream.reset();
    const bool whole = SqlDialect::of(query.driver()).readsListsWhole();
    m_pending = whole && !query.isActive();
    if (!m_pending) {
        query.setForwardOnly(!whole);
        // Run as every statement is, so a failure counts for the writer and a lost connection is seen.
        QString text;
        if (!query.isActive() && !Database::run(query, &text)) {
            error(ServerErrors::DatabaseFailure, text.isEmpty() ? u"The list could not be read"_s : text);
            return;
        }
    }
    m_error = false;
    m_inRecords = false;
    m_bytes.clear();
    m_stream = std::move(query);
}

bool ReplyWriter::runPendingStream(Database *own)
{
    if (!hasPendingStream())
        return true;
    // One that could not be prepared runs where it was, which reports why (a connection found
    // gone there is renewed and the command runs again).
    if (m_stream->lastError().isValid() || m_stream->executedQuery().isEmpty())
        own = nullptr;
    QString text;
    if (own) {
        // PostgreSQL runs a prepared statement's EXECUTE to its end before the first row leaves, so
        // the list goes as one statement with its values written in by the driver, which quotes
        // them as its own emulation of prepared statements does.
        QSqlQuery moved(own->connection());
        moved.setForwardOnly(true);
        if (Database::run(moved,
                          withValuesInline(m_stream->executedQuery(), m_stream->boundValues(), *own->connection().driver()),
                          &text)) {
            m_pending = false;
            m_stream = std::move(moved);
            return true;
        }
        if (own->connectionLost())
            return false;
    } else {
        m_stream->setForwardOnly(false);
        if (Database::run(*m_stream, &text)) {
            m_pending = false;
            return true;
        }
    }
    m_pending = false;
    m_stream.reset();
    error(ServerErrors::DatabaseFailure, text.isEmpty() ? u"The list could not be read"_s : text);
    return true;
}

std::optional<QSqlQuery> ReplyWriter::takeStream()
{
    return std::exchange(m_stream, std::nullopt);
}

QLatin1StringView ReplyWriter::markerInside(QStringView text)
{
    for (const QLatin1StringView marker : {"CMDDATA"_L1, "/CMD"_L1, "/REPORT"_L1}) {
        if (text.contains(marker, Qt::CaseInsensitive))
            return marker;
    }
    return {};
}

QByteArrayView ReplyWriter::openMarker()
{
    return kOpen;
}

QByteArrayView ReplyWriter::closeMarker()
{
    return kClose;
}

void ReplyWriter::appendRecord(QByteArray &out, const QSqlQuery &query, int columns)
{
    for (int i = 0; i < columns; ++i) {
        if (i > 0)
            out += '|';
        appendField(out, query.value(i));
    }
    out += kLineEnd;
}

void ReplyWriter::appendField(QByteArray &out, const QVariant &value)
{
    if (value.isNull())
        return;
    switch (value.typeId()) {
    case QMetaType::LongLong:
    case QMetaType::Int:
        out += QByteArray::number(value.toLongLong());
        break;
    case QMetaType::QString:
        appendFieldText(out, value.toString()); // shared, not copied
        break;
    default:
        appendFieldText(out, value.toString());
        break;
    }
}

void ReplyWriter::appendText(QByteArray &out, QStringView text)
{
    appendFieldText(out, text);
}

void ReplyWriter::raw(QByteArray bytes)
{
    m_error = false;
    m_inRecords = false;
    m_stream.reset();
    m_bytes = std::move(bytes);
}

void ReplyWriter::error(int number, const QString &text, const QString &function)
{
    m_stream.reset();
    m_error = true;
    m_inRecords = false;
    m_bytes = errorReply(number, text, function.isEmpty() ? m_function : function);
}

QString ReplyWriter::fieldText(QStringView text)
{
    QString result = text.toString();
    result.replace(u'|', u' ');
    if (!result.contains(u'\r') && !result.contains(u'\n'))
        return result;
    if (result.contains(u"/CMDDATA"_s, Qt::CaseInsensitive)) {
        for (QChar &c : result) {
            if (c == u'\r' || c == u'\n')
                c = u' ';
        }
        return result;
    }
    result.replace(u"\r\n"_s, u"\n"_s);
    return result.replace(u'\r', u'\n');
}

QString ReplyWriter::errorText(QStringView text)
{
    QString result = text.toString();
    for (QChar &c : result) {
        if (c == u'|' || c.category() == QChar::Other_Control)
            c = u' ';
    }
    return result.simplified();
}

QByteArray ReplyWriter::errorReply(int number, QStringView text, QStringView function)
{
    return "ERROR|" + QByteArray::number(number) + '|' + WireCodec::encode(errorText(text)) + '|'
           + WireCodec::encode(errorText(function)) + kLineEnd;
}
