/*
 * The window for entering a new examination (fNewVisit). It builds its controls around a
 * VisitForm, starts server commands, and receives their replies through its NewVisitHost,
 * ProcedurePickHost and patient-list methods. Before each command it sets the session's
 * TargetWindow to itself so the reply handler finds it. In outline: the constructor checks the
 * X-ray number supply, "New" and "Find" request a study id, leaving the folder number looks the
 * patient up, choosing a patient fetches the previous X-ray number, "Save" checks, confirms and
 * starts the save chain on a copy of the values, and "Cancel" returns a number this window
 * reserved.
 */
#include "newvisitwindow.h"

#include "confirmdialog.h"
#include "examcommands.h"
#include "examrequests.h"
#include "examstate.h"
#include "optiongroup.h"
#include "procedurelist.h"
#include "proclistdialog.h"
#include "visitform.h"
#include "visitlist.h"

#include "core/apptitle.h"
#include "core/prompter.h"
#include "core/session.h"
#include "link/commandlink.h"
#include "link/replyhelpers.h"
#include "patients/patientlist.h"
#include "patients/patientrules.h"
#include "patients/patientsearch.h"
#include "ui/menuids.h"
#include "ui/taskdesk.h"
#include "ui/widgets.h"
#include "wire/typedtext.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateTime>
#include <QFocusEvent>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

constexpr QStringView kInsertXRayNo = u"Please insert 'XRay No'!";
constexpr QStringView kInvalidFolderNo = u"Please insert a valid 'Folder No'";

// Green marks the chosen department and pink the others. Red and green show whether the
// appointment option is off or on.
const QColor kChosen(128, 255, 128);
const QColor kNotChosen(255, 192, 192);
const QColor kBookRed(255, 0, 0);
const QColor kBookGreen(0, 192, 0);

void paint(QAbstractButton *button, const QColor &colour)
{
    // The style sheet replaces any style sheet the button had before.
    button->setStyleSheet(u"background-color: %1;"_s.arg(colour.name()));
}

// Focus changes the user makes with the keyboard or the mouse. Everything else moves the focus too:
// the window being shown, activated or maximised by the workspace or the window manager, a message
// box coming and going, a pop-up, the window closing; none of that is the user leaving a field.
bool userMove(const QFocusEvent *event)
{
    switch (event->reason()) {
    case Qt::MouseFocusReason:
    case Qt::TabFocusReason:
    case Qt::BacktabFocusReason:
    case Qt::ShortcutFocusReason:
        return true;
    default:
        return false;
    }
}

} // namespace

NewVisitWindow::NewVisitWindow(const TaskContext &context, QWidget *parent)
    : QWidget(parent)
    , m_context(context)
{
    setObjectName(u"fNewVisit"_s);
    setWindowTitle(Caption.toString());
    setWindowIcon(QApplication::windowIcon());

    QLabel *heading = buildHeading();
    QFrame *panel = buildPanel();
    // The panel stays centred in the window.
    auto *centre = new QGridLayout(this);
    // Columns 0 and 2 and the empty row 2 take all extra space, so the heading and the panel keep
    // to the middle column at the top.
    centre->setContentsMargins(18, 14, 18, 14);
    centre->addWidget(heading, 0, 1);
    centre->addWidget(panel, 1, 1);
    centre->setColumnStretch(0, 1);
    centre->setColumnStretch(2, 1);
    centre->setRowStretch(2, 1);

    // These steps need the widgets that buildPanel created. connectControls also creates m_search,
    // which needs m_patients.
    orderTabs();
    showStartValues();
    connectControls();

    // Supply check: warns when few free X-ray numbers are left.
    m_context.session.TargetWindow = this;
    m_context.link.StartCommand(Command::FREEXRAY);
}

