/*
 * Reads and checks the text fields of client requests: whole numbers within a range, dates in
 * fixed digit forms, and clock times. It also writes stored days and times back as text and wraps
 * query runs in error replies. Dates and times in the plain digit form are read by hand-written
 * loops, and Qt's parsers handle whatever those do not accept. ArgumentReader keeps only the first
 * problem it meets while a handler reads every field. Because a failed read still returns a
 * default value, the handler must call refused before using any value it read.
 */
#include "handlerkit.h"

#include <QLocale>

#include "commandrequest.h"
#include "database.h"
#include "replywriter.h"
#include "servererrors.h"

#include <QDateTime>

using namespace Qt::StringLiterals;

namespace Handlers {

namespace {

// The blanks the client's value lists put around a value.
QStringView withoutBlanks(QStringView text)
{
    while (!text.isEmpty() && (text.front() == u' ' || text.front() == u'\t'))
        text = text.sliced(1);
    while (!text.isEmpty() && (text.back() == u' ' || text.back() == u'\t'))
        text.chop(1);
    return text;
}

// How a refused value is named in the error reply: short enough for a message box.
QString shown(QStringView value)
{
    constexpr qsizetype kShown = 32;
    return value.size() <= kShown ? value.toString() : value.first(kShown).toString() + u"..."_s;
}

// The date `text` gives in `form` ("yyyy", "MM", "dd" and separators) when it is that form in
// digits, as Qt's parser reads it; null for anything else, which is Qt's to read.
QDate plainDate(QStringView text, QStringView form)
{
    if (text.size() != form.size())
        return {};
    int year = 0;
    int month = 0;
    int dayOfMonth = 0;
    for (qsizetype i = 0; i < form.size(); ++i) {
        const char16_t f = form.at(i).unicode();
        const char16_t c = text.at(i).unicode();
        // Each letter of the form adds the digit at its place to its field, and any other
        // character must match exactly. For example, "20240131" read as "yyyyMMdd" gives year
        // 2024, month 1 and day 31.
        int *field = f == u'y' ? &year : f == u'M' ? &month : f == u'd' ? &dayOfMonth : nullptr;
        if (!field) {
            if (c != f)
                return {};
            continue;
        }
        if (c < u'0' || c > u'9')
            return {};
        *field = *field * 10 + (c - u'0');
    }
    // A bad month or day, such as 13, makes the QDate invalid, so the caller passes the text on to
    // Qt's parser.
    return year >= 1 ? QDate(year, month, dayOfMonth) : QDate();
}

// A date of the form, with its leading zeros: a date written another way is refused, not guessed at.
// Requests carry their days in the plain form, read here; Qt's form parser costs about twenty
// thousand instructions a date, the most of a statistics code's own work.
std::optional<QDate> dateOfForm(QStringView text, const QString &form)
{
    const QStringView t = withoutBlanks(text);
    // Both readers need the exact length of the form, so a field with a missing leading zero is
    // refused before either one runs.
    if (t.size() != form.size())
        return std::nullopt;
    if (const QDate date = plainDate(t, form); date.isValid())
        return date;
    // This runs only when the hand-read date was null. An impossible day such as "20240230" is
    // refused here as well, so it yields nullopt.
    const QDate date = QDate::fromString(t.toString(), form);
    if (!date.isValid())
        return std::nullopt;
    return date;
}

} // namespace

std::optional<qint64> wholeNumber(QStringView text, NumberRange range)
{
    const QStringView t = withoutBlanks(text);
    const bool negative = t.startsWith(u'-');
    // There is no '+' sign: a leading '+' fails the digit test below.
    if (negative && range.lowest >= 0)
        return std::nullopt;
    const QStringView digits = negative ? t.sliced(1) : t;
    if (digits.isEmpty())
        return std::nullopt;
    // Digit by digit, stopping as soon as the value leaves the range, so no length overflows.
    const qint64 limit = negative ? -range.lowest : range.highest;
    qint64 value = 0;
    for (const QChar c : digits) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
        value = value * 10 + (c.unicode() - u'0');
        if (value > limit)
            return std::nullopt;
    }
    if (negative)
        value = -value;
    // The limit only caps the size of the value. With the range -100 to -10, "-5" passes the loop
    // but is refused here.
    if (value < range.lowest || value > range.highest)
        return std::nullopt;
    return value;
}

std::optional<QDate> day(QStringView text)
{
    return dateOfForm(text, u"yyyyMMdd"_s);
}

