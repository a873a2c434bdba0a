#include "reportwindow.h"

#include "recorderwindow.h"
#include "reportdrafts.h"
#include "reportprintdialog.h"
#include "reportrequests.h"
#include "reporttextbox.h"

#include "core/apptitle.h"
#include "core/logbook.h"
#include "core/prompter.h"
#include "core/session.h"
#include "exams/examtasks.h"
#include "exams/visitsearchwindow.h"
#include "link/commandlink.h"
#include "ui/widgets.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDate>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <exception>

using namespace Qt::StringLiterals;

namespace {

constexpr QStringView kNewHeading = u"Enter New Report";
constexpr QStringView kEditHeading = u"Edit/Update Report";
constexpr QStringView kCancelQuestion = u"Do you want to cancel 'Enter New Report'?";
constexpr QStringView kNotFound = u"Document not found!";
constexpr QStringView kDraftQuestion =
    u"A report of this examination that has not reached the server was kept on this"
    u" computer.\r\n\r\nDo you want to restore it?";
constexpr QStringView kUnsavedAfterVoice =
    u"The dictation is saved. The written report has not been saved yet and stays"
    u" open.";

// A box of the panel that shows what the finder chose: grey and read-only, its text selectable.
QLineEdit *shownField(const QString &name)
{
    return Ui::lockedField(name, nullptr, Qt::ClickFocus);
}

QLabel *label(const QString &text, QWidget *buddy)
{
    auto *l = new QLabel(text);
    l->setBuddy(buddy);
    return l;
}

} // namespace

ReportWindow::ReportWindow(const TaskContext &context, ActionCode mode, QWidget *parent)
    : QWidget(parent)
    , m_desk(taskDesk(context))
    , m_context(context)
    , m_mode(mode)
{
    setObjectName(u"fNewReport"_s);
    setWindowTitle(Caption.toString());
    setWindowIcon(QApplication::windowIcon());

    m_panel = Ui::named<QFrame>(u"pBox"_s, this);
    m_panel->setFrameShape(QFrame::StyledPanel);
    m_panel->setAutoFillBackground(true);
    QPalette panelGrey = m_panel->palette();
    panelGrey.setColor(QPalette::Window, QColor(0xc8, 0xc8, 0xc8));
    m_panel->setPalette(panelGrey);

    m_heading =
        Ui::named<QLabel>(u"Label1"_s, (m_mode == ActionCode::EditReport ? kEditHeading : kNewHeading).toString());
    QFont headingFont = m_heading->font();
    headingFont.setBold(true);
    headingFont.setPointSizeF(headingFont.pointSizeF() * 1.5);
    m_heading->setFont(headingFont);
    m_report = Ui::named<ReportTextBox>(u"txtReport"_s);
    m_report->setTabChangesFocus(false);

    auto *panelLayout = new QVBoxLayout(m_panel);
    panelLayout->setContentsMargins(18, 14, 18, 14);
    panelLayout->setSpacing(10);
    panelLayout->addWidget(m_heading);
    panelLayout->addLayout(buildFields());
    panelLayout->addWidget(m_report, 1);
    panelLayout->addLayout(buildButtons());
    m_panel->resize(900, 620);

    watchEditing();
    connect(&m_context.link, &CommandLink::busyEnded, this, [this] { unsetCursor(); });
}

// The examination the finder chose, the radiologist, the date and the typist; the hidden boxes of
// the document id and the examination's key.
QLayout *ReportWindow::buildFields()
{
    m_patientName = shownField(u"PATNachname"_s);
    m_folderNo = shownField(u"PATID1"_s);
    m_xrayNo = shownField(u"txtXRayNo"_s);
    m_radiologist = Ui::named<QComboBox>(u"cmbRad"_s);
    m_radiologist->setMinimumContentsLength(24);
    m_date = Ui::named<QLineEdit>(u"txtDate"_s);
    m_typist = Ui::named<QLineEdit>(u"txtTyp"_s);
    m_docId = Ui::named<QLineEdit>(u"DocID"_s, m_panel);
    m_docId->hide();
    m_studyDesc = Ui::named<QLineEdit>(u"StudyDesc"_s, m_panel);
    m_studyDesc->setEnabled(false);
    m_studyDesc->hide();

    auto *fields = new QGridLayout;
    fields->setHorizontalSpacing(10);
    fields->setVerticalSpacing(8);
    fields->addWidget(label(u"Patient"_s, m_patientName), 0, 0);
    fields->addWidget(m_patientName, 0, 1);
    fields->addWidget(label(u"Folder_No"_s, m_folderNo), 0, 2);
    fields->addWidget(m_folderNo, 0, 3);
    fields->addWidget(label(u"XRayNo"_s, m_xrayNo), 0, 4);
    fields->addWidget(m_xrayNo, 0, 5);
    fields->addWidget(label(u"Radiologist"_s, m_radiologist), 1, 0);
    fields->addWidget(m_radiologist, 1, 1);
    fields->addWidget(label(u"Report_Date"_s, m_date), 1, 2);
    fields->addWidget(m_date, 1, 3);
    fields->addWidget(label(u"Typist"_s, m_typist), 1, 4);
    fields->addWidget(m_typist, 1, 5);
    fields->setColumnStretch(1, 3);
    fields->setColumnStretch(3, 1);
    fields->setColumnStretch(5, 1);
    return fields;
}

