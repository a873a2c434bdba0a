/*
 * Builds the dialog for changing or deleting one stored examination, and is the host that the
 * link's exam handlers call back while a command runs. The constructor fills in the numbers it was
 * given, makes the window the session's target and starts STDDATA. The replies then come back in
 * turn through showStudyData, the referrer calls, addProcedureRecords and examinationLoaded, and
 * only that last step enables Save and Delete. Save and Delete put the form's values or the opened
 * number where the handlers read them and start the link, which ends in updateDone or deletionDone
 * and closes the dialog.
 */
#include "editvisitdetailsdialog.h"

#include "examrequests.h"
#include "examstate.h"
#include "optiongroup.h"
#include "procedurelist.h"
#include "proclistdialog.h"
#include "visitform.h"

#include "core/apptitle.h"
#include "core/prompter.h"
#include "core/session.h"
#include "link/commandlink.h"
#include "patients/patientlist.h"
#include "patients/patientsearch.h"
#include "ui/widgets.h"

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// Parses a trimmed integer and falls back on `otherwise` for anything else: number(" 2 ", 0) gives
// 2 and number("", 1) gives 1, so an empty reply field keeps the option group's current choice.
int number(const QString &text, int otherwise)
{
    bool ok = false;
    const int n = text.trimmed().toInt(&ok);
    return ok ? n : otherwise;
}

} // namespace

EditVisitDetailsDialog::EditVisitDetailsDialog(const TaskContext &context, const QString &folderNo, const QString &name,
                                               const QString &xrayNo, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint)
    , m_context(context)
{
    setObjectName(u"fEditVisitDetails"_s);
    setWindowTitle(Caption.toString());
    setWindowIcon(QApplication::windowIcon());
    setModal(true);

    QLabel *heading = buildHeading();
    buildForm();
    addLists();
    QDialogButtonBox *buttons = buildButtons();
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(18, 14, 18, 14);
    layout->setSpacing(10);
    layout->addWidget(heading);
    layout->addWidget(m_form);
    layout->addWidget(buttons);
    setMinimumWidth(760);

    orderTabs();
    connectControls();

    m_form->folderNo()->setText(folderNo);
    m_form->surname()->setText(name);
    m_form->xrayNo()->setText(xrayNo);
    // The locked StudyNrOld field keeps the number the examination was opened under, even after
    // the X-ray number field has been edited; Delete and the update both read it.
    m_studyNrOld->setText(xrayNo);

    // Loading: the chain fills the dialog and ends with an empty procedure row.
    m_patients->hide();
    // The link's handlers find this dialog through TargetWindow, so it is set before StartCommand;
    // the busy cursor is lifted by the busyEnded connection made in connectControls.
    m_context.session.TargetWindow = this;
    Ui::setBusy(*this);
    m_context.link.StartCommand(Command::STDDATA);
}

QLabel *EditVisitDetailsDialog::buildHeading()
{
    auto *heading = Ui::named<QLabel>(u"lblHeading"_s, u"Update Examination/Visit"_s, this);
    QFont font = heading->font();
    font.setPointSizeF(font.pointSizeF() * 1.3);
    font.setBold(true);
    heading->setFont(font);
    return heading;
}

void EditVisitDetailsDialog::buildForm()
{
    m_form = new VisitForm(VisitForm::Kind::StoredVisit, departmentNames(m_context.session.DepartmentNames), this);
    m_studyNrOld = Ui::lockedField(u"StudyNrOld"_s, m_form);
    m_form->xrayRow()->addWidget(m_studyNrOld, 1);
    m_find = Ui::button(u"Find"_s, u"cmdFind"_s, m_form);
    m_clear = Ui::button(u"Clear"_s, u"cmdClear"_s, m_form);
    // With auto-default off, these buttons never become the default button that Return presses
    // while they have focus.
    m_find->setAutoDefault(false);
    m_clear->setAutoDefault(false);
    m_form->folderRow()->addWidget(m_find);
    m_form->folderRow()->addWidget(m_clear);
}

void EditVisitDetailsDialog::addLists()
{
    m_procedures = new ProcedureList(ProcedureList::Kind::StoredExamination, m_form);
    m_patients = new PatientList(PatientList::ColumnWidths::Designed, m_form);
    // Both lists sit in the same place below the form and start hidden; the handlers show one and
    // hide the other.
    for (QWidget *list : {static_cast<QWidget *>(m_procedures), static_cast<QWidget *>(m_patients)}) {
        list->setMinimumHeight(170);
        list->hide();
        m_form->addAcross(list);
    }
}

QDialogButtonBox *EditVisitDetailsDialog::buildButtons()
{
    m_save = Ui::button(u"Save"_s, u"cmdSave"_s, this);
    m_cancel = Ui::button(u"Cancel"_s, u"cmdCancel"_s, this);
    m_delete = Ui::button(u"Delete"_s, u"cmdDelete"_s, this);
    m_save->setEnabled(false);
    m_delete->setEnabled(false);
    return Ui::buttonBox(this, {{m_save, QDialogButtonBox::AcceptRole},
                                {m_cancel, QDialogButtonBox::RejectRole},
                                {m_delete, QDialogButtonBox::DestructiveRole}});
}

