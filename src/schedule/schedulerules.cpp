/*
 * Helpers for the schedule windows: reading typed or stored times, dates and durations, building
 * the day's slot list from a slot length and working hours, the dates and duration choices offered
 * for editing, and a plan for pushing appointments back after an emergency. readClock tries a
 * hand-written digit reader before Qt's format parser; readTimeValue and readDuration wrap the
 * readers with a failure message. delayPlan takes records in the order given, placing each at the
 * running end time and advancing it by the longer of the emergency length and the record's
 * duration. The functions keep no shared state.
 */
#include "schedulerules.h"

#include "appointmentrecord.h"

#include "link/usernumber.h"
#include "wire/wirecodec.h"

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace {

constexpr int kMinutesPerDay = 24 * 60;
// editDates returns this many consecutive days, the first one included.
constexpr int kEditDays = 91;

constexpr QStringView kTimeFormat = u"HH:mm";

QString minutesText(int minutes)
{
    // 90 gives "01:30"; a full day wraps round to "00:00".
    return QTime(0, 0).addSecs(qint64(minutes) * 60).toString(kTimeFormat);
}

} // namespace

namespace {

// "H:m" or "H:m:s" in digits, one or two to each part: the form nearly every time comes in, read
// without Qt's format parser, which costs more than the rest of a list row. Anything else, or a
// time out of range, is left to the parser, so every text reads as it always has.
QTime readDigitClock(QStringView text)
{
    // The parts hold hour, minute and second: "8:05" gives 8, 5, 0 and "8:5:30" gives 8, 5, 30.
    int parts[3] = {0, 0, 0};
    int count = 0;
    int digits = 0;
    for (const QChar ch : text) {
        if (ch == u':') {
            // An empty part (":30", "8::5") or a third colon fails.
            if (digits == 0 || ++count > 2)
                return {};
            digits = 0;
        } else if (ch >= u'0' && ch <= u'9' && digits < 2) {
            parts[count] = parts[count] * 10 + (ch.unicode() - u'0');
            ++digits;
        } else {
            return {};
        }
    }
    // Text without a colon ("830") or ending in one ("8:") is rejected.
    if (count == 0 || digits == 0)
        return {};
    // Out-of-range parts such as hour 25 make an invalid QTime, which sends readClock on to the
    // parser.
    return QTime(parts[0], parts[1], parts[2]);
}

} // namespace

QTime readClock(const QString &text)
{
    if (const QTime time = readDigitClock(text); time.isValid())
        return time;
    // The 12-hour forms accept AM/PM with or without a space; the list is built once.
    static const QStringList forms{u"H:m"_s, u"H:m:s"_s, u"h:m AP"_s, u"h:m:s AP"_s, u"h:mAP"_s, u"h:m:sAP"_s};
    for (const QString &form : forms) {
        if (const QTime time = QTime::fromString(text, form); time.isValid())
            return time;
    }
    return {};
}

bool appointmentsOverlap(int startA, int minutesA, int startB, int minutesB)
{
    // Intervals are half-open and a length of zero or less counts as one minute: 09:00 for 30 and
    // 09:30 for 15 give 540 < 585 but not 570 < 570, so no overlap.
    return startA < startB + std::max(1, minutesB) && startB < startA + std::max(1, minutesA);
}

QList<DaySlot> daySlotTable(int minutes, const QString &start, const QString &stop)
{
    if (minutes <= 0)
        minutes = SchedulePrefs::FallbackDuration;
    // 1440 / s - 1 to the nearest whole number, halves to the even one.
    const long k = std::lrint(double(kMinutesPerDay) / minutes - 1.0);
    QList<DaySlot> slotList;
    int colour = 0;
    for (long n = 0; n <= k; ++n) {
        const QString time = minutesText(int(n * minutes));
        // Slots from the start time up to, but not including, the stop time get colour 1; a time
        // that lands on no slot marks nothing, and if start equals stop the stop check wins.
        if (!start.isEmpty() && time == start)
            colour = 1;
        if (!stop.isEmpty() && time == stop)
            colour = 0;
        slotList.append({time, colour});
    }
    return slotList;
}

QStringList slotTimes(const QList<DaySlot> &slotList)
{
    QStringList times;
    times.reserve(slotList.size());
    for (const DaySlot &slot : slotList)
        times.append(slot.time);
    return times;
}

int weekdayIndex(const QDate &date)
{
    // Monday gives 0 and Sunday 6; an invalid date gives −1.
    return date.dayOfWeek() - 1;
}

