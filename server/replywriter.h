#pragma once

#include <QByteArray>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <QVariant>

#include <initializer_list>
#include <optional>

class Database;

// Builds the one reply of a command in the wire's code page. The forms the client reads:
//   number:  "CMDDATA" CR LF n CR LF "/CMDDATA" CR LF
//   records: "CMDDATA" CR LF, each record's fields joined by "|" and ended by CR LF, "/CMDDATA" CR LF
//   status:  a bare status word such as "DATA SAVED"
//   error:   "ERROR|" number "|" text "|" function CR LF
// An error replaces whatever was written before it, so a handler that fails half way through a list
// still answers with a clean error reply.
//
// A list read from the database goes out with streamRecords(): the rows leave in bounded pieces as
// they are read, the first within milliseconds, and the server never holds the whole result.
class ReplyWriter
{
public:
    explicit ReplyWriter(QString function = {});

    void number(qint64 value);
    // One value on its own line inside the data markers (a UID, a code, one field).
    void value(const QString &text);
    void beginRecords();
    void record(const QStringList &fields);
    void record(std::initializer_list<QString> fields);
    void endRecords();
    void records(const QList<QStringList> &rows);
    void status(const QString &word);
    // A reply that is already wire bytes (a file block's reply: a status word, or the file between
    // its markers).
    void raw(QByteArray bytes);
    // Runs the prepared query (forward only where the database allows it beside other statements:
    // SqlDialect::readsListsWhole) and makes its rows the records of the reply, every column one
    // field in the order of the SELECT; NULL is an empty field. The rows are read after the handler
    // has returned, piece by piece as the client takes them. An error reply when the query fails to
    // run.
    //
    // Where the database reads a list row by row only on a connection the list holds to itself, the
    // query is not run here: its job runs it with runPendingStream() on such a connection.
    void streamRecords(QSqlQuery query);
    bool hasPendingStream() const { return m_stream.has_value() && m_pending; }
    // Runs the query streamRecords() left: prepared anew on `own` and read forward only, or with no
    // connection to spare, where it was prepared and read whole. An error reply when it fails; but
    // where `own` is found lost (the database went away since it was last used), nothing of the
    // list has happened and it stays pending for another connection: false then.
    bool runPendingStream(Database *own);
    void error(int number, const QString &text, const QString &function = {});

    bool hasReply() const { return !m_bytes.isEmpty() || m_stream.has_value(); }
    bool hasStream() const { return m_stream.has_value(); }
    // The query of streamRecords(), handed to whoever streams it; the writer keeps no reply then.
    std::optional<QSqlQuery> takeStream();
    bool isError() const { return m_error; }
    QByteArray bytes() const { return m_bytes; }

    // A field as it can travel inside a record: "|" would end the field early and becomes a blank.
    // Records end with CR LF, so a line break inside a field (a procedure's description of several
    // lines) travels as a lone LF, which the client's record readers keep as data. A field that holds
    // the end marker's letters gets blanks for its line breaks instead, so the marker can never stand
    // at the start or end of a line.
    static QString fieldText(QStringView text);
    // Error texts and function names additionally lose every control character.
    static QString errorText(QStringView text);

    static QByteArray errorReply(int number, QStringView text, QStringView function);

    // The reply framing's markers the client looks for, in any case: "CMDDATA" (and so "/CMDDATA"),
    // "/CMD" and "/REPORT". A value holding one, sent back as a record's field, first or last or in
    // between, would end a list early or a file early. The marker found in `text`, or nothing. Every
    // handler that stores a text refuses such values before storing them (ArgumentReader::sentBack);
    // the word "report" alone ends nothing and is a word like any other.
    static QLatin1StringView markerInside(QStringView text);

    // The streamed form: the opening and closing markers, and one record from the current row of a
    // query, appended as wire bytes; what record(fields) writes for the same values.
    static QByteArrayView openMarker();
    static QByteArrayView closeMarker();
    static void appendRecord(QByteArray &out, const QSqlQuery &query, int columns);
    // One field of such a record, as the query's value or as text.
    static void appendField(QByteArray &out, const QVariant &value);
    static void appendText(QByteArray &out, QStringView text);

private:
    QString m_function;
    QByteArray m_bytes;
    std::optional<QSqlQuery> m_stream;
    bool m_pending = false; // m_stream has not run yet (runPendingStream)
    bool m_error = false;
    bool m_inRecords = false;
};
