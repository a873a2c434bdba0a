/*
 * Builds the request line of each appointment command by formatting its arguments as text and
 * passing them with the command to CommandLink::requestLine. Dates are written as "yyyyMMdd" and
 * times as "HH:mm", and most commands join their arguments with "|". TERMNEU and EMNEU instead
 * build a quoted, comma-separated value list, both taking seven shared values from sharedValues,
 * with typed texts passed through doubledQuotes. The functions keep no state and can be called in
 * any order.
 */
#include "schedulerequests.h"

#include "link/commandlink.h"

using namespace Qt::StringLiterals;

namespace {

constexpr QStringView kDayFormat = u"yyyyMMdd";
constexpr QStringView kTimeFormat = u"HH:mm";

// A single quote inside a quoted SQL value is written twice, so it cannot end the value.
QString doubledQuotes(QString text)
{
    // "O'Neil" becomes "O''Neil".
    return text.replace(u'\'', u"''"_s);
}

QString day(const QDate &date)
{
    return date.toString(kDayFormat);
}

QString clock(const QTime &time)
{
    return time.toString(kTimeFormat);
}

// The values A1 to A7 that TERMNEU and EMNEU both send after the patient id, each already quoted
// but for the quotes that join them.
QStringList sharedValues(const BookingData &b)
{
    // Order: modality id, date, time, body part, information, duration, status; the numbers and
    // the formatted time hold no quotes, so only the texts are doubled.
    return {QString::number(b.ModalityId), doubledQuotes(b.Date), clock(b.Time), doubledQuotes(b.BodyPart),
            doubledQuotes(b.Information), QString::number(b.Duration), doubledQuotes(b.Status)};
}

} // namespace

QByteArray ModListRequest()
{
    return CommandLink::requestLine(Command::MODLIST);
}

QByteArray BodyListRequest()
{
    return CommandLink::requestLine(Command::BODYLIST);
}

QByteArray TermCountRequest(const QDate &date, std::int32_t modality)
{
    // Day and modality go as "yyyyMMdd|modality", for example modality 3 ends the line with "|3".
    return CommandLink::requestLine(Command::TERMCOUNT, day(date) + u'|' + QString::number(modality));
}

QByteArray TermListRequest(const QDate &date, std::int32_t modality)
{
    return CommandLink::requestLine(Command::TERMLIST, day(date) + u'|' + QString::number(modality));
}

QByteArray CheckAppRequest(const QDate &date, std::int32_t modality)
{
    return CommandLink::requestLine(Command::CHECKAPP, day(date) + u'|' + QString::number(modality));
}

QString TermNeuArguments(const BookingData &b)
{
    // Patient id, the seven shared values and the accession number make nine values; joining P1,
    // 3, … gives "P1','3',…" with the outer quotes left to the server.
    QStringList values{doubledQuotes(b.PatientId)};
    values += sharedValues(b);
    values.append(doubledQuotes(b.AccessionNumber));
    return values.join(u"','"_s);
}

QByteArray TermNeuRequest(const BookingData &booking)
{
    return CommandLink::requestLine(Command::TERMNEU, TermNeuArguments(booking));
}

QString EmNeuArguments(const BookingData &b)
{
    // The patient id goes unquoted and undoubled; id 42, values v1 to v7 and emergency 1 give
    // "42,'v1',…,'v7', 1".
    return b.PatientId + u",'"_s + sharedValues(b).join(u"','"_s) + u"', "_s + QString::number(b.Emergency);
}

QByteArray EmNeuRequest(const BookingData &booking)
{
    return CommandLink::requestLine(Command::EMNEU, EmNeuArguments(booking));
}

QByteArray TermIdRequest(const QString &patientId, const QString &date, const QTime &time)
{
    // The date text is passed as given, not reformatted.
    return CommandLink::requestLine(Command::TERMID, patientId + u'|' + date + u'|' + clock(time));
}

QByteArray EmInsertRequest(const QDate &date, const QTime &time, std::int32_t modality, std::int32_t appointmentId)
{
    return CommandLink::requestLine(Command::EMINSERT, day(date) + u'|' + clock(time) + u'|'
                                                           + QString::number(modality) + u'|'
                                                           + QString::number(appointmentId));
}

QByteArray AppUpdateRequest(const QTime &start, std::int32_t appointmentId)
{
    return CommandLink::requestLine(Command::APPUPDATE, clock(start) + u'|' + QString::number(appointmentId));
}

QString AppEditArguments(const BookingData &b, std::int32_t appointmentId)
{
    // The server reads the texts of this list with their doubled quotes made single again.
    return QStringList{b.Date,
                       clock(b.Time),
                       doubledQuotes(b.BodyPart),
                       doubledQuotes(b.Information),
                       QString::number(b.Duration),
                       doubledQuotes(b.Status),
                       QString::number(b.Emergency),
                       QString::number(appointmentId)}
        .join(u'|');
}

QByteArray AppEditRequest(const BookingData &booking, std::int32_t appointmentId)
{
    return CommandLink::requestLine(Command::APPEDIT, AppEditArguments(booking, appointmentId));
}

QByteArray WeekRecRequest(std::int32_t appointmentId)
{
    return CommandLink::requestLine(Command::WEEKREC, QString::number(appointmentId));
}

QByteArray DelAppRequest(const QDate &today)
{
    // The argument is a single value, so no separator is needed.
    return CommandLink::requestLine(Command::DELAPP, day(today));
}

QByteArray DelApp2Request(const QTime &before)
{
    return CommandLink::requestLine(Command::DELAPP2, clock(before));
}

QByteArray TermDelRequest(std::int32_t appointmentId)
{
    return CommandLink::requestLine(Command::TERMDEL, QString::number(appointmentId));
}