QList<QDate> editDates(const QDateTime &now)
{
    // The day as a whole number, rounded to the nearest one: from noon on it is the next day.
    const QDate first = now.time().hour() >= 12 ? now.date().addDays(1) : now.date();
    QList<QDate> dates;
    for (int i = 0; i < kEditDays; ++i)
        dates.append(first.addDays(i));
    return dates;
}

QStringList durationChoices(int defaultMinutes)
{
    QStringList choices;
    // Multiples 1 to 10 of the default: 15 gives 15, 30, …, 150.
    for (int i = 1; i <= 10; ++i)
        choices.append(QString::number(i * defaultMinutes));
    return choices;
}

QString presetEmergencyTime(const QStringList &slotList, const QDate &day, const QString &workStart,
                            const QDateTime &now)
{
    // Today starts from the current time, other days from the work start; today at 10:07 with
    // 15-minute slots gives 10:15, and with no later slot the current time is returned whatever
    // the day.
    const QString earliest = day == now.date() ? now.time().toString(kTimeFormat) : workStart;
    for (const QString &slot : slotList) {
        if (slot >= earliest) // "hh:mm" texts compare as the times they are
            return slot;
    }
    return now.time().toString(kTimeFormat);
}

TimeReading readTimeValue(const QString &text)
{
    TimeReading reading;
    const QString t = text.trimmed();
    // With a colon the text is a time, optionally after a date and a space; without one, a
    // readable date alone gives midnight; anything else is unreadable.
    reading.hasColon = t.contains(u':');
    if (reading.hasColon) {
        // A time, alone or after a date.
        QString clock = t;
        if (const qsizetype space = t.indexOf(u' '); space > 0 && readDate(t.left(space)).isValid())
            clock = t.sliced(space + 1).trimmed();
        reading.time = readClock(clock);
    } else if (readDate(t).isValid()) {
        reading.time = QTime(0, 0);
    }
    reading.readable = reading.time.isValid();
    if (!reading.readable)
        reading.failure = u"'%1' cannot be read as a time of day."_s.arg(t);
    return reading;
}

DurationReading readDuration(const QString &text)
{
    DurationReading reading;
    reading.minutes = parseUserNumberAs<std::int16_t>(text);
    if (!reading.minutes)
        reading.failure = u"'%1' is not a whole number of minutes."_s.arg(text.trimmed());
    return reading;
}

QDate readDate(const QString &text)
{
    const QString t = text.trimmed();
    // Forms are tried in this order and the first valid date wins.
    static const QStringList forms{u"d.M.yyyy"_s, u"yyyy-M-d"_s, u"yyyyMMdd"_s};
    for (const QString &form : forms) {
        if (const QDate date = QDate::fromString(t, form); date.isValid())
            return date;
    }
    return {};
}

DelayPlan delayPlan(const QList<Record> &records, const QTime &emergencyStart, int emergencyMinutes)
{
    DelayPlan plan;
    // The first moved record starts where the emergency ends: 10:00 for 30 minutes gives minute
    // 630.
    int next = emergencyStart.msecsSinceStartOfDay() / 60000 + emergencyMinutes;
    for (const Record &record : records) {
        bool ok = false;
        const std::int32_t id = record.value(DelayField::AppointmentId).trimmed().toInt(&ok);
        if (!ok)
            continue; // a record without an id names nothing to move
        DelayMove move;
        move.id = id;
        move.from = recordTime(record.value(DelayField::Start));
        const QString surname = record.value(DelayField::Surname);
        const QString firstName = record.value(DelayField::FirstName);
        // The name is "Surname, FirstName", the surname alone, or empty when there is no surname.
        if (!surname.isEmpty())
            move.name = firstName.isEmpty() ? surname : surname + u", "_s + firstName;
        // Once next reaches midnight, this record and every later one go to unmoved.
        if (next >= kMinutesPerDay || !plan.unmoved.isEmpty()) {
            plan.unmoved.append(move);
            continue;
        }
        move.to = QTime(0, 0).addSecs(qint64(next) * 60);
        const int own = record.value(DelayField::Duration).trimmed().toInt(&ok);
        // An unreadable duration counts as 0, so the emergency length is used: an emergency at
        // 10:00 for 30, then a 60-minute record moved to 10:30 and a 15-minute one to 11:30,
        // leaves next at 12:00.
        next += std::max(emergencyMinutes, ok ? own : 0);
        plan.moves.append(move);
    }
    return plan;
}