std::optional<QDate> isoDate(QStringView text)
{
    return dateOfForm(text, u"yyyy-MM-dd"_s);
}

std::optional<QTime> clockTime(QStringView text)
{
    const QString t = withoutBlanks(text).toString();
    // With "H" first, both "9:05" and "09:05" are accepted.
    for (const QString &form : {u"H:mm"_s, u"HH:mm"_s}) {
        if (const QTime time = QTime::fromString(t, form); time.isValid())
            return time;
    }
    return std::nullopt;
}

namespace {

// The value of `count` decimal digits at `at`, or -1 where one is not a digit.
int digitsAt(const QString &text, qsizetype at, qsizetype count)
{
    int value = 0;
    for (qsizetype i = at; i < at + count; ++i) {
        const char16_t c = text.at(i).unicode();
        if (c < u'0' || c > u'9')
            return -1;
        value = value * 10 + (c - u'0');
    }
    return value;
}

void putDigits(char16_t *at, int value, int count)
{
    for (int i = count - 1; i >= 0; --i, value /= 10)
        at[i] = char16_t(u'0' + value % 10);
}

} // namespace

QDate storedDay(const QString &text)
{
    if (const QDate date = plainDate(text, u"yyyy-MM-dd"); date.isValid())
        return date;
    return QDate::fromString(text, u"yyyy-MM-dd"_s);
}

QTime storedClock(const QString &text)
{
    // This handles exactly "HH:mm" in digits, for example "07:30", which gives 7:30. Every other
    // text, including out-of-range ones such as "24:00", goes to Qt's parser.
    if (text.size() == 5 && text.at(2) == u':') {
        const int hour = digitsAt(text, 0, 2);
        const int minute = digitsAt(text, 3, 2);
        if (hour >= 0 && hour < 24 && minute >= 0 && minute < 60)
            return QTime(hour, minute);
    }
    return QTime::fromString(text, u"HH:mm"_s);
}

QString clockText(qint64 minutes)
{
    constexpr qint64 kDay = 24 * 60;
    // Taking the remainder twice brings any count, even a negative one, into one day. For example,
    // -30 gives 1410, which is "23:30", and 1500 gives 60, which is "01:00".
    const int of = int(((minutes % kDay) + kDay) % kDay);
    char16_t text[5];
    putDigits(text, of / 60, 2);
    text[2] = u':';
    putDigits(text + 3, of % 60, 2);
    return QString(reinterpret_cast<const QChar *>(text), 5);
}

QString dottedDay(const QDate &day)
{
    // The fixed ten-character form holds only years 1 to 9999, so other dates and invalid ones are
    // formatted by Qt.
    if (!day.isValid() || day.year() < 1 || day.year() > 9999)
        return day.toString(u"dd.MM.yyyy"_s);
    char16_t text[10];
    putDigits(text, day.day(), 2);
    text[2] = u'.';
    putDigits(text + 3, day.month(), 2);
    text[5] = u'.';
    putDigits(text + 6, day.year(), 4);
    return QString(reinterpret_cast<const QChar *>(text), 10);
}

QString weekdayName(const QDate &day)
{
    // The names are built once from the C locale, so they stay the same whatever the system
    // language. dayOfWeek counts Monday as 1.
    static const QString names[] = {QLocale::c().dayName(1), QLocale::c().dayName(2), QLocale::c().dayName(3),
                                    QLocale::c().dayName(4), QLocale::c().dayName(5), QLocale::c().dayName(6),
                                    QLocale::c().dayName(7)};
    return day.isValid() ? names[day.dayOfWeek() - 1] : day.toString(u"dddd"_s);
}

bool isDateTime(QStringView text)
{
    return QDateTime::fromString(withoutBlanks(text).toString(), u"yyyy-MM-dd HH:mm"_s).isValid();
}

QString text(const QVariant &value)
{
    return value.isNull() ? QString() : value.toString();
}

QString plainText(const QString &field)
{
    // Turns every doubled single quote back into one.
    return QString(field).replace(u"''"_s, u"'"_s);
}

bool run(QSqlQuery &query, ReplyWriter &reply)
{
    QString error;
    if (Database::run(query, &error))
        return true;
    reply.error(ServerErrors::DatabaseFailure, error);
    return false;
}

// A failed query and a statement that touched no row both answer 0, and the error text is dropped.
// Any count of changed rows above zero answers 1.
void writeRow(QSqlQuery &query, ReplyWriter &reply)
{
    QString error;
    if (!Database::run(query, &error)) {
        reply.number(0);
        return;
    }
    reply.number(query.numRowsAffected() > 0 ? 1 : 0);
}

