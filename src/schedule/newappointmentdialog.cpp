/*
 * Builds the new-appointment window on BookingDialog's shared rows: today's date, an editable
 * X-ray number, the chosen patient's name and folder number, the patient id in a hidden field, and
 * the modality. The constructor fills these from the session and the day view, sets ActionCode to
 * NewAppointment so the BODYLIST reply reaches this window, and starts BODYLIST. onOk checks the
 * entries, refuses a time that overlaps an appointment the day view knows, fills a fresh Booking
 * and starts TERMNEU. Its reply calls bookingRegistered, which closes the window, or
 * bookingRefused, which keeps it open.
 */
#include "newappointmentdialog.h"

#include "schedulestate.h"
#include "shownday.h"

#include "core/apptitle.h"
#include "core/prompter.h"
#include "core/session.h"
#include "link/commandlink.h"
#include "ui/widgets.h"

#include <QComboBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>

using namespace Qt::StringLiterals;

namespace {
constexpr QStringView kNoModality = u"No modality selected!";
constexpr QStringView kNoBodyPart = u"No bodypart selcted!";
constexpr QStringView kNotATime = u"Date is not a time-value!";
constexpr QStringView kTimeTaken =
    u"This time overlaps the appointment at %1 (%2 min.) of %3, please choose another time!";
} // namespace

NewAppointmentDialog::NewAppointmentDialog(const TaskContext &context, const ShownDay &day, QWidget *parent)
    : BookingDialog(context, day, u"fTerminNeu"_s, Caption.toString(), parent)
{
    m_date = addReadOnly(u"Date:"_s, u"txtDatum"_s);
    m_xray = Ui::named<QLineEdit>(u"txtXray"_s, this);
    Ui::selectAllOnFocus(m_xray);
    m_form->addRow(u"XRay No."_s, m_xray);
    m_name = addReadOnly(u"Name:"_s, u"txtName"_s);
    m_folder = addReadOnly(u"ID:"_s, u"txtFolder"_s);
    // The patient's internal id, kept out of sight where the folder number is shown.
    m_id = Ui::named<QLineEdit>(u"txtID"_s, this);
    m_id->hide();
    m_modality = addReadOnly(u"Modality:"_s, u"txtModality"_s);
    addTimeDurationBodyPart();
    addInformation();
    finishLayout();
    connect(m_ok, &QPushButton::clicked, this, &NewAppointmentDialog::onOk);

    m_state.NewWindow = this;
    fill();
    // The BODYLIST reply uses this code to find NewWindow and add the body parts to it.
    m_context.session.ActionCode = ActionCode::NewAppointment;
    m_context.link.StartCommand(Command::BODYLIST);
}

void NewAppointmentDialog::fill()
{
    const PatientChoice &patient = m_context.session.SelectedPatient;
    // Always today, whatever day the day view shows; onOk books for today as well.
    m_date->setText(QDate::currentDate().toString(u"dd.MM.yyyy"_s));
    m_xray->setText(patient.StudyNr);
    m_name->setText(patient.Surname + u", "_s + patient.FirstName);
    m_id->setText(patient.PatientId);
    m_folder->setText(patient.FolderNo);
    m_time->setEditText(now());
    m_modality->setText(m_day.activeModalityCaption());
    fillDurations(m_day.GetDuration(m_day.GetActiveMod() + 1), true);
}

void NewAppointmentDialog::onOk()
{
    // A modality id of 0 means none is chosen in the day view.
    if (m_day.GetActiveModID() == 0) {
        m_context.prompter.error(AppTitle, kNoModality);
        return;
    }
    const std::optional<Checked> checked =
        checkEntries({kNoBodyPart, kNotATime, AppTitle});
    if (!checked)
        return;
    // Unlike the other booking windows, the X-ray number also goes through checkTyped, since it is
    // sent as the accession number.
    if (!checkTyped({{u"Bodypart"_s, m_bodyPart->currentText()},
                     {u"Additional Informations"_s, information()},
                     {u"XRay No."_s, m_xray->text()}})
        || !checkPatientId(m_id->text()))
        return;
    // Who is in the way, when the day view holds today's list of this modality. The server refuses
    // such a booking in any case, also one over an appointment another desk has just made.
    const QDate today = QDate::currentDate();
    // When an appointment overlaps today's slot on this modality, the warning names its time, its
    // length and its patient, focus goes back to the time, and nothing is sent.
    if (const std::optional<ShownAppointment> taken =
            m_day.appointmentInTheWay(today, m_day.GetActiveModID(), checked->time, checked->duration)) {
        m_context.prompter.warning(AppTitle, kTimeTaken.toString().arg(taken->time, taken->duration,
                                                                     taken->surname + u", "_s + taken->firstName));
        m_time->setFocus();
        return;
    }

    // A fresh BookingData, so nothing an earlier edit or emergency left in state.Booking goes with
    // this booking; Status stays at its default.
    BookingData booking;
    booking.PatientId = m_id->text();
    booking.ModalityId = m_day.GetActiveModID();
    booking.Date = today.toString(u"yyyyMMdd"_s);
    booking.Time = checked->time;
    booking.BodyPart = m_bodyPart->currentText();
    booking.Information = information();
    booking.Duration = checked->duration;
    booking.AccessionNumber = m_xray->text();
    // 0 marks a default appointment, as opposed to the -1 the emergency window sends.
    booking.Emergency = 0;
    m_state.Booking = booking;
    setBusy(true);
    // The TERMNEU request is built from state.Booking; its reply shows the result before calling
    // this window back.
    m_context.link.StartCommand(Command::TERMNEU);
}

void NewAppointmentDialog::bookingRegistered()
{
    // accept closes the window after a registered booking; a refused one only ends the busy state
    // below.
    setBusy(false);
    accept();
}

void NewAppointmentDialog::bookingRefused()
{
    setBusy(false);
}