QLayout *ReportWindow::buildButtons()
{
    auto *find = Ui::button(u"Find"_s, u"cmdFind"_s, m_panel);
    auto *voice = Ui::button(u"Voice Report"_s, u"cmdVoice"_s, m_panel);
    m_save = Ui::button(m_mode == ActionCode::EditReport ? u"Update"_s : u"Save"_s, u"cmdSave"_s, m_panel);
    m_save->setEnabled(false);
    auto *cancel = Ui::button(u"Cancel"_s, u"cmdExit"_s, m_panel);
    auto *print = Ui::button(u"Print Report"_s, u"cmdPrint"_s, m_panel);
    auto *toReport = Ui::button(u"Report"_s, u"cmdReport"_s, m_panel);
    connect(find, &QPushButton::clicked, this, &ReportWindow::onFind);
    connect(voice, &QPushButton::clicked, this, &ReportWindow::onVoice);
    connect(m_save, &QPushButton::clicked, this, &ReportWindow::onSave);
    connect(cancel, &QPushButton::clicked, this, &ReportWindow::onCancel);
    connect(print, &QPushButton::clicked, this, &ReportWindow::onPrint);
    connect(toReport, &QPushButton::clicked, this, [this] { m_report->setFocus(); });

    auto *buttons = new QHBoxLayout;
    for (QPushButton *b : {find, voice, toReport, print})
        buttons->addWidget(b);
    buttons->addStretch(1);
    buttons->addWidget(m_save);
    buttons->addWidget(cancel);
    return buttons;
}

// What the user changes: the save rule follows it, a typed text is kept as a draft.
void ReportWindow::watchEditing()
{
    connect(m_report, &QPlainTextEdit::textChanged, this, &ReportWindow::textEdited);
    for (QLineEdit *field : {m_typist, m_date, m_folderNo, m_patientName, m_xrayNo})
        connect(field, &QLineEdit::textChanged, this, &ReportWindow::updateSaveButton);
    connect(m_radiologist, &QComboBox::currentIndexChanged, this, &ReportWindow::updateSaveButton);
    connect(m_radiologist, &QComboBox::activated, this, &ReportWindow::updateSaveButton);

    // A draft is written a moment after the typing stops, not on every key.
    m_draftTimer.setSingleShot(true);
    m_draftTimer.setInterval(1000);
    connect(&m_draftTimer, &QTimer::timeout, this, &ReportWindow::keepDraft);
    // The examination is picked on the first click of the finder's double click; a question asked
    // then would take the second click, which hides the finder. So it waits until a double click
    // would be over, and a further pick starts the wait again.
    m_offerTimer.setSingleShot(true);
    m_offerTimer.setInterval(QApplication::doubleClickInterval() + 100);
    connect(&m_offerTimer, &QTimer::timeout, this, &ReportWindow::offerDraft);
}

ReportWindow::~ReportWindow() = default;

void ReportWindow::load()
{
    startCommand(m_mode == ActionCode::EditReport ? Command::DOCLIST2 : Command::NEWDOCID);
}

void ReportWindow::startCommand(Command command)
{
    m_context.session.TargetWindow = this;
    Ui::setBusy(*this);
    try {
        m_context.link.StartCommand(command);
    } catch (const std::exception &failure) {
        m_context.log.LogError(5, QString::fromLocal8Bit(failure.what()), u"fNewReport"_s);
        unsetCursor();
    }
}

void ReportWindow::setDocumentId(std::int32_t id)
{
    m_docId->setText(QString::number(id));
}

void ReportWindow::documentNotCreated()
{
    Ui::closeTaskWindow(*this);
}

void ReportWindow::addRadiologists(const RecordBatch &records)
{
    // A combo box chooses its first entry by itself when its list fills: a report would then go out
    // under a radiologist nobody chose. The user (or the stored report) chooses.
    const int chosen = m_radiologist->currentIndex();
    m_radiologist->setUpdatesEnabled(false);
    for (const auto &[name, id] : ReportRequests::radiologists(records))
        m_radiologist->addItem(name, id);
    m_radiologist->setCurrentIndex(chosen);
    m_radiologist->setUpdatesEnabled(true);
}

