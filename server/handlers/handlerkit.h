#pragma once

#include "sqlvaluelist.h"

#include <QDate>
#include <QList>
#include <QSqlQuery>
#include <QString>
#include <QStringView>
#include <QTime>
#include <QVariant>

#include <optional>

class Database;
class ReplyWriter;
struct CommandRequest;

// What every handler is written with: the readers of its arguments, so that one value means the same
// to every command, and the few steps every handler takes alike.
//
// A whole number is decimal digits, with a '-' before them only where its range has negative values,
// and blanks around it (the client's value lists put them there). Nothing else: no '+', no blank
// inside, no decimal point, no exponent. Leading zeros are allowed ("0051234" is an X-ray number as
// a list shows it). Ids and counts travel as the client's 32-bit integers: a number beyond its range
// would come back to the client as another number, so it is refused like any other bad value.
namespace Handlers {

// The largest id the client can read.
inline constexpr qint64 kLargestId = 2147483647;

struct NumberRange
{
    qint64 lowest;
    qint64 highest;
};

// An id that names a row, or that a new row gets.
inline constexpr NumberRange kId{1, kLargestId};
// An id where 0 stands for none (no referrer, no doctor, no archive, no modality chosen yet).
inline constexpr NumberRange kIdOrNone{0, kLargestId};
// A count, a position in a list or a classification code.
inline constexpr NumberRange kCount{0, kLargestId};
// A value the client keeps in a 32-bit signed integer (an examination's status, such as -2).
inline constexpr NumberRange kSigned{-kLargestId - 1, kLargestId};
// A value the client keeps in a 16-bit signed integer (an appointment's emergency flag).
inline constexpr NumberRange kSmallSigned{-32768, 32767};

// The whole number `text` holds, when it is one and lies in `range`.
std::optional<qint64> wholeNumber(QStringView text, NumberRange range);

// Days the appointment and statistics requests carry: "yyyymmdd".
std::optional<QDate> day(QStringView text);
// Dates the value lists carry: "yyyy-mm-dd".
std::optional<QDate> isoDate(QStringView text);
// Times of day: "hh:mm" (also "h:mm").
std::optional<QTime> clockTime(QStringView text);
// An examination's time, a date-time on the client's base date: "1899-12-30 hh:mm".
bool isDateTime(QStringView text);

// The stored forms that lists turn into their replies, row after row. Each reads and writes exactly
// as Qt's form parser and formatter do with the form named, which cost about ten thousand
// instructions a value; the plain digit forms are done here, anything else is left to Qt.
// QDate::fromString(text, "yyyy-MM-dd")
QDate storedDay(const QString &text);
// QTime::fromString(text, "HH:mm")
QTime storedClock(const QString &text);
// QTime(0, 0).addSecs(minutes * 60).toString("HH:mm"): the time `minutes` after midnight, round the clock.
QString clockText(qint64 minutes);
// day.toString("dd.MM.yyyy")
QString dottedDay(const QDate &day);
// day.toString("dddd"): the weekday's English name.
QString weekdayName(const QDate &day);

// A value read from the database as the text it is sent as; NULL is an empty text.
QString text(const QVariant &value);
// A text field of a "|"-joined list: the client doubles its quotes there as in a quoted SQL value.
QString plainText(const QString &field);

// A key the audit trail names (a patient id, a folder or X-ray number, a UID) as the request gave it:
// without the blanks around it, and short, whatever was sent.
QString auditKey(QStringView text);

// Runs a prepared statement; when it fails, answers with the database's error and returns false.
bool run(QSqlQuery &query, ReplyWriter &reply);
// Runs an insert or update of one row and answers 1 when a row was written, 0 when no row matched or
// the database refused the row (an id or a unique value in use): what the client reports as not saved.
void writeRow(QSqlQuery &query, ReplyWriter &reply);
// The first column of the first row as a number, 0 when there is no row or it is NULL; nothing (and
// `error`) when the statement fails. `values` are bound in the order of the statement's "?".
std::optional<qint64> scalar(Database &database, const QString &sql, const QVariantList &values, QString *error);

// Reads the arguments of one request and keeps the first problem, which refused() sends as the
// error reply, with the command's name and the argument's, and the value that was sent:
//
//     Handlers::ArgumentReader read(request);
//     const qint64 number = read.number(request.argumentText, u"the X-ray number", Handlers::kId);
//     if (read.refused(reply))
//         return;
//
// A value that fails gives 0 (an empty text, an invalid date), never used once refused() holds; so a
// handler reads all its arguments first and asks once.
class ArgumentReader
{
public:
    explicit ArgumentReader(const CommandRequest &request);
    // The same for a request of "|"-separated arguments, of which there must be `fields`.
    ArgumentReader(const CommandRequest &request, qsizetype fields);

    // The "|"-separated argument `i`; empty where the request has fewer.
    QString field(qsizetype i) const { return m_fields.value(i); }

    qint64 number(QStringView text, QStringView name, NumberRange range);
    // A number of an SQL value list: written bare, neither a quoted text nor Null.
    qint64 number(const SqlValueList::Value &value, QStringView name, NumberRange range);
    // A text that is stored and sent back to clients later: one that holds a reply marker
    // (ReplyWriter::markerInside()) would be taken for the end of the reply it is sent in.
    QString sentBack(const QString &text, QStringView name);
    QDate day(QStringView text, QStringView name);
    QDate isoDate(QStringView text, QStringView name);
    QTime clockTime(QStringView text, QStringView name);
    // An SQL value list of exactly `count` values. When it is not one, `count` Nulls, whose reading
    // adds nothing to the problem kept.
    QList<SqlValueList::Value> valueList(QStringView text, qsizetype count);

    // A rule of the handler's own: `why` is the problem unless an earlier one is kept.
    void problem(const QString &why);
    bool ok() const { return m_problem.isEmpty(); }
    // Sends the error reply of the first problem; whether there was one.
    bool refused(ReplyWriter &reply) const;

private:
    void fail(QStringView name, QStringView what, QStringView value);
    template <typename T>
    T valueOr(const std::optional<T> &value, QStringView name, QStringView what, QStringView text);

    QString m_command;
    QStringList m_fields;
    QString m_problem;
};

} // namespace Handlers
