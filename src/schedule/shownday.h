#pragma once

#include "schedulerules.h"

#include <QDate>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <QTime>

#include <cstdint>
#include <optional>

// The day view's caption, which also titles the messages of the windows it opens. A constant
// expression: a window's own constant copied from it before it was made would be empty.
inline constexpr QStringView AppointmentCaption = u"Appointment System";

// What the booking windows read of the day the day view shows: its date and active modality, the
// slot times, the preferences' durations and working hours, the time picked in the slot table and
// the appointments listed. The day view implements it; the windows see nothing else of it.
class ShownDay
{
public:
    virtual ~ShownDay() = default;

    virtual QDate shownDate() const = 0;
    // The active modality: its button's index (0 to 9), its id and its button's caption.
    virtual int GetActiveMod() const = 0;
    virtual std::int32_t GetActiveModID() const = 0;
    virtual QString activeModalityCaption() const = 0;
    // Column 0 of the day slot table, in order.
    virtual QStringList slotTimes() const = 0;
    // The preferences the day view loaded when it opened, looked up as scheduleprefs.h says: the
    // default duration of a modality button (position 1 to 10), the start of a weekday's main
    // working hours (Monday 0 to Sunday 6).
    virtual std::int16_t GetDuration(int position) const = 0;
    virtual QString GetStart(int weekday) const = 0;
    // The time picked in the slot table; empty when none is.
    virtual QString GetZeit() const = 0;
    // The appointment of the day list in the way of a booking on that day and modality, from
    // `start` for `minutes`; nothing when none is, or when the list is of another day or modality.
    virtual std::optional<ShownAppointment> appointmentInTheWay(const QDate &day, std::int32_t modality,
                                                                const QTime &start, int minutes) const = 0;
};