void EditVisitDetailsDialog::orderTabs()
{
    // The fields from the top, the buttons beside the folder number after it.
    QList<QWidget *> order{m_form->xrayNo(),    m_form->folderNo(),  m_find,
                           m_clear,             m_form->surname(),   m_form->referrer(),
                           m_form->dateField(), m_form->timeField()};
    order << m_form->classButtons() << m_procedures << m_patients << m_save << m_delete << m_cancel;
    Ui::tabOrder(order);
}

void EditVisitDetailsDialog::connectControls()
{
    // The search belongs to the dialog, is given this dialog and the patient list, and searches by
    // folder number.
    m_search = std::make_unique<PatientSearch>(*this, *m_patients, PatientSearch::Rule::FolderNo, u"Folder No"_s,
                                               u"Patient"_s, m_context);

    connect(m_find, &QPushButton::clicked, this, &EditVisitDetailsDialog::onFindPatient);
    connect(m_clear, &QPushButton::clicked, this, [this] {
        m_form->folderNo()->clear();
        m_form->surname()->clear();
    });
    // Typing a surname brings the procedure list back in place of the patient hits.
    connect(m_form->surname(), &QLineEdit::textChanged, this, [this] {
        m_patients->hide();
        m_procedures->show();
    });
    connect(m_patients, &QTreeWidget::itemClicked, this, &EditVisitDetailsDialog::onChoosePatient);
    connect(m_procedures, &QTreeWidget::itemClicked, this, &EditVisitDetailsDialog::onProcedureClicked);
    // A double click only marks this dialog as the owner window; the picker is opened from
    // itemClicked.
    connect(m_procedures, &QTreeWidget::itemDoubleClicked, this, [this] { m_context.session.OwnerWindow = this; });
    connect(m_save, &QPushButton::clicked, this, &EditVisitDetailsDialog::onSave);
    connect(m_delete, &QPushButton::clicked, this, &EditVisitDetailsDialog::onDelete);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(&m_context.link, &CommandLink::busyEnded, this, [this] { unsetCursor(); });
}

EditVisitDetailsDialog::~EditVisitDetailsDialog() = default;

void EditVisitDetailsDialog::showStudyData(const QStringList &f)
{
    // STDDATA fields by position: 1 is the patient id, 2 the referrer id, 3 the date, 4 the time
    // and 5 to 8 the four option groups. value() gives an empty string for a missing field, and a
    // date or time that does not parse leaves its field as it was.
    m_form->patientId()->setText(f.value(1));
    m_referrerId = f.value(2);
    // The referrer id is shown as placeholder text and kept until referrerListComplete can select
    // the matching entry.
    m_form->referrer()->setPlaceholderText(m_referrerId);
    if (const QDate date = parseVisitDate(f.value(3)); date.isValid())
        m_form->dateField()->setText(visitDateText(date));
    if (const QTime time = parseVisitTime(f.value(4)); time.isValid())
        m_form->timeField()->setText(visitTimeText(time));
    OptionGroup *inOut = m_form->inOut();
    OptionGroup *officeHours = m_form->officeHours();
    OptionGroup *hospital = m_form->hospital();
    OptionGroup *department = m_form->department();
    inOut->setIndex(number(f.value(5), inOut->index()));
    officeHours->setIndex(number(f.value(6), officeHours->index()));
    hospital->setIndex(number(f.value(7), hospital->index()));
    department->setIndex(number(f.value(8), department->index()));
}

void EditVisitDetailsDialog::studyNotFound()
{
    // It is only noted here; examinationLoaded, which comes at the end of the same load, reads it
    // to keep Save and Delete disabled.
    m_notFound = true;
}

QString EditVisitDetailsDialog::patientId() const
{
    return m_form->patientId()->text();
}

QString EditVisitDetailsDialog::procedureXRayNumber() const
{
    return m_form->xrayNo()->text();
}

void EditVisitDetailsDialog::addReferrers(const RecordBatch &records)
{
    m_form->addReferrers(records);
    // Entries arriving select nothing by themselves.
    m_form->referrer()->setCurrentIndex(-1);
}

void EditVisitDetailsDialog::referrerListComplete()
{
    // SetFkeyUeberweiserID: the first entry whose id is the stored one; none leaves the selection.
    bool ok = false;
    // The stored id and the item data are compared as numbers, so a stored " 12" finds the entry
    // whose data is 12. An id that does not parse leaves the combo with nothing selected, as
    // addReferrers left it.
    const int wanted = m_referrerId.trimmed().toInt(&ok);
    if (!ok)
        return;
    for (int i = 0; i < m_form->referrer()->count(); ++i) {
        if (m_form->referrer()->itemData(i).toInt() == wanted) {
            m_form->referrer()->setCurrentIndex(i);
            return;
        }
    }
}