QLabel *NewVisitWindow::buildHeading()
{
    auto *heading = Ui::named<QLabel>(u"lblHeading"_s, u"Enter New Examination/Visit"_s, this);
    QFont font = heading->font();
    font.setPointSizeF(font.pointSizeF() * 1.4);
    font.setBold(true);
    heading->setFont(font);
    return heading;
}

QFrame *NewVisitWindow::buildPanel()
{
    auto *panel = Ui::named<QFrame>(u"fraPanel"_s, this);
    panel->setFrameShape(QFrame::StyledPanel);
    // The form must exist first, because the add helpers place their widgets into its rows.
    m_form = new VisitForm(VisitForm::Kind::NewVisit, departmentNames(m_context.session.DepartmentNames), panel);
    addNumberButtons();
    addAppointmentOption();
    addHiddenFields();
    addLists();
    addSaveAndCancel();
    auto *layout = new QVBoxLayout(panel);
    layout->addWidget(m_form);
    panel->setMinimumWidth(760);
    panel->setMaximumWidth(980);
    return panel;
}

void NewVisitWindow::addNumberButtons()
{
    m_new = Ui::button(u"New"_s, u"cmdNew"_s, m_form);
    m_findXRay = Ui::button(u"Find"_s, u"cmdFind2"_s, m_form);
    // This hidden, locked field receives the study id from setStudyId. Its textChanged signal
    // drives onStudyIdChanged.
    m_studyId = Ui::lockedField(u"StudyID"_s, m_form);
    m_studyId->hide();
    m_form->xrayRow()->addWidget(m_new);
    m_form->xrayRow()->addWidget(m_findXRay);

    m_findPatient = Ui::button(u"Find"_s, u"cmdFind"_s, m_form);
    m_previous = Ui::button(u"Prev. XRay No."_s, u"cmdExistXray"_s, m_form);
    m_oldStudyNr = Ui::named<QLineEdit>(u"txtOldStudynr"_s, m_form);
    m_oldStudyNr->setMaximumWidth(110);
    m_form->folderRow()->addWidget(m_findPatient);
    m_form->folderRow()->addSpacing(16);
    m_form->folderRow()->addWidget(m_previous);
    m_form->folderRow()->addWidget(m_oldStudyNr);
}

void NewVisitWindow::addAppointmentOption()
{
    m_appointment = Ui::button(u"Appointmentsystem"_s, u"optApp"_s, m_form);
    // With autoDefault off, Enter does not press this button. Its clicked signal is never
    // connected; the event filter handles mouse presses on it instead.
    m_appointment->setAutoDefault(false);
    m_appointment->installEventFilter(this);
    // This writes false into the session's ExamState, so a choice left over from an earlier window
    // starts out off.
    setAppointmentOption(false);
    m_form->addField(m_appointment, Qt::AlignLeft);
}

void NewVisitWindow::addHiddenFields()
{
    m_studyDesc = Ui::named<QLineEdit>(u"StudyDesc"_s, m_form);
    // StudyDesc stays hidden and disabled. It carries the X-ray number that currentValues saves as
    // the description.
    m_studyDesc->setEnabled(false);
    m_studyDesc->hide();
    // This hidden field supplies the surname that onFindPatient passes to m_search->start.
    m_surnameSearch = Ui::named<QLineEdit>(u"PATNachnameSearch"_s, m_form);
    m_surnameSearch->hide();
}

void NewVisitWindow::addLists()
{
    // The three lists share one place; one of them is shown at a time.
    m_patients = new PatientList(PatientList::ColumnWidths::Designed, m_form);
    m_visits = new VisitList(VisitList::Columns::NewVisit, departmentNames(m_context.session.DepartmentNames), m_form);
    m_procedures = new ProcedureList(ProcedureList::Kind::NewExamination, m_form);
    auto *lists = new QVBoxLayout;
    lists->setContentsMargins(0, 0, 0, 0);
    for (QWidget *list : {static_cast<QWidget *>(m_patients), static_cast<QWidget *>(m_visits),
                          static_cast<QWidget *>(m_procedures)}) {
        list->setMinimumHeight(200);
        lists->addWidget(list);
    }
    m_form->addAcross(lists);
}

