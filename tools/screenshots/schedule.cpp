/*
 * Registers two screenshot scenarios for the appointment system. "schedule" puts a demo patient
 * into the session, opens the day view, and shoots it along with the new-appointment,
 * edit-appointment and preferences dialogs. It then books an emergency at the time of the third
 * listed appointment and shoots the day view once the emergency has been handled.
 * "schedule-delete" shoots the delete-appointments dialog with a time entered. Modal dialogs are
 * shot and rejected from whenModal handlers that are set up before the action that opens them.
 */
#include "screens.h"

#include "schedule/appointmentlist.h"
#include "schedule/appointmentwindow.h"
#include "schedule/emergencydialog.h"
#include "schedule/schedulestate.h"
#include "support/desk.h"

#include <QAbstractButton>
#include <QAction>
#include <QCalendarWidget>
#include <QComboBox>
#include <QDialog>
#include <QPlainTextEdit>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Waits up to five seconds and reports whether the desk went idle.
bool idle(Desk &desk)
{
    return QTest::qWaitFor([&] { return desk.idle(); }, 5000);
}

// The day view of the first modality on a working day of the demo's week, for the demo patient.
AppointmentWindow *openDay(ScreenContext &c)
{
    c.desk.session.SelectedPatient = {u"12"_s, u"Nkosi"_s, u"Thandiwe"_s, u"41077231"_s, u"0051000"_s};
    if (!c.desk.trigger(MenuIds::AppointmentSystem))
        return nullptr;
    // A failed trigger or a five-second timeout gives nullptr, and the scenario then shoots
    // nothing.
    if (!QTest::qWaitFor([&] { return c.desk.main->findChild<AppointmentWindow *>() && c.desk.idle(); }, 5000))
        return nullptr;
    auto *day = c.desk.main->findChild<AppointmentWindow *>();
    QDate shown = QDate::currentDate();
    // A Sunday moves to the following Monday, and any other day is shown as it is.
    if (shown.dayOfWeek() == Qt::Sunday)
        shown = shown.addDays(1);
    day->findChild<QCalendarWidget *>(u"Calendar"_s)->setSelectedDate(shown);
    idle(c.desk);
    return day;
}

void clickNamed(QWidget *window, const QString &name)
{
    QTest::mouseClick(window->findChild<QAbstractButton *>(name), Qt::LeftButton);
}

// Waits up to five seconds until the body part list has entries and the desk is idle, so that a
// choice can be entered into the list.
void waitForBodyParts(Desk &desk, QWidget *window)
{
    (void)QTest::qWaitFor([&] { return window->findChild<QComboBox *>(u"cboBodypart"_s)->count() > 0 && desk.idle(); },
                          5000);
}

const bool registered = addScreen(u"schedule"_s, [](ScreenContext &c) {
    AppointmentWindow *day = openDay(c);
    if (!day)
        return;
    auto *list = day->findChild<AppointmentList *>(u"ListView1"_s);
    // Row 2 is only clicked when the list has at least three rows.
    if (list->topLevelItemCount() > 2)
        clickRow(list, 2);
    c.shot(c.desk.main.get(), u"fAppointment"_s);

    whenModal(u"fTerminNeu"_s, [&](QWidget *window) {
        waitForBodyParts(c.desk, window);
        enter(window, u"cboBodypart=#3"_s);
        c.shot(window, u"fTerminNeu"_s);
        static_cast<QDialog *>(window)->reject();
    });
    clickNamed(day, u"cmdNeu"_s);
    idle(c.desk);

    whenModal(u"fTerminEdit"_s, [&](QWidget *window) {
        (void)QTest::qWaitFor([&] { return window->findChild<QAbstractButton *>(u"cmdOK"_s)->isEnabled(); }, 5000);
        // The shot is taken once cmdOK is enabled or five seconds have passed.
        c.shot(window, u"fTerminEdit"_s);
        static_cast<QDialog *>(window)->reject();
    });
    if (list->topLevelItemCount() > 2) {
        clickRow(list, 2);
        clickNamed(day, u"cmdBearbeiten"_s);
        idle(c.desk);
    }

    whenModal(u"fPrefs"_s, [&](QWidget *window) {
        c.shot(window, u"fPrefs"_s);
        static_cast<QDialog *>(window)->reject();
    });
    day->findChild<QAction *>(u"mnuPreferences"_s)->trigger();

    // An emergency at the time of a booked appointment pushes it (and those right after it) back;
    // the day view marks them. The demo's week is drawn anew each day, so the time comes from the
    // list rather than from a fixed hour that may fall into a gap.
    const QString emergencyTime = list->topLevelItemCount() > 2 ? list->topLevelItem(2)->text(AppointmentList::Time)
                                                                : u"08:00"_s;
    clickNamed(day, u"cmdEmergency"_s);
    // The emergency dialog is found after the click returns, so it is filled, shot and confirmed
    // here instead of in a handler.
    auto *emergency = c.desk.main->findChild<EmergencyDialog *>();
    waitForBodyParts(c.desk, emergency);
    enterAll(emergency, {u"Zeit="_s + emergencyTime, u"cboBodypart=#0"_s});
    emergency->findChild<QPlainTextEdit *>(u"Sonstiges"_s)->setPlainText(u"Trauma, from Casualty"_s);
    c.shot(emergency, u"fTerminEmergency"_s);
    // After confirming, the next step waits up to ten seconds for the dialog to close and for
    // ScheduleState's EmergencyRunning to clear before the delayed day view is shot.
    clickNamed(emergency, u"cmdOK"_s);
    (void)QTest::qWaitFor([&] { return !c.desk.main->findChild<EmergencyDialog *>() && !c.desk.session.state<ScheduleState>().EmergencyRunning && c.desk.idle(); }, 10000);
    c.shot(c.desk.main.get(), u"fAppointment-delayed"_s);
});

const bool deletion = addScreen(u"schedule-delete"_s, [](ScreenContext &c) {
    whenModal(u"frmDelApp"_s, [&](QWidget *window) {
        enter(window, u"MaskEdBox1=07:30"_s);
        c.shot(window, u"frmDelApp"_s);
        static_cast<QDialog *>(window)->reject();
    });
    (void)c.desk.trigger(MenuIds::DeleteAppointments);
});

} // namespace