void ReportWindow::radiologistListComplete()
{
    if (m_shown)
        return;
    m_shown = true;
    if (m_mode != ActionCode::EditReport)
        m_date->setText(QLocale::system().toString(QDate::currentDate(), QLocale::ShortFormat));
    updateSaveButton();
    if (auto *frame = qobject_cast<QMdiSubWindow *>(parentWidget()))
        frame->showMaximized();
    else
        showMaximized();
    m_report->setFocus();
}

ReportHeader ReportWindow::reportHeader() const
{
    ReportHeader header;
    header.docId = m_docId->text();
    header.xrayNo = m_xrayNo->text();
    header.studyKey = m_studyDesc->text();
    header.typist = m_typist->text();
    header.radiologistId = m_radiologist->currentIndex() >= 0 ? m_radiologist->currentData().toInt() : 0;
    header.reportDate = m_date->text();
    return header;
}

QString ReportWindow::reportText() const
{
    return m_report->reportText();
}

void ReportWindow::ShowReportText(const QString &text)
{
    m_filling = true;
    m_report->setReportText(text);
    m_filling = false;
    m_unsaved = false;
    updateSaveButton();
}

void ReportWindow::ShowReportHeader(const QStringList &fields)
{
    if (fields.isEmpty()) {
        m_context.prompter.error(AppTitle, kNotFound);
    } else {
        m_docId->setText(fields.value(0));
        m_typist->setText(fields.value(3));
        m_date->setText(fields.value(5));
        bool ok = false;
        const int id = fields.value(4).trimmed().toInt(&ok);
        for (int i = 0; ok && i < m_radiologist->count(); ++i) {
            if (m_radiologist->itemData(i).toInt() == id) {
                m_radiologist->setCurrentIndex(i);
                break;
            }
        }
    }
    // The stored report is in: now a draft of this examination can be offered beside it. Not from
    // inside the reply's handling, which a question box would hold up.
    m_offerTimer.start();
}

void ReportWindow::reportSaved()
{
    ReportDrafts(m_context.appFolder).discard(m_studyUid);
    m_unsaved = false;
    m_draftTimer.stop();
    Ui::closeTaskWindow(*this);
}

void ReportWindow::reportNotSaved()
{
    keepDraft();
}

void ReportWindow::examinationPicked(const ExamPick &pick)
{
    // What was typed for the examination in hand stays kept for it; what was typed before any was
    // chosen goes with the one chosen now.
    const bool typedWithoutExamination = m_unsaved && m_studyUid.isEmpty();
    if (m_unsaved)
        keepDraft();
    m_folderNo->setText(pick.field(ExamPick::FolderNo));
    m_patientName->setText(pick.field(ExamPick::Surname) + u' ' + pick.field(ExamPick::FirstName));
    m_xrayNo->setText(pick.field(ExamPick::XRayNo));
    m_studyUid = pick.field(ExamPick::StudyUid);
    m_context.session.StudyUid = m_studyUid;
    updateSaveButton();
    if (m_mode != ActionCode::EditReport) {
        if (m_unsaved)
            keepDraft(); // typed before the examination was chosen: now it has one
        else
            m_offerTimer.start();
        return;
    }
    if (typedWithoutExamination)
        keepDraft(); // offered beside the stored report once that is in
    const QString description = pick.field(ExamPick::StudyDesc);
    m_studyDesc->setText(description.isEmpty() ? pick.field(ExamPick::XRayNo) : description);
    ShowReportText({});
    m_context.link.CloseSocket();
    startCommand(Command::REPLOAD);
}

DictationHeader ReportWindow::dictationHeader() const
{
    const ReportHeader header = reportHeader();
    return {header.docId, header.xrayNo, header.studyKey, header.typist, header.radiologistId};
}

void ReportWindow::dictationSaved()
{
    // The dictation is the server's now; typed text it has not got yet keeps the window open.
    if (m_unsaved) {
        m_context.prompter.information(Caption, kUnsavedAfterVoice);
        return;
    }
    Ui::closeTaskWindow(*this);
}