void NewVisitWindow::addSaveAndCancel()
{
    m_save = Ui::button(u"Save"_s, u"cmdSave"_s, m_form);
    m_cancel = Ui::button(u"Cancel"_s, u"cmdCancel"_s, m_form);
    m_form->addAcross(
        Ui::buttonBox(m_form, {{m_save, QDialogButtonBox::AcceptRole}, {m_cancel, QDialogButtonBox::RejectRole}}));
}

void NewVisitWindow::orderTabs()
{
    // The fields a user fills first, then the buttons beside them, the classifications, and what
    // is below them.
    QList<QWidget *> order{m_form->xrayNo(),   m_form->folderNo(), m_form->referrer(), m_form->dateField(),
                           m_form->timeField(), m_new,             m_findXRay,         m_findPatient,
                           m_previous,          m_oldStudyNr};
    // classButtons() is appended as a whole list, in its own order.
    order << m_form->classButtons() << m_appointment << m_studyDesc << m_surnameSearch << m_patients << m_visits << m_procedures << m_save
          << m_cancel;
    Ui::tabOrder(order);
}

void NewVisitWindow::showStartValues()
{
    m_form->dateField()->setText(visitDateText(QDate::currentDate()));
    m_form->timeField()->setText(visitTimeText(QTime::currentTime()));
    m_findPatient->setEnabled(false);
    m_findPatient->setDefault(true);
    // The option is shown only when the setting is on, installExamTasks has set the callback, a
    // desk exists, and that desk has the appointment task.
    m_appointment->setVisible(m_context.session.settings.UseAppSystem
                              && bool(m_context.session.state<ExamState>().OpenAppointmentSystem) && m_context.desk
                              && m_context.desk->hasTask(MenuIds::AppointmentSystem));
    showList(Shown::Patients);
}

void NewVisitWindow::connectControls()
{
    QLineEdit *folderNo = m_form->folderNo();
    folderNo->installEventFilter(this);
    m_form->referrer()->installEventFilter(this);
    // textEdited fires only on user edits, not on setText, so a folder number filled from a visit
    // row does not trigger the check on leaving the field.
    connect(folderNo, &QLineEdit::textEdited, this, [this] { m_folderNoTyped = true; });

    // PatientSearch gets this window as its host and fills m_patients through addPatientRecords
    // and patientListComplete.
    m_search = std::make_unique<PatientSearch>(*this, *m_patients, PatientSearch::Rule::FolderNo, u"Folder No"_s,
                                               u"Find Surname"_s, m_context);

    connect(m_new, &QPushButton::clicked, this, &NewVisitWindow::onNew);
    connect(m_findXRay, &QPushButton::clicked, this, &NewVisitWindow::onFindXRayNo);
    connect(m_findPatient, &QPushButton::clicked, this, &NewVisitWindow::onFindPatient);
    // Enter in the folder number runs a search only after "Find" has been enabled by "New" or by a
    // change to the X-ray number.
    connect(folderNo, &QLineEdit::returnPressed, this, [this] {
        if (m_findPatient->isEnabled())
            onFindPatient();
    });
    // EXISTXRAY reads folderNumber(), and its reply fills m_oldStudyNr through
    // setPreviousXRayNumber.
    connect(m_previous, &QPushButton::clicked, this, [this] {
        m_context.session.TargetWindow = this;
        m_context.link.StartCommand(Command::EXISTXRAY);
    });
    connect(m_studyId, &QLineEdit::textChanged, this, &NewVisitWindow::onStudyIdChanged);
    // Any change to the X-ray number enables "Find". Once a patient has been chosen, the session's
    // selected patient follows the number as it is edited.
    connect(m_form->xrayNo(), &QLineEdit::textChanged, this, [this](const QString &text) {
        m_findPatient->setEnabled(true);
        if (m_patientChosen)
            m_context.session.SelectedPatient.StudyNr = text;
    });
    connect(m_form->surname(), &QLineEdit::textChanged, this, &NewVisitWindow::onSurnameChanged);
    connect(m_patients, &QTreeWidget::itemClicked, this, &NewVisitWindow::onChoosePatient);
    connect(m_patients, &QTreeWidget::itemDoubleClicked, this, [this] { showList(Shown::Procedures); });
    connect(m_visits, &QTreeWidget::itemClicked, this, &NewVisitWindow::onChooseVisit);
    connect(m_visits, &QTreeWidget::itemDoubleClicked, this, [this] { showList(Shown::Procedures); });
    connect(m_procedures, &QTreeWidget::itemClicked, this, &NewVisitWindow::onProcedureClicked);
    // A double click only records this window as the owner; a single click already opened the
    // picker.
    connect(m_procedures, &QTreeWidget::itemDoubleClicked, this, [this] { m_context.session.OwnerWindow = this; });
    connect(m_form->department(), &OptionGroup::clicked, this, &NewVisitWindow::onDepartmentClicked);
    connect(m_save, &QPushButton::clicked, this, &NewVisitWindow::onSave);
    connect(m_cancel, &QPushButton::clicked, this, &NewVisitWindow::cancel);
    // The busy cursor set by Ui::setBusy is removed when the link reports that it is no longer
    // busy.
    connect(&m_context.link, &CommandLink::busyEnded, this, [this] { unsetCursor(); });
}

