/*
 * Builds the edit window on top of BookingDialog's shared rows, adding a date list, read-only
 * patient fields, a status box, an emergency check box and a hidden label that carries the
 * appointment id. The constructor registers the window as EditWindow in the schedule state and
 * starts BODYLIST. When the body parts have arrived, bodyPartsLoaded starts WEEKREC once, and its
 * reply comes back through showAppointment, which fills the fields and enables OK. onOk checks the
 * entries, writes the shared Booking and CurrentTerminID and starts APPEDIT; editSaved closes the
 * window once the server has answered.
 */
#include "editappointmentdialog.h"

#include "appointmentrecord.h"
#include "schedulestate.h"
#include "shownday.h"

#include "core/prompter.h"
#include "core/session.h"
#include "link/commandlink.h"
#include "ui/widgets.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

using namespace Qt::StringLiterals;

namespace {
constexpr QStringView kNoBodyPart = u"No bodypart selcted!";
constexpr QStringView kNotATime = u"Not a time-value!";
constexpr QStringView kNoDate = u"'%1' cannot be read as a date.";
constexpr QStringView kNoId = u"The appointment has no id the server can use.";
// Used both to list the offered dates and to find the record's date among them in showAppointment,
// so the two must share one format or findText would not match.
constexpr QStringView kDateFormat = u"dd.MM.yyyy";
} // namespace

EditAppointmentDialog::EditAppointmentDialog(const TaskContext &context, const ShownDay &day, QWidget *parent)
    : BookingDialog(context, day, u"fTerminEdit"_s, Caption.toString(), parent)
{
    m_date = Ui::named<QComboBox>(u"txtDate"_s, this);
    // Editable without insertion: a typed date is read by onOk but never added to the list.
    m_date->setEditable(true);
    m_date->setInsertPolicy(QComboBox::NoInsert);
    m_date->setMaxVisibleItems(14);
    for (const QDate &date : editDates(QDateTime::currentDateTime()))
        m_date->addItem(date.toString(kDateFormat));
    // No entry is chosen until the record arrives and showAppointment picks its date.
    m_date->setCurrentIndex(-1);
    m_form->addRow(u"Date:"_s, m_date);
    m_name = addReadOnly(u"Name:"_s, u"txtName"_s);
    m_id = addReadOnly(u"ID:"_s, u"txtID"_s);
    m_modality = addReadOnly(u"Modality:"_s, u"txtModality"_s);
    addTimeDurationBodyPart();
    m_status = Ui::named<QComboBox>(u"cboStatus"_s, this);
    m_status->setEditable(true);
    m_form->addRow(u"Status:"_s, m_status);
    addInformation();

    m_emergency = Ui::named<QCheckBox>(u"Emergency"_s, u"Emergency"_s, this);
    QFont bold = m_emergency->font();
    bold.setBold(true);
    m_emergency->setFont(bold);
    m_emergency->setStyleSheet(u"QCheckBox { color: #D00000; }"_s);
    m_terminId = Ui::named<QLabel>(u"lblTerminID"_s, this);
    m_terminId->hide();
    finishLayout(m_emergency);
    // The duration is looked up for GetActiveMod() + 1, the same numbering the preferences window
    // uses when it asks GetDuration for Modality k + 1.
    fillDurations(m_day.GetDuration(m_day.GetActiveMod() + 1), false);
    connect(m_ok, &QPushButton::clicked, this, &EditAppointmentDialog::onOk);
    m_ok->setEnabled(false); // until the appointment is in the window

    // The BODYLIST, WEEKREC and APPEDIT replies find this window through EditWindow with
    // scheduleHost.
    m_state.EditWindow = this;
    m_context.link.StartCommand(Command::BODYLIST);
}

void EditAppointmentDialog::bodyPartsLoaded()
{
    // A later BODYLIST reply can call this again; only the first one starts WEEKREC.
    if (m_asked)
        return;
    // Only now: WEEKREC started at once would replace BODYLIST on the link and leave the box without
    // its list.
    m_asked = true;
    // The BODYLIST reply resets ActionCode to Empty, and the WEEKREC reply only hands its record
    // to this window when ActionCode is EditAppointment, so it is set again here.
    m_context.session.ActionCode = ActionCode::EditAppointment;
    // The WEEKREC request sends WeekTerminID, so the appointment chosen in the day view names the
    // record to load.
    m_state.WeekTerminID = m_state.CurrentTerminID;
    m_context.link.StartCommand(Command::WEEKREC);
}

