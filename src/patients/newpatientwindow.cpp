/*
 * Registers a patient from a masked PatientForm. "Save" is enabled only while the form meets its
 * completeness rule, and every rule-field change rechecks it. On "Save" the rule and the texts are
 * checked again, the values are stored in m_saving, and this window becomes the session's target
 * before NEWPATID starts. The registration handlers read savingDetails() and call
 * registrationDone() on success, which closes the window. "Cancel" asks before closing, and the
 * end of any command on the shared link restores the pointer.
 */
#include "newpatientwindow.h"

#include "patientform.h"
#include "rasseini.h"

#include "core/apptitle.h"
#include "core/logbook.h"
#include "core/prompter.h"
#include "core/session.h"
#include "link/commandlink.h"
#include "ui/widgets.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QFrame>
#include <QLabel>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QVBoxLayout>

#include <exception>

using namespace Qt::StringLiterals;

namespace {
constexpr QStringView kCancelQuestion = u"Do you want to cancel 'Register New Patient'?";
} // namespace

NewPatientWindow::NewPatientWindow(const TaskContext &context, QWidget *parent)
    : QWidget(parent)
    , m_context(context)
{
    setObjectName(u"fNewPatient"_s);
    setWindowTitle(Caption.toString());
    setWindowIcon(QApplication::windowIcon());

    auto *heading = new QLabel(u"Register New Patient"_s, this);
    heading->setObjectName(u"lblHeading"_s);
    QFont font = heading->font();
    // Scales the inherited size: for example, a 9-point font becomes 12.6 points, and it is also
    // made bold.
    font.setPointSizeF(font.pointSizeF() * 1.4);
    font.setBold(true);
    heading->setFont(font);

    auto *rule = new QFrame(this);
    rule->setFrameShape(QFrame::HLine);
    rule->setFrameShadow(QFrame::Sunken);

    // Masked mode gives the birth date box a dd.mm.yyyy digit mask and placeholder.
    m_form = new PatientForm(PatientForm::BirthDateBox::Masked, RasseIni::read(m_context.appFolder), this);
    m_form->setMinimumWidth(360);

    m_save = Ui::button(u"Save"_s, u"cmdSave"_s, this);
    m_save->setEnabled(false); // until the fields satisfy the rule
    auto *cancel = Ui::button(u"Cancel"_s, u"cmdCancel"_s, this);
    auto *buttons = Ui::buttonBox(this, {{m_save, QDialogButtonBox::AcceptRole}, {cancel, QDialogButtonBox::RejectRole}});

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(18, 14, 18, 14);
    layout->setSpacing(10);
    layout->addWidget(heading);
    layout->addWidget(rule);
    layout->addWidget(m_form);
    layout->addStretch(1);
    layout->addWidget(buttons);

    // ruleInputChanged fires on edits to the folder number, surname, birth date and race/sex box,
    // the inputs that isComplete depends on.
    connect(m_form, &PatientForm::ruleInputChanged, this, &NewPatientWindow::updateSave);
    connect(m_save, &QPushButton::clicked, this, &NewPatientWindow::onSave);
    connect(cancel, &QPushButton::clicked, this, &NewPatientWindow::onCancel);
    // The end of every command on the shared link resets the cursor, including commands this
    // window did not start.
    connect(&m_context.link, &CommandLink::busyEnded, this, [this] { unsetCursor(); });
}

void NewPatientWindow::updateSave()
{
    // Complete means a non-empty surname, a folder number of at least 8 characters, a valid birth
    // date and a race/sex text that matches the chosen entry.
    m_save->setEnabled(m_form->isComplete());
}

void NewPatientWindow::onSave()
{
    // The rule is tested again at click time; an incomplete form returns without a message.
    if (!m_form->isComplete())
        return;
    if (const QString problem = m_form->sendingProblem(); !problem.isEmpty()) {
        m_context.prompter.warning(AppTitle, problem);
        return;
    }
    // The chain works on these values: the folder number that is checked is the one inserted,
    // whatever is typed meanwhile.
    m_saving = m_form->details();
    // The NEWPATID reply looks up this host through the session; if the target is not a
    // registration host, the chain is abandoned.
    m_context.session.TargetWindow = this;
    // The pointer turns busy before the command starts, so the catch below can restore it when
    // StartCommand throws. The failure is logged under "New Patient Save" and nothing else is
    // shown.
    Ui::setBusy(*this);
    try {
        m_context.link.StartCommand(Command::NEWPATID);
    } catch (const std::exception &failure) {
        m_context.log.LogError(5, QString::fromLocal8Bit(failure.what()), u"New Patient Save"_s);
        unsetCursor();
    }
}

void NewPatientWindow::onCancel()
{
    // No is the default answer, so confirming the dialog by keyboard keeps the typed data.
    if (m_context.prompter.question(windowTitle(), kCancelQuestion, Prompter::Buttons::YesNoDefaultNo)
        == Prompter::Answer::Yes)
        closeTask();
}

void NewPatientWindow::closeTask()
{
    // Also reached through registrationDone when NEWPAT reports success.
    Ui::closeTaskWindow(*this);
}