NewVisitWindow::~NewVisitWindow() = default;

void NewVisitWindow::showList(Shown list)
{
    m_patients->setVisible(list == Shown::Patients);
    m_visits->setVisible(list == Shown::Visits);
    m_procedures->setVisible(list == Shown::Procedures);
}

void NewVisitWindow::closeEvent(QCloseEvent *event)
{
    // The flag is set before the base class closes the window, so focus events produced while it
    // closes are ignored by the filter.
    m_closing = true;
    QWidget::closeEvent(event);
}

bool NewVisitWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (m_closing || !isVisible())
        return QWidget::eventFilter(watched, event);
    if (watched == m_form->folderNo() && event->type() == QEvent::FocusOut && m_folderNoTyped
        && userMove(static_cast<QFocusEvent *>(event))) {
        // Only a folder number the user typed is checked; leaving for "Find" or "Cancel" looks
        // nothing up.
        const QWidget *next = QApplication::focusWidget();
        if (next != m_findPatient && next != m_cancel)
            onFolderNoLeft();
    } else if (watched == m_form->referrer() && event->type() == QEvent::FocusIn
               && userMove(static_cast<QFocusEvent *>(event))) {
        onReferrerEntered();
    } else if (watched == m_appointment && event->type() == QEvent::MouseButtonPress) {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() == Qt::LeftButton)
            setAppointmentOption(true);
        else if (mouse->button() == Qt::RightButton)
            setAppointmentOption(false);
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void NewVisitWindow::setAppointmentOption(bool book)
{
    // The choice lives in the session's ExamState rather than in the window; the button colour
    // only mirrors it.
    m_context.session.state<ExamState>().BookAppointment = book;
    paint(m_appointment, book ? kBookGreen : kBookRed);
}

void NewVisitWindow::onNew()
{
    m_context.session.ActionCode = ActionCode::New;
    m_findPatient->setEnabled(true);
    // After "New", "Find" for an existing X-ray number is no longer available in this window.
    m_findXRay->setEnabled(false);
    m_context.session.TargetWindow = this;
    Ui::setBusy(*this);
    m_context.link.StartCommand(Command::NEWSTDID);
}