void EditAppointmentDialog::showAppointment(const Record &r)
{
    namespace F = AppointmentField;
    m_id->setText(r.value(F::PatientId));
    m_name->setText(r.value(F::Surname) + u", "_s + r.value(F::FirstName));
    const QDate date = recordDate(r.value(F::Date));
    // findText gives -1 when the record's date is not among the offered ones, leaving no entry
    // chosen while the edit text below still shows the date.
    m_date->setCurrentIndex(date.isValid() ? m_date->findText(date.toString(kDateFormat)) : -1);
    // An unreadable date is shown as the server sent it, so onOk will refuse it until the user
    // corrects it.
    m_date->setEditText(date.isValid() ? date.toString(kDateFormat) : r.value(F::Date));
    m_time->setEditText(recordTime(r.value(F::Start)).toString(u"HH:mm"_s));
    m_duration->setEditText(r.value(F::Duration));
    // As with the date, a body part missing from the list leaves no entry chosen, but its text
    // stays in the box.
    m_bodyPart->setCurrentIndex(m_bodyPart->findText(r.value(F::BodyPart)));
    m_bodyPart->setEditText(r.value(F::BodyPart));
    m_information->setPlainText(r.value(F::Information));
    m_status->setEditText(r.value(F::Status));
    bool ok = false;
    const int flag = r.value(F::Emergency).trimmed().toInt(&ok);
    // The box is ticked only for a whole number other than 0: " 1 " ticks it, while "0", an empty
    // field or letters leave it unticked.
    m_emergency->setChecked(ok && flag != 0);
    m_modality->setText(m_day.activeModalityCaption());
    // The hidden label is where onOk reads the id back from.
    m_terminId->setText(r.value(F::AppointmentId));
    // m_filled is also what okAllowed reports to BookingDialog.
    m_filled = true;
    m_ok->setEnabled(true);
}

void EditAppointmentDialog::onOk()
{
    // Guards against OK being triggered before the record has been shown.
    if (!m_filled)
        return;
    const std::optional<Checked> checked =
        checkEntries({kNoBodyPart, kNotATime, Caption});
    if (!checked)
        return;
    // Reads whatever the box shows, whether it was picked from the list or typed.
    const QDate date = readDate(m_date->currentText());
    if (!date.isValid()) {
        m_context.prompter.error(Caption, kNoDate.toString().arg(m_date->currentText()));
        m_date->setFocus();
        return;
    }
    if (!checkTyped({{u"Bodypart"_s, m_bodyPart->currentText()},
                     {u"Status"_s, m_status->currentText()},
                     {u"Additional Informations"_s, information()}}))
        return;
    bool ok = false;
    // Without a numeric id in the hidden label, the error is shown and APPEDIT is never started.
    const std::int32_t id = m_terminId->text().trimmed().toInt(&ok);
    if (!ok) {
        m_context.prompter.error(Caption, kNoId);
        return;
    }

    // The APPEDIT request is built from state.Booking and state.CurrentTerminID, so the edits go
    // there. PatientId, ModalityId and AccessionNumber are not touched and keep what the WEEKREC
    // reply stored.
    BookingData &booking = m_state.Booking;
    booking.Date = date.toString(u"yyyyMMdd"_s);
    booking.Time = checked->time;
    booking.BodyPart = m_bodyPart->currentText();
    booking.Information = information();
    booking.Duration = checked->duration;
    booking.Status = m_status->currentText();
    booking.Emergency = m_emergency->isChecked() ? 1 : 0;
    m_state.CurrentTerminID = id;
    // The window stays busy until the APPEDIT reply calls editSaved.
    setBusy(true);
    m_context.link.StartCommand(Command::APPEDIT);
}

void EditAppointmentDialog::editSaved()
{
    // Called by the APPEDIT reply after its message has been shown; accept closes the window.
    setBusy(false);
    accept();
}
