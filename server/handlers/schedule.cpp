// The appointment commands: modalities and body parts, the day list of a modality, booking,
// emergencies with the appointments they push back, editing and deleting.
//
// Appointments keep their day as "yyyy-mm-dd" and their start as "hh:mm", so both sort as text.
// The client writes days as "yyyymmdd" and times as "hh:mm"; everything it sends is checked and
// bound as a parameter.

#include "handlerkit.h"
#include "handlers.h"

#include "commandcontext.h"
#include "commandregistry.h"
#include "commandrequest.h"
#include "database.h"
#include "replywriter.h"
#include "servererrors.h"
#include "sqlvaluelist.h"

#include <QDate>
#include <QSqlQuery>
#include <QTime>
#include <QVariant>

#include <algorithm>
#include <optional>

using namespace Qt::StringLiterals;
using namespace Handlers;

namespace {

constexpr int kMinutesPerDay = 24 * 60;
constexpr NumberRange kDuration{1, kMinutesPerDay};
constexpr qsizetype kTextLimit = 255;
constexpr QStringView kStoredDay = u"yyyy-MM-dd";
constexpr QStringView kStoredTime = u"HH:mm";

// The fields of an appointment record as the client reads it (24 of them). Those the client does
// not read carry what a reader of the list may find useful.
constexpr QStringView kRecordSelect =
    u"SELECT a.PATID, p.PATID1, p.PATNachname, p.PATVorname, p.PAT2Vorname, p.PATGebDatum, p.PATGeschlecht,"
    u" a.ModalityID, m.ModalityName, m.Room, m.Description, a.AppointmentID, a.AppDate, a.StartTime,"
    u" a.BodyPart, a.Information, a.Duration, a.Status, a.Emergency, a.CreatedAt, a.AccessionNumber"
    u" FROM tblAppointments a LEFT JOIN tblPatienten p ON p.PATID = a.PATID"
    u" LEFT JOIN tblModality m ON m.ModalityID = a.ModalityID";

int minutesOf(const QString &storedTime)
{
    const QTime time = storedClock(storedTime);
    return time.isValid() ? time.hour() * 60 + time.minute() : 0;
}

void appointmentRecords(QSqlQuery &query, ReplyWriter &reply)
{
    reply.beginRecords();
    while (query.next()) {
        const QDate day = storedDay(text(query.value(12)));
        const int start = minutesOf(text(query.value(13)));
        const int duration = query.value(16).toInt();
        reply.record({
            text(query.value(0)),                         // 0 patient id
            text(query.value(1)),                         // 1 folder number
            text(query.value(2)),                         // 2 last name
            text(query.value(3)),                         // 3 first name
            text(query.value(4)),                         // 4 initials
            text(query.value(5)),                         // 5 birth date
            text(query.value(6)),                         // 6 sex
            text(query.value(7)),                         // 7 modality id
            text(query.value(8)),                         // 8 modality
            text(query.value(9)),                         // 9 room
            text(query.value(10)),                        // 10 modality description
            weekdayName(day),                             // 11 weekday
            text(query.value(11)),                        // 12 appointment id
            text(query.value(12)),                        // 13 date
            text(query.value(13)),                        // 14 start
            text(query.value(14)),                        // 15 body part
            text(query.value(15)),                        // 16 information
            clockText(std::min(start + duration, kMinutesPerDay - 1)), // 17 end
            QString::number(duration),                    // 18 duration
            text(query.value(17)),                        // 19 status
            text(query.value(18)),                        // 20 emergency flag
            text(query.value(19)),                        // 21 booked at
            QString(),                                    // 22 not used
            text(query.value(20)),                        // 23 accession number
        });
    }
    reply.endRecords();
}

// The day and modality arguments of TERMCOUNT and TERMLIST.
struct DayOfModality
{
    QDate day;
    qint64 modality = 0;
};
// A modality id of 0 is no modality chosen yet: its day is empty.
DayOfModality dayOfModality(ArgumentReader &read)
{
    return {read.day(read.field(0), u"the day"), read.number(read.field(1), u"the modality id", kIdOrNone)};
}

void modalityList(const CommandRequest &, ReplyWriter &reply, CommandContext &context)
{
    reply.streamRecords(context.database.prepare(
        u"SELECT ModalityID, ModalityName, Room, Description FROM tblModality ORDER BY SortOrder, ModalityID"_s));
}

void bodyPartList(const CommandRequest &, ReplyWriter &reply, CommandContext &context)
{
    reply.streamRecords(context.database.prepare(u"SELECT BodyPart FROM tblBodyParts ORDER BY BodyPart"_s));
}

void termCount(const CommandRequest &request, ReplyWriter &reply, CommandContext &context)
{
    ArgumentReader read(request, 2);
    const DayOfModality which = dayOfModality(read);
    if (read.refused(reply))
        return;
    QSqlQuery query = context.database.prepare(
        u"SELECT COUNT(*) FROM tblAppointments WHERE AppDate = :day AND ModalityID = :modality"_s);
    query.bindValue(u":day"_s, which.day.toString(kStoredDay));
    query.bindValue(u":modality"_s, which.modality);
    if (!run(query, reply))
        return;
    reply.number(query.next() ? query.value(0).toLongLong() : 0);
}

void termList(const CommandRequest &request, ReplyWriter &reply, CommandContext &context)
{
    ArgumentReader read(request, 2);
    const DayOfModality which = dayOfModality(read);
    if (read.refused(reply))
        return;
    QSqlQuery query = context.database.prepare(
        kRecordSelect + u" WHERE a.AppDate = :day AND a.ModalityID = :modality ORDER BY a.StartTime, a.AppointmentID"_s);
    query.setForwardOnly(true);
    query.bindValue(u":day"_s, which.day.toString(kStoredDay));
    query.bindValue(u":modality"_s, which.modality);
    if (run(query, reply))
        appointmentRecords(query, reply);
}

void weekRecord(const CommandRequest &request, ReplyWriter &reply, CommandContext &context)
{
    ArgumentReader read(request);
    const qint64 id = read.number(request.argumentText, u"the appointment id", kIdOrNone);
    if (read.refused(reply))
        return;
    QSqlQuery query = context.database.prepare(kRecordSelect + u" WHERE a.AppointmentID = :id"_s);
    query.bindValue(u":id"_s, id);
    if (run(query, reply))
        appointmentRecords(query, reply);
}

// The values of a new booking, checked.
struct Booking
{
    qint64 patient = 0;
    qint64 modality = 0;
    QDate day;
    QTime start;
    QString bodyPart;
    QString information;
    int duration = 0;
    QString status;
    QVariant accession; // TERMNEU only
    int emergency = 0;
};

// Reads the nine values both booking commands send: patient, modality, day, start, body part,
// information, duration, status, and the accession number (TERMNEU) or the emergency flag (EMNEU).
Booking readBooking(const QList<SqlValueList::Value> &values, bool emergency, ArgumentReader &read)
{
    const auto field = [&values](int i) { return values.at(i).text; };
    Booking b;
    b.patient = read.number(field(0), u"the patient id", kId);
    b.modality = read.number(field(1), u"the modality id", kId);
    b.day = read.day(field(2), u"the day");
    b.start = read.clockTime(field(3), u"the start");
    b.duration = int(read.number(field(6), u"the duration in minutes", kDuration));
    for (const int i : {4, 5, 7, 8}) {
        if (values.at(i).text.size() > kTextLimit)
            read.problem(u"value %1 is longer than %2 characters"_s.arg(i + 1).arg(kTextLimit));
    }
    b.bodyPart = read.sentBack(values.at(4).text, u"the body part");
    b.information = read.sentBack(values.at(5).text, u"the information");
    b.status = read.sentBack(values.at(7).text, u"the status");
    if (emergency)
        b.emergency = int(read.number(field(8), u"the emergency flag", kSmallSigned));
    else if (values.at(8).kind != SqlValueList::Value::Kind::Null)
        b.accession = read.sentBack(values.at(8).text, u"the accession number");
    return b;
}

void insertBooking(const Booking &b, ReplyWriter &reply, CommandContext &context)
{
    QSqlQuery query = context.database.prepare(
        u"INSERT INTO tblAppointments (PATID, ModalityID, AppDate, StartTime, BodyPart, Information, Duration,"
        u" Status, Emergency, AccessionNumber)"
        u" SELECT :patient, :modality, :day, :start, :bodyPart, :information, :duration, :status, :emergency,"
        u" :accession WHERE EXISTS (SELECT 1 FROM tblPatienten WHERE PATID = :patientCheck)"
        u" AND EXISTS (SELECT 1 FROM tblModality WHERE ModalityID = :modalityCheck)"_s);
    query.bindValue(u":patient"_s, b.patient);
    query.bindValue(u":modality"_s, b.modality);
    query.bindValue(u":day"_s, b.day.toString(kStoredDay));
    query.bindValue(u":start"_s, b.start.toString(kStoredTime));
    query.bindValue(u":bodyPart"_s, b.bodyPart);
    query.bindValue(u":information"_s, b.information);
    query.bindValue(u":duration"_s, b.duration);
    query.bindValue(u":status"_s, b.status);
    query.bindValue(u":emergency"_s, b.emergency);
    query.bindValue(u":accession"_s, b.accession);
    query.bindValue(u":patientCheck"_s, b.patient);
    query.bindValue(u":modalityCheck"_s, b.modality);
    QString error;
    // An unknown patient or modality is a booking not registered (0), as the client reports it.
    if (!Database::run(query, &error)) {
        reply.number(0);
        return;
    }
    reply.number(query.numRowsAffected() == 1 ? 1 : 0);
}

// A start as the appointments table holds it: "hh:mm" as this server writes it, also "h:mm" or with
// seconds from a department's own tools. Minutes after midnight; nothing when it does not read.
std::optional<int> storedStart(const QString &stored)
{
    const QString t = stored.trimmed();
    for (const QString &form : {u"HH:mm"_s, u"H:mm"_s, u"HH:mm:ss"_s}) {
        if (const QTime time = QTime::fromString(t, form); time.isValid())
            return time.hour() * 60 + time.minute();
    }
    return std::nullopt;
}

// Whether an appointment of the booking's modality and day, default or emergency, takes part of its
// time: each begins before the other ends, so one that ends as the other begins is no obstacle. A row
// stored without a length still holds the minute it begins. Nothing (and an error reply) when the
// table cannot be read.
//
// TERMNEU runs on the writer, one job at a time, and on PostgreSQL after the department's write lock:
// no other booking, from this server or another, can come between this look and the insert.
std::optional<bool> timeTaken(const Booking &b, ReplyWriter &reply, CommandContext &context)
{
    QSqlQuery query = context.database.prepare(
        u"SELECT StartTime, Duration FROM tblAppointments WHERE AppDate = :day AND ModalityID = :modality"_s);
    query.setForwardOnly(true);
    query.bindValue(u":day"_s, b.day.toString(kStoredDay));
    query.bindValue(u":modality"_s, b.modality);
    if (!run(query, reply))
        return std::nullopt;
    const int from = b.start.hour() * 60 + b.start.minute();
    const int to = from + b.duration;
    while (query.next()) {
        const std::optional<int> begins = storedStart(text(query.value(0)));
        if (!begins)
            continue; // no time to hold
        const int ends = *begins + std::max(1, query.value(1).toInt());
        if (*begins < to && from < ends)
            return true;
    }
    return false;
}

// TERMNEU's arguments are a value list without its first and last quote. A booking over another
// appointment of the modality is not registered (0): a scanner holds one patient at a time. Only an
// emergency is booked over others, and pushes them back.
void newAppointment(const CommandRequest &request, ReplyWriter &reply, CommandContext &context)
{
    ArgumentReader read(request);
    const QList<SqlValueList::Value> values = read.valueList(QString(u'\'' + request.argumentText + u'\''), 9);
    const Booking booking = readBooking(values, false, read);
    if (read.refused(reply))
        return;
    const std::optional<bool> taken = timeTaken(booking, reply, context);
    if (!taken)
        return;
    if (*taken) {
        reply.number(0);
        return;
    }
    insertBooking(booking, reply, context);
}

void newEmergency(const CommandRequest &request, ReplyWriter &reply, CommandContext &context)
{
    ArgumentReader read(request);
    const QList<SqlValueList::Value> values = read.valueList(request.argumentText, 9);
    Booking booking = readBooking(values, true, read);
    if (read.refused(reply))
        return;
    if (booking.emergency == 0)
        booking.emergency = -1; // what EmNeu books is an emergency
    insertBooking(booking, reply, context);
}

// The appointment of the patient at that day and start: an emergency before a default one, the
// newest first. 0 when there is none.
void appointmentId(const CommandRequest &request, ReplyWriter &reply, CommandContext &context)
{
    ArgumentReader read(request, 3);
    const qint64 patient = read.number(read.field(0), u"the patient id", kIdOrNone);
    const QDate day = read.day(read.field(1), u"the day");
    const QTime start = read.clockTime(read.field(2), u"the start");
    if (read.refused(reply))
        return;
    QSqlQuery query = context.database.prepare(
        u"SELECT AppointmentID FROM tblAppointments WHERE PATID = :patient AND AppDate = :day AND StartTime = :start"
        u" ORDER BY CASE WHEN Emergency <> 0 THEN 0 ELSE 1 END, AppointmentID DESC"_s);
    query.bindValue(u":patient"_s, patient);
    query.bindValue(u":day"_s, day.toString(kStoredDay));
    query.bindValue(u":start"_s, start.toString(kStoredTime));
    if (!run(query, reply))
        return;
    reply.number(query.next() ? query.value(0).toLongLong() : 0);
}

// The appointments an emergency pushes back, in the order they are to follow it. Taken in start
// order: one that has not ended when the emergency starts and starts before the place it would
// keep (the end of the emergency, then the end of the one moved before it) moves to that place,
// in a slot as long as the emergency or as its own length if that is longer; the first that
// starts later is not pushed, and neither is anything after it. The client moves them the same way,
// so no two appointments of the modality overlap afterwards.
void emergencyInsert(const CommandRequest &request, ReplyWriter &reply, CommandContext &context)
{
    ArgumentReader read(request, 4);
    const QDate day = read.day(read.field(0), u"the day");
    const QTime start = read.clockTime(read.field(1), u"the start");
    const qint64 modality = read.number(read.field(2), u"the modality id", kIdOrNone);
    const qint64 id = read.number(read.field(3), u"the emergency's id", kIdOrNone);
    if (read.refused(reply))
        return;
    QSqlQuery emergency = context.database.prepare(
        u"SELECT Duration FROM tblAppointments WHERE AppointmentID = :id AND AppDate = :day AND StartTime = :start"
        u" AND ModalityID = :modality"_s);
    emergency.bindValue(u":id"_s, id);
    emergency.bindValue(u":day"_s, day.toString(kStoredDay));
    emergency.bindValue(u":start"_s, start.toString(kStoredTime));
    emergency.bindValue(u":modality"_s, modality);
    if (!run(emergency, reply))
        return;
    if (!emergency.next()) {
        reply.error(ServerErrors::BadArgument,
                    u"EmInsert: appointment %1 is not on that day, time and modality"_s.arg(id));
        return;
    }
    const int emergencyMinutes = std::max(1, emergency.value(0).toInt());
    emergency.finish();

    QSqlQuery others = context.database.prepare(
        u"SELECT a.AppointmentID, a.StartTime, a.Duration, p.PATNachname, p.PATVorname FROM tblAppointments a"
        u" LEFT JOIN tblPatienten p ON p.PATID = a.PATID"
        u" WHERE a.AppDate = :day AND a.ModalityID = :modality AND a.AppointmentID <> :id"
        u" ORDER BY a.StartTime, a.AppointmentID"_s);
    others.setForwardOnly(true);
    others.bindValue(u":day"_s, day.toString(kStoredDay));
    others.bindValue(u":modality"_s, modality);
    others.bindValue(u":id"_s, id);
    if (!run(others, reply))
        return;
    const int emergencyStart = start.hour() * 60 + start.minute();
    int place = emergencyStart + emergencyMinutes;
    reply.beginRecords();
    while (others.next()) {
        const QString begins = text(others.value(1));
        const int from = minutesOf(begins);
        const int minutes = std::max(0, others.value(2).toInt());
        if (from + minutes <= emergencyStart && from < emergencyStart)
            continue; // over before the emergency begins
        if (from >= place)
            break;
        reply.record({begins, QString::number(minutes), text(others.value(0)), text(others.value(3)),
                      text(others.value(4))});
        place += std::max(emergencyMinutes, minutes);
    }
    reply.endRecords();
}

// Runs an update or delete of one appointment: 1 when it was there, an error reply when it was not,
// so the client never shows a change as made that was not.
void changeOne(QSqlQuery &query, qint64 id, ReplyWriter &reply)
{
    if (!run(query, reply))
        return;
    if (query.numRowsAffected() < 1) {
        reply.error(ServerErrors::BadArgument, u"There is no appointment %1"_s.arg(id));
        return;
    }
    reply.number(1);
}

void moveAppointment(const CommandRequest &request, ReplyWriter &reply, CommandContext &context)
{
    ArgumentReader read(request, 2);
    const QTime start = read.clockTime(read.field(0), u"the start");
    const qint64 id = read.number(read.field(1), u"the appointment id", kId);
    if (read.refused(reply))
        return;
    QSqlQuery query = context.database.prepare(u"UPDATE tblAppointments SET StartTime = :start WHERE AppointmentID = :id"_s);
    query.bindValue(u":start"_s, start.toString(kStoredTime));
    query.bindValue(u":id"_s, id);
    changeOne(query, id, reply);
}

void editAppointment(const CommandRequest &request, ReplyWriter &reply, CommandContext &context)
{
    ArgumentReader read(request, 8);
    const QDate day = read.day(read.field(0), u"the day");
    const QTime start = read.clockTime(read.field(1), u"the start");
    const qint64 duration = read.number(read.field(4), u"the duration in minutes", kDuration);
    const qint64 flag = read.number(read.field(6), u"the emergency flag", kSmallSigned);
    const qint64 id = read.number(read.field(7), u"the appointment id", kId);
    for (const int i : {2, 3, 5}) {
        if (plainText(read.field(i)).size() > kTextLimit)
            read.problem(u"value %1 is longer than %2 characters"_s.arg(i + 1).arg(kTextLimit));
    }
    const QString bodyPart = read.sentBack(plainText(read.field(2)), u"the body part");
    const QString information = read.sentBack(plainText(read.field(3)), u"the information");
    const QString status = read.sentBack(plainText(read.field(5)), u"the status");
    if (read.refused(reply))
        return;
    QSqlQuery query = context.database.prepare(
        u"UPDATE tblAppointments SET AppDate = :day, StartTime = :start, BodyPart = :bodyPart,"
        u" Information = :information, Duration = :duration, Status = :status, Emergency = :emergency"
        u" WHERE AppointmentID = :id"_s);
    query.bindValue(u":day"_s, day.toString(kStoredDay));
    query.bindValue(u":start"_s, start.toString(kStoredTime));
    query.bindValue(u":bodyPart"_s, bodyPart);
    query.bindValue(u":information"_s, information);
    query.bindValue(u":duration"_s, duration);
    query.bindValue(u":status"_s, status);
    query.bindValue(u":emergency"_s, flag);
    query.bindValue(u":id"_s, id);
    changeOne(query, id, reply);
}

void deleteAppointment(const CommandRequest &request, ReplyWriter &reply, CommandContext &context)
{
    ArgumentReader read(request);
    const qint64 id = read.number(request.argumentText, u"the appointment id", kId);
    if (read.refused(reply))
        return;
    QSqlQuery query = context.database.prepare(u"DELETE FROM tblAppointments WHERE AppointmentID = :id"_s);
    query.bindValue(u":id"_s, id);
    changeOne(query, id, reply);
}

// Every appointment of a day before the one the client names as its today. A day after the
// server's tomorrow is refused: a client with a wrong clock must not clear out the weeks ahead.
void deleteOlder(const CommandRequest &request, ReplyWriter &reply, CommandContext &context)
{
    ArgumentReader read(request);
    const QDate day = read.day(request.argumentText, u"today's date");
    if (read.ok() && day > QDate::currentDate().addDays(1))
        read.problem(day.toString(kStoredDay) + u" is not today; nothing has been deleted"_s);
    if (read.refused(reply))
        return;
    QSqlQuery query = context.database.prepare(u"DELETE FROM tblAppointments WHERE AppDate < :day"_s);
    query.bindValue(u":day"_s, day.toString(kStoredDay));
    if (run(query, reply))
        reply.number(query.numRowsAffected());
}

// Today's appointments that began before the time.
void deleteBefore(const CommandRequest &request, ReplyWriter &reply, CommandContext &context)
{
    ArgumentReader read(request);
    const QTime before = read.clockTime(request.argumentText, u"the time");
    if (read.refused(reply))
        return;
    QSqlQuery query = context.database.prepare(u"DELETE FROM tblAppointments WHERE AppDate = :today AND StartTime < :before"_s);
    query.bindValue(u":today"_s, QDate::currentDate().toString(kStoredDay));
    query.bindValue(u":before"_s, before.toString(kStoredTime));
    if (run(query, reply))
        reply.number(query.numRowsAffected());
}

} // namespace

void registerScheduleCommands(CommandRegistry &registry)
{
    registry.add(u"ModList", modalityList, CommandAccess::Reads);
    registry.add(u"BodyList", bodyPartList, CommandAccess::Reads);
    registry.add(u"TermCount", termCount, CommandAccess::Reads);
    registry.add(u"Termlist", termList, CommandAccess::Reads); // also the emergency's CHECKAPP
    registry.add(u"WeekRec", weekRecord, CommandAccess::Reads);
    registry.add(u"TermNeu", newAppointment, CommandAccess::Writes);
    registry.add(u"EmNeu", newEmergency, CommandAccess::Writes);
    registry.add(u"TermId", appointmentId, CommandAccess::Reads);
    registry.add(u"EmInsert", emergencyInsert, CommandAccess::Reads);
    registry.add(u"AppUpdate", moveAppointment, CommandAccess::Writes);
    registry.add(u"AppEdit", editAppointment, CommandAccess::Writes);
    registry.add(u"TermDel", deleteAppointment, CommandAccess::Writes);
    registry.add(u"DELAPP", deleteOlder, CommandAccess::Writes);
    registry.add(u"DELAPP2", deleteBefore, CommandAccess::Writes);
}
