/*
 * Shows a search row and a patient list on the left, and on the right a details group that stays
 * disabled until a list row is clicked. "Find" passes both search texts to the PatientSearch.
 * Clicking a row copies the row's fields into the form and the hidden id box. "Save" stores a copy
 * of the form's values and the id in m_saving, makes this window the session's target and starts
 * PATUPDATE. The command handlers then read updateDetails() and refill the list through the three
 * host methods. The busy pointer set by "Save" is cleared either when the link's command ends or
 * when a list still filling at that moment finishes.
 */
#include "editpatientwindow.h"

#include "patientform.h"
#include "patientlist.h"
#include "patientsearch.h"
#include "rasseini.h"

#include "core/apptitle.h"
#include "core/prompter.h"
#include "core/session.h"
#include "link/commandlink.h"
#include "ui/widgets.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {
constexpr int kDetailsWidth = 340;
} // namespace

EditPatientWindow::EditPatientWindow(const TaskContext &context, QWidget *parent)
    : QWidget(parent)
    , m_context(context)
{
    setObjectName(u"fEditPatient"_s);
    setWindowTitle(Caption.toString());
    setWindowIcon(QApplication::windowIcon());
    setAutoFillBackground(true);
    // The Window colour only paints when autoFillBackground is on, so the grey needs the line
    // above.
    QPalette grey = palette();
    grey.setColor(QPalette::Window, QColor(0xE4, 0xE4, 0xE4));
    setPalette(grey);

    // Left: the search and the list.
    m_folderNoSearch = new QLineEdit(this);
    m_folderNoSearch->setObjectName(u"PATID1Search"_s);
    m_surnameSearch = new QLineEdit(this);
    m_surnameSearch->setObjectName(u"PATNachnameSearch"_s);
    auto *find = Ui::button(u"Find"_s, u"cmdSearch"_s, this);
    find->setDefault(true);

    auto *searchRow = new QGridLayout;
    searchRow->setHorizontalSpacing(8);
    searchRow->addWidget(new QLabel(u"Find Folder No.:"_s, this), 0, 0);
    searchRow->addWidget(m_folderNoSearch, 0, 1);
    searchRow->addWidget(new QLabel(u"Find Surname:"_s, this), 0, 2);
    searchRow->addWidget(m_surnameSearch, 0, 3);
    searchRow->addWidget(find, 0, 4);
    searchRow->setColumnStretch(1, 1);
    searchRow->setColumnStretch(3, 1);

    m_list = new PatientList(PatientList::ColumnWidths::Proportional, this);

    auto *left = new QVBoxLayout;
    left->addLayout(searchRow);
    left->addWidget(m_list, 1);

    // Right: the chosen patient's details, closed until a patient is chosen.
    m_details = new QGroupBox(u"Patient Details:"_s, this);
    m_details->setObjectName(u"fraDetails"_s);
    m_details->setFixedWidth(kDetailsWidth);
    // Disabling the group also disables every child, including the form and its "Save" and
    // "Cancel" buttons.
    m_details->setEnabled(false);
    // The form gets no input mask in this mode, so a birth date loaded from a list row is shown as
    // stored. The entries that RasseIni::read returns for the app folder fill its race/sex box.
    m_form = new PatientForm(PatientForm::BirthDateBox::Plain, RasseIni::read(m_context.appFolder), m_details);
    // The chosen row's PatId is kept in this hidden box because PatientForm::details() leaves
    // PatientId unset; onSave reads it back from here.
    m_patientId = new QLineEdit(m_details);
    m_patientId->setObjectName(u"PATID"_s);
    m_patientId->hide();
    auto *save = Ui::button(u"Save"_s, u"cmdSave"_s, m_details);
    auto *cancel = Ui::button(u"Cancel"_s, u"cmdCancel"_s, m_details);
    auto *buttons =
        Ui::buttonBox(m_details, {{save, QDialogButtonBox::AcceptRole}, {cancel, QDialogButtonBox::RejectRole}});
    auto *detailsLayout = new QVBoxLayout(m_details);
    detailsLayout->setContentsMargins(12, 14, 12, 12);
    detailsLayout->setSpacing(12);
    detailsLayout->addWidget(m_form);
    detailsLayout->addWidget(buttons);
    detailsLayout->addStretch(1);

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(12);
    layout->addLayout(left, 1);
    layout->addWidget(m_details, 0, Qt::AlignTop);

    // Created after m_list exists, because the search keeps a reference to the list it fills.
    m_search = std::make_unique<PatientSearch>(*this, *m_list, PatientSearch::Rule::FolderNoOrSurname,
                                               u"Find Folder No"_s, u"Find Surname"_s, m_context);

    connect(find, &QPushButton::clicked, this, &EditPatientWindow::onFind);
    // "Find" is the default button: Return in either search field runs it.
    connect(m_folderNoSearch, &QLineEdit::returnPressed, this, &EditPatientWindow::onFind);
    connect(m_surnameSearch, &QLineEdit::returnPressed, this, &EditPatientWindow::onFind);
    connect(m_list, &PatientList::itemClicked, this, &EditPatientWindow::onChoose);
    connect(save, &QPushButton::clicked, this, &EditPatientWindow::onSave);
    connect(cancel, &QPushButton::clicked, this, &EditPatientWindow::closeTask);
    // busyEnded comes from the link shared through the context, so any command that ends on it
    // reaches this slot.
    connect(&m_context.link, &CommandLink::busyEnded, this, &EditPatientWindow::onCommandEnded);
    connect(m_list, &PatientList::filled, this, [this] {
        // std::exchange reads and clears the flag in one step. Only the first fill after a command
        // end that found the list still filling restores the pointer; later fills leave the cursor
        // alone.
        if (std::exchange(m_busyUntilFilled, false))
            unsetCursor();
    });
}