void NewVisitWindow::onFindXRayNo()
{
    Session &session = m_context.session;
    // The action code is set even when the checks below stop the search.
    session.ActionCode = ActionCode::ExistingXRayNo;
    if (m_form->xrayNo()->text().isEmpty()) {
        m_context.prompter.error(AppTitle, kInsertXRayNo);
        return;
    }
    if (const QString problem =
            TypedText::problem({{u"XRay No"_s, m_form->xrayNo()->text()}, {u"Folder No"_s, m_form->folderNo()->text()}});
        !problem.isEmpty()) {
        m_context.prompter.warning(AppTitle, problem);
        return;
    }
    // An empty folder number becomes "%", which matches any number. The X-ray pattern loses its
    // leading zeros after SqlWildcards has been applied.
    session.SearchXRayNo = StripLeadingZeros(SqlWildcards(m_form->xrayNo()->text()));
    session.SearchFolderNo = m_form->folderNo()->text().isEmpty() ? u"%"_s : SqlWildcards(m_form->folderNo()->text());
    m_visits->clearRows();
    session.TargetWindow = this;
    Ui::setBusy(*this);
    // This starts the same NEWSTDID command as "New"; only the action code set above differs. The
    // visit list is cleared and shown before any reply arrives.
    m_context.link.StartCommand(Command::NEWSTDID);
    showList(Shown::Visits);
}

void NewVisitWindow::onFindPatient()
{
    // With more than two characters the patient list is shown and a status line is posted. The
    // search starts however long the text is.
    if (m_form->folderNo()->text().size() > 2) {
        showList(Shown::Patients);
        emit m_context.link.statusText(1, u"Try to connect to ZelServer on "_s + m_context.session.ServerHost);
    }
    m_search->start(m_form->folderNo()->text(), m_surnameSearch->text());
}

void NewVisitWindow::onFolderNoLeft()
{
    const qsizetype length = m_form->folderNo()->text().size();
    // Only 8 or 10 characters are accepted. For example, 9 characters produce the warning and no
    // lookup.
    if (length != 8 && length != 10) {
        m_context.prompter.warning(AppTitle, kInvalidFolderNo);
        return;
    }
    if (const QString problem = TypedText::problem({{u"Folder No"_s, m_form->folderNo()->text()}}); !problem.isEmpty()) {
        m_context.prompter.warning(AppTitle, problem);
        return;
    }
    m_context.session.TargetWindow = this;
    // PATDATA reads folderNumber(). The reply either fills the patient fields through
    // showPatientData or clears them through patientNotFound.
    m_context.link.StartCommand(Command::PATDATA);
}

void NewVisitWindow::onReferrerEntered()
{
    // The list is requested once the connection is up (its builder sends it).
    m_context.session.ActionCode = ActionCode::ReferrerEntered;
    m_context.session.TargetWindow = this;
    m_context.link.StartCommand(Command::REFPHYS);
}

void NewVisitWindow::onStudyIdChanged(const QString &text)
{
    if (text.size() > 6)
        return;
    // Each study id that arrives appends one empty procedure row carrying the current X-ray
    // number. Example: id 42 becomes "0000042".
    m_studyId->setText(text.rightJustified(7, u'0')); // seven characters: its own change does nothing more
    m_procedures->appendRow({m_form->xrayNo()->text(), {}, {}, {}, {}, {}});
}

void NewVisitWindow::onSurnameChanged(const QString &text)
{
    // Any surname change rebuilds the list as a single row. That row carries the folder number
    // only when the surname is not empty; an empty surname hides the procedures so no list is
    // shown.
    m_procedures->clearRows();
    m_procedures->appendRow({m_form->xrayNo()->text(), text.isEmpty() ? QString() : m_form->folderNo()->text(), {}, {}, {}, {}});
    if (text.isEmpty())
        m_procedures->hide();
    else
        showList(Shown::Procedures);
}