std::optional<qint64> scalar(Database &database, const QString &sql, const QVariantList &values, QString *error)
{
    QSqlQuery query = database.prepare(sql);
    for (qsizetype i = 0; i < values.size(); ++i)
        query.bindValue(int(i), values.at(i));
    if (!Database::run(query, error))
        return std::nullopt;
    // A query with no row, or one with a NULL value such as MAX over an empty table, reads as 0
    // rather than as a failure.
    if (!query.next() || query.value(0).isNull())
        return qint64(0);
    return query.value(0).toLongLong();
}

ArgumentReader::ArgumentReader(const CommandRequest &request)
    : m_command(request.keyword)
    , m_fields(request.arguments)
{
}

ArgumentReader::ArgumentReader(const CommandRequest &request, qsizetype fields)
    : ArgumentReader(request)
{
    // A wrong field count is recorded as the problem, but the reader is still built, and later
    // reads add nothing once a problem is held.
    if (m_fields.size() != fields)
        problem(u"%1 fields expected, got %2"_s.arg(fields).arg(m_fields.size()));
}

void ArgumentReader::fail(QStringView name, QStringView what, QStringView value)
{
    problem(name + u" must be "_s + what + u", not '"_s + shown(withoutBlanks(value)) + u'\'');
}

template <typename T>
T ArgumentReader::valueOr(const std::optional<T> &value, QStringView name, QStringView what, QStringView text)
{
    if (value)
        return *value;
    fail(name, what, text);
    // The default value lets the handler read on past a bad field. Only refused decides whether
    // the request goes ahead.
    return T();
}

qint64 ArgumentReader::number(QStringView text, QStringView name, NumberRange range)
{
    return valueOr(wholeNumber(text, range), name, u"a whole number from %1 to %2"_s.arg(range.lowest).arg(range.highest),
                   text);
}

qint64 ArgumentReader::number(const SqlValueList::Value &value, QStringView name, NumberRange range)
{
    if (value.kind == SqlValueList::Value::Kind::Number)
        return number(value.text, name, range);
    problem(name + u" must be a whole number written bare, not "_s
            + (value.kind == SqlValueList::Value::Kind::Null ? u"Null"_s : u"the text '"_s + shown(value.text) + u'\''));
    return 0;
}

QString ArgumentReader::sentBack(const QString &text, QStringView name)
{
    // The text is returned empty when it holds a marker, so a reply never echoes the marker back
    // to the client.
    if (const QLatin1StringView marker = ReplyWriter::markerInside(text); !marker.isEmpty()) {
        problem(name + u" contains "_s + marker + u", which replies use as a marker"_s);
        return {};
    }
    return text;
}

QDate ArgumentReader::day(QStringView text, QStringView name)
{
    return valueOr(Handlers::day(text), name, u"a date written yyyymmdd", text);
}

QDate ArgumentReader::isoDate(QStringView text, QStringView name)
{
    return valueOr(Handlers::isoDate(text), name, u"a date written yyyy-mm-dd", text);
}

QTime ArgumentReader::clockTime(QStringView text, QStringView name)
{
    return valueOr(Handlers::clockTime(text), name, u"a time written hh:mm", text);
}

QList<SqlValueList::Value> ArgumentReader::valueList(QStringView text, qsizetype count)
{
    QString error;
    std::optional<QList<SqlValueList::Value>> values = SqlValueList::parse(text, &error);
    if (values && values->size() == count)
        return *values;
    problem(values ? u"%1 values expected, got %2"_s.arg(count).arg(values->size()) : error);
    // Returning count empty values keeps a handler's indexes up to count valid even after the list
    // was refused.
    return QList<SqlValueList::Value>(count);
}

void ArgumentReader::problem(const QString &why)
{
    // Only the first problem is kept, so the error reply names the earliest bad field.
    if (m_problem.isEmpty())
        m_problem = why;
}

bool ArgumentReader::refused(ReplyWriter &reply) const
{
    // With no problem recorded, nothing is written and the handler goes on.
    if (m_problem.isEmpty())
        return false;
    reply.error(ServerErrors::BadArgument, m_command + u": "_s + m_problem);
    return true;
}

QString auditKey(QStringView text)
{
    // The key is trimmed and cut to at most 64 characters.
    return text.trimmed().left(64).toString();
}

} // namespace Handlers