void EditVisitDetailsDialog::addProcedureRecords(const RecordBatch &records)
{
    // ProcDataInsert: row id, procedure id, X-ray number, folder number, description, code.
    for (const Record &r : records)
        m_procedures->appendRow({r.value(2), r.value(3), r.value(4), r.value(5), r.value(1), r.value(0)});
}

void EditVisitDetailsDialog::examinationLoaded()
{
    // AddEmptyProc.
    m_procedures->appendRow({m_form->xrayNo()->text(), m_form->folderNo()->text(), {}, {}, {}, {}});
    m_patients->hide();
    m_procedures->show();
    // STDDATA runs before PROCDATA, so m_notFound is already settled here; for an examination that
    // was not found, Save and Delete stay disabled.
    m_loaded = !m_notFound;
    m_save->setEnabled(m_loaded);
    m_delete->setEnabled(m_loaded);
}

void EditVisitDetailsDialog::onFindPatient()
{
    // Only a folder number of three or more characters swaps in the patient list and posts the
    // status text; the search is started in either case.
    if (m_form->folderNo()->text().size() > 2) {
        m_procedures->hide();
        m_patients->show();
        emit m_context.link.statusText(1, u"Try to connect to ZelServer on "_s + m_context.session.ServerHost);
    }
    m_search->start(m_form->folderNo()->text(), m_form->surname()->text());
}

void EditVisitDetailsDialog::onChoosePatient(QTreeWidgetItem *row)
{
    const QStringList f = PatientList::fields(row);
    // A row that yields no fields does nothing.
    if (f.isEmpty())
        return;
    // takePatient fills the form from the row's fields, and its result becomes the session's
    // selected patient.
    m_context.session.SelectedPatient = m_form->takePatient(f);
    m_patients->hide();
    m_procedures->show();
}

void EditVisitDetailsDialog::onProcedureClicked(QTreeWidgetItem *row)
{
    // The clicked row is made current before the modal picker opens, and the pick comes back
    // through procedurePicked.
    m_procedures->setCurrentRowIndex(m_procedures->indexOfTopLevelItem(row));
    m_context.session.OwnerWindow = this;
    ProcListDialog picker(m_context, this);
    picker.exec();
}

ExamUpdate EditVisitDetailsDialog::currentValues() const
{
    ExamUpdate u;
    // StudyNrOld is the number the examination was opened under and StudyNr the one typed now, and
    // the update carries both.
    u.StudyNrOld = m_studyNrOld->text();
    u.StudyNr = m_form->xrayNo()->text();
    u.PatientId = m_form->patientId()->text();
    u.FolderNo = m_form->folderNo()->text();
    u.ReferrerId = m_form->referrerId();
    u.classes = m_form->classes();
    u.date = m_form->visitDate();
    u.time = m_form->visitTime();
    u.rows = m_procedures->rows();
    return u;
}

void EditVisitDetailsDialog::onSave()
{
    if (!m_loaded)
        return;
    const ExamUpdate update = currentValues();
    // A non-empty text from examUpdateProblem stops the save with a warning, and nothing is sent.
    if (const QString problem = examUpdateProblem(update); !problem.isEmpty()) {
        m_context.prompter.warning(AppTitle, problem);
        return;
    }
    // The update is kept in a member because the STDUPDATE and PROCUPDATE handlers read it through
    // savingUpdate after this method has returned.
    m_saving = update;
    m_context.session.TargetWindow = this;
    Ui::setBusy(*this);
    m_context.link.StartCommand(Command::STDUPDATE);
}

void EditVisitDetailsDialog::onDelete()
{
    if (!m_loaded)
        return;
    // The examination that was opened, whatever number is typed now.
    bool ok = false;
    // toInt fails on empty or non-numeric text, and 0 or a negative number is refused as well, so
    // no DELSTUDY is started for such a number.
    const int number = m_studyNrOld->text().toInt(&ok);
    if (!ok || number <= 0)
        return;
    // DELSTUDY's sender and its reply read the number from ExamState, not from the dialog.
    m_context.session.state<ExamState>().DeleteXRayNo = number;
    m_context.session.TargetWindow = this;
    m_context.link.StartCommand(Command::DELSTUDY);
    Ui::setBusy(*this);
}

void EditVisitDetailsDialog::updateDone()
{
    m_updated = true;
    // Accepting with m_updated set lets the caller tell a saved update from a cancel; deletionDone
    // rejects instead.
    accept();
}

void EditVisitDetailsDialog::deletionDone()
{
    reject();
}

void EditVisitDetailsDialog::addPatientRecords(const RecordBatch &records)
{
    m_patients->addRecords(records);
}

void EditVisitDetailsDialog::patientListComplete()
{
    m_patients->finish();
}

QString EditVisitDetailsDialog::pickXRayNumber() const
{
    return m_form->xrayNo()->text();
}

QString EditVisitDetailsDialog::pickFolderNumber() const
{
    return m_form->folderNo()->text();
}

void EditVisitDetailsDialog::procedurePicked(const ProcedureRow &pick)
{
    m_procedures->applyPick(pick);
}