void NewVisitWindow::onChoosePatient(QTreeWidgetItem *row)
{
    const QStringList f = PatientList::fields(row);
    // A click that yields no fields is ignored.
    if (f.isEmpty())
        return;
    m_context.session.SelectedPatient = m_form->takePatient(f);
    m_patientChosen = true;
    m_studyDesc->setText(m_form->xrayNo()->text());
    m_context.session.TargetWindow = this;
    // The chosen patient's previous X-ray number is fetched at once, with EXISTXRAY reading the
    // folder number that takePatient put in the form.
    m_context.link.StartCommand(Command::EXISTXRAY);
}

void NewVisitWindow::onChooseVisit(QTreeWidgetItem *row)
{
    const QStringList f = m_visits->rowFields(row);
    if (f.isEmpty())
        return;
    PatientChoice &chosen = m_context.session.SelectedPatient;
    chosen.PatientId = f.value(VisitList::PatientId);
    chosen.Surname = f.value(VisitList::Surname);
    chosen.FirstName = f.value(VisitList::FirstName);
    m_studyDesc->setText(m_form->xrayNo()->text());

    m_form->folderNo()->setText(f.value(VisitList::FolderNo));
    m_form->surname()->setText(f.value(VisitList::Surname));
    m_form->patientId()->setText(f.value(VisitList::PatientId));
    // Clearing first makes textChanged fire even when the row's number equals the current one. The
    // session's StudyNr is set explicitly just below, because m_patientChosen may still be false
    // while the handler runs.
    m_form->xrayNo()->clear();
    m_form->xrayNo()->setText(f.value(VisitList::XRayNo));
    chosen.StudyNr = m_form->xrayNo()->text();
    chosen.FolderNo = f.value(VisitList::FolderNo);
    m_patientChosen = true;
    m_studyDesc->setText(f.value(VisitList::XRayNo));
    // The initials are the first letters of the surname and the first name; for example, "Abel"
    // and "Ben" give "AB".
    m_form->initials()->setText(f.value(VisitList::Surname).left(1) + f.value(VisitList::FirstName).left(1));
}

void NewVisitWindow::onProcedureClicked(QTreeWidgetItem *row)
{
    // The clicked row becomes current before the picker opens, so procedurePicked fills that row.
    // OwnerWindow lets the picker's handlers reach this window while the picker runs modal.
    m_procedures->setCurrentRowIndex(m_procedures->indexOfTopLevelItem(row));
    m_context.session.OwnerWindow = this;
    ProcListDialog picker(m_context, this);
    picker.exec();
}

void NewVisitWindow::onDepartmentClicked(int index)
{
    const OptionGroup *departments = m_form->department();
    // All department buttons are repainted, so only the clicked one shows as chosen.
    for (int i = 0; i < departments->count(); ++i)
        paint(departments->button(i), i == index ? kChosen : kNotChosen);
}

NewExamination NewVisitWindow::currentValues() const
{
    NewExamination exam;
    exam.StudyId = m_studyId->text();
    exam.StudyNr = m_form->xrayNo()->text();
    // The description holds the X-ray number; a patient taken by folder number leaves it unset.
    exam.StudyDesc = m_studyDesc->text().isEmpty() ? m_form->xrayNo()->text() : m_studyDesc->text();
    exam.PatientId = m_form->patientId()->text();
    exam.ReferrerId = m_form->referrerId();
    exam.classes = m_form->classes();
    exam.date = m_form->visitDate();
    exam.time = m_form->visitTime();
    exam.rows = m_procedures->rows();
    return exam;
}

void NewVisitWindow::onSave()
{
    // Once STDNEW has stored the examination, "Save" does nothing.
    if (m_stored)
        return;
    const NewExamination exam = currentValues();
    if (const QString problem = newExaminationProblem(exam); !problem.isEmpty()) {
        m_context.prompter.warning(AppTitle, problem);
        return;
    }
    if (!ConfirmDialog::confirm(this))
        return;
    // The chain works on the confirmed values, whatever is changed meanwhile.
    m_saving = exam;
    m_context.session.TargetWindow = this;
    Ui::setBusy(*this);
    // NEWUID starts the save chain; the chain reads m_saving through savingExamination.
    m_context.link.StartCommand(Command::NEWUID);
}