EditPatientWindow::~EditPatientWindow() = default;

void EditPatientWindow::onFind()
{
    // Both texts are passed exactly as typed, even when empty; PatientSearch decides what an empty
    // field means.
    m_search->start(m_folderNoSearch->text(), m_surnameSearch->text());
}

void EditPatientWindow::onChoose(QTreeWidgetItem *row)
{
    const QStringList fields = PatientList::fields(row);
    // A row without fields changes nothing: the form and the enabled state stay as they were.
    if (fields.isEmpty())
        return;
    m_patientId->setText(fields.at(PatientList::PatId));
    // The form reads the folder number, names, initials, birth date, sex and race position from
    // fixed positions in the same field list.
    m_form->showRecord(fields);
    m_details->setEnabled(true);
}

void EditPatientWindow::onSave()
{
    // When there is a problem, only a warning is shown: nothing is sent and the pointer stays
    // normal.
    if (const QString problem = m_form->sendingProblem(); !problem.isEmpty()) {
        m_context.prompter.warning(AppTitle, problem);
        return;
    }
    // The copy is taken before the command starts, so edits made while the update runs do not
    // reach the request.
    m_saving = m_form->details();
    m_saving.PatientId = m_patientId->text();
    // This must be set before StartCommand. The PATUPDATE sender finds its host through the
    // session and abandons the command when the target is not an update host.
    m_context.session.TargetWindow = this;
    m_context.link.StartCommand(Command::PATUPDATE);
    Ui::setBusy(*this);
}

void EditPatientWindow::onCommandEnded()
{
    // A long list is still being added when the reply has ended: the pointer stays busy until the
    // last row is in.
    if (m_list->isFilling())
        m_busyUntilFilled = true;
    else
        unsetCursor();
}

void EditPatientWindow::clearPatientRows()
{
    // Called by the PATUPDATE reply after a successful update, just before that reply follows with
    // PATLIST on the same connection.
    m_list->clearRows();
}

void EditPatientWindow::addPatientRecords(const RecordBatch &records)
{
    // Receives each record batch of a streaming PATLIST reply, through PatListInsert.
    m_list->addRecords(records);
}

void EditPatientWindow::patientListComplete()
{
    // Called once at the end of each PATLIST reply, before the "not in database" message is
    // considered.
    m_list->finish();
}

void EditPatientWindow::closeTask()
{
    // "Cancel" closes at once, without the question that the new-patient window asks.
    Ui::closeTaskWindow(*this);
}