void ReportWindow::onFind()
{
    // Text typed and not yet saved is not thrown away by looking for the examination.
    if (!m_unsaved)
        ShowReportText({});
    m_context.session.OwnerWindow = this;
    // The workspace restores the report window to a normal frame when it maximises the finder over
    // it; once the finder has gone, the report window is maximised again as it was.
    auto *frame = qobject_cast<QMdiSubWindow *>(parentWidget());
    const bool maximised = frame && frame->isMaximized();
    VisitSearchWindow *finder = openExamFinder(m_desk);
    auto *finderFrame = qobject_cast<QMdiSubWindow *>(finder->parentWidget());
    if (maximised && finderFrame) {
        Ui::whenHidden(*finderFrame, *frame, [frame] {
            if (!frame->isMaximized())
                frame->showMaximized();
        });
    }
}

void ReportWindow::onSave()
{
    if (m_studyDesc->text().isEmpty())
        m_studyDesc->setText(m_xrayNo->text());
    const bool update = m_mode == ActionCode::EditReport;
    if (const QString problem = ReportRequests::savingProblem(reportHeader(), m_studyUid, reportText(), update);
        !problem.isEmpty()) {
        m_context.prompter.warning(Caption, problem);
        return;
    }
    keepDraft();
    startCommand(update ? Command::REPUPDATE : Command::REPSEND);
}

void ReportWindow::onCancel()
{
    if (m_context.prompter.question(windowTitle(), kCancelQuestion, Prompter::Buttons::YesNoDefaultNo)
        != Prompter::Answer::Yes)
        return;
    m_discarded = true;
    m_draftTimer.stop();
    ReportDrafts(m_context.appFolder).discard(m_studyUid);
    Ui::closeTaskWindow(*this);
}

void ReportWindow::onVoice()
{
    if (m_studyDesc->text().isEmpty())
        m_studyDesc->setText(m_xrayNo->text());
    m_context.session.StudyUid = m_studyUid;
    openVoiceRecorder(m_context,
                      VoiceReport{m_patientName->text(), m_xrayNo->text(), m_folderNo->text(), m_radiologist->currentText()},
                      this);
}

void ReportWindow::onPrint()
{
    ReportPrintDialog print(m_context.dialogs, this);
    print.setReport(m_date->text(), m_folderNo->text(), m_patientName->text(), m_radiologist->currentText(),
                    m_typist->text(), reportText());
    print.exec();
}

void ReportWindow::updateSaveButton()
{
    m_save->setEnabled(!m_studyUid.isEmpty() && !m_report->isEmpty() && !m_typist->text().isEmpty()
                       && !m_date->text().isEmpty() && !m_folderNo->text().isEmpty()
                       && !m_patientName->text().isEmpty() && m_radiologist->currentIndex() >= 0);
}

void ReportWindow::textEdited()
{
    if (!m_filling) {
        m_unsaved = true;
        m_draftTimer.start();
    }
    updateSaveButton();
}

void ReportWindow::keepDraft()
{
    m_draftTimer.stop();
    if (!m_unsaved || m_studyUid.isEmpty() || m_discarded)
        return;
    QString why;
    if (!ReportDrafts(m_context.appFolder).keep(m_studyUid, reportText(), &why))
        m_context.log.LogStatus(u"The report draft cannot be kept: "_s + why);
}

void ReportWindow::offerDraft()
{
    const std::optional<QString> draft = ReportDrafts(m_context.appFolder).find(m_studyUid);
    if (!draft)
        return;
    if (*draft == reportText()) {
        // Nothing the server lacks: the server's text is the same.
        if (!m_unsaved)
            ReportDrafts(m_context.appFolder).discard(m_studyUid);
        return;
    }
    if (m_context.prompter.question(Caption, kDraftQuestion, Prompter::Buttons::YesNo)
        != Prompter::Answer::Yes) {
        ReportDrafts(m_context.appFolder).discard(m_studyUid);
        return;
    }
    m_report->setReportText(*draft); // typed, as far as saving goes: it is not on the server
}

QSize ReportWindow::sizeHint() const
{
    return {908, 628};
}

QSize ReportWindow::minimumSizeHint() const
{
    return {608, 428};
}

void ReportWindow::centrePanel()
{
    // Centred, a little above the middle, never pushed off the top left.
    const int left = std::max(0, (width() - m_panel->width() - 4) / 2);
    const int top = std::max(0, (height() - m_panel->height() - 24) / 2);
    m_panel->move(left, top);
}

void ReportWindow::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The panel keeps its size while the window is large enough, and shrinks with a small one.
    m_panel->resize(std::min(900, std::max(600, width() - 8)), std::min(620, std::max(420, height() - 8)));
    centrePanel();
}

void ReportWindow::closeEvent(QCloseEvent *event)
{
    // Closed by another task or the end of the session: the unsaved text stays on disk.
    if (m_unsaved)
        keepDraft();
    QWidget::closeEvent(event);
}