void NewVisitWindow::addReferrers(const RecordBatch &records)
{
    m_form->addReferrers(records);
}

void NewVisitWindow::referrerListComplete()
{
    // The window and its workspace frame are shown only after the whole referrer list has arrived.
    if (auto *frame = qobject_cast<QMdiSubWindow *>(parentWidget()))
        frame->show();
    show();
}

void NewVisitWindow::addVisitRecords(const RecordBatch &records)
{
    m_visits->addRecords(records);
}

void NewVisitWindow::visitListComplete()
{
    m_visits->finish();
}

void NewVisitWindow::setStudyId(std::int32_t id)
{
    // The unpadded id fires onStudyIdChanged, which pads it and appends a procedure row.
    m_studyId->setText(QString::number(id));
}

QString NewVisitWindow::folderNumber() const
{
    return m_form->folderNo()->text();
}

void NewVisitWindow::showPatientData(const QStringList &fields)
{
    m_form->patientId()->setText(fields.value(0));
    m_form->surname()->setText(fields.value(1));
    m_form->initials()->setText(fields.value(2));
}

void NewVisitWindow::patientNotFound()
{
    m_form->patientId()->clear();
    m_form->surname()->clear();
    m_form->initials()->clear();
}

void NewVisitWindow::xrayNumberDrawn(std::int32_t number)
{
    // The number is remembered so that cancel can release it; setting the text also enables
    // "Find".
    m_reserved = number;
    m_form->xrayNo()->setText(QString::number(number));
}

void NewVisitWindow::setPreviousXRayNumber(std::int32_t number)
{
    m_oldStudyNr->setText(QString::number(number));
}

void NewVisitWindow::examinationStored()
{
    // The number is the stored examination's now; "Save" would store the examination twice.
    m_stored = true;
    // With zero here, cancel no longer releases the number.
    m_reserved = 0;
    m_save->setEnabled(false);
}

void NewVisitWindow::saveChainEnded(SaveEnd end)
{
    // Closing goes through closeTask, which marks the window as closing first.
    if (end == SaveEnd::Close) {
        closeTask();
        return;
    }
    // Hidden, not closed: the appointment booking may still read its X-ray number.
    if (auto *frame = qobject_cast<QMdiSubWindow *>(parentWidget()))
        frame->hide();
    else
        hide();
}

void NewVisitWindow::addPatientRecords(const RecordBatch &records)
{
    m_patients->addRecords(records);
}

void NewVisitWindow::patientListComplete()
{
    m_patients->finish();
}

QString NewVisitWindow::pickXRayNumber() const
{
    return m_form->xrayNo()->text();
}

QString NewVisitWindow::pickFolderNumber() const
{
    return m_form->folderNo()->text();
}

void NewVisitWindow::procedurePicked(const ProcedureRow &pick)
{
    // The row that onProcedureClicked made current receives the pick.
    m_procedures->applyPick(pick);
}

void NewVisitWindow::cancel()
{
    // Only the number this window reserved goes back: a number typed or taken over from a stored
    // examination belongs to that examination.
    if (m_reserved > 0) {
        // The number reaches XRAYUPDATE2 through the session's WorkNumber. std::exchange clears
        // m_reserved at the same time, so a second cancel releases nothing.
        m_context.session.WorkNumber = std::exchange(m_reserved, 0);
        m_context.link.StartCommand(Command::XRAYUPDATE2);
    }
    closeTask();
}

void NewVisitWindow::closeTask()
{
    // The flag is set before the window closes, so the event filter ignores the focus events that
    // closing produces.
    m_closing = true;
    Ui::closeTaskWindow(*this);
}
