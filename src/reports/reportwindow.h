#pragma once

#include "recorderhosts.h"
#include "reporthosts.h"

#include "core/actioncode.h"
#include "exams/examhosts.h"
#include "link/commandcatalogue.h"
#include "ui/taskdesk.h"

#include <QTimer>
#include <QWidget>

class QComboBox;
class QFrame;
class QLabel;
class QLayout;
class QLineEdit;
class QPlainTextEdit;
class ReportTextBox;
class QPushButton;

// fNewReport: the written report of one examination, new ("Enter New Report", ActionCode New) or
// stored ("Edit/Update Report", ActionCode EditReport). The examination is chosen in the finder
// fFindVisit; "Save"/"Update" sends the header (REPSEND/REPUPDATE) and then the text (SENDDOC);
// in edit mode the stored text and header are loaded (REPLOAD, REPLOAD2) when the examination is
// chosen. "Voice Report" opens the dictation recorder, "Print Report" the print window.
//
// Typed text the server has not confirmed is kept as a draft on disk (ReportDrafts) and offered
// again when the report of that examination is next opened.
class ReportWindow : public QWidget, public ReportHost, public ExamPickHost, public VoiceReportHost
{
    Q_OBJECT

public:
    ReportWindow(const TaskContext &context, ActionCode mode, QWidget *parent = nullptr);
    ~ReportWindow() override;

    ActionCode mode() const { return m_mode; }
    // Starts the window's first command: NEWDOCID (new report) or DOCLIST2 (edit).
    void load();

    // ReportHost
    void setDocumentId(std::int32_t id) override;
    void documentNotCreated() override;
    void addRadiologists(const RecordBatch &records) override;
    void radiologistListComplete() override;
    QString reportStudyUid() const override { return m_studyUid; }
    ReportHeader reportHeader() const override;
    QString reportText() const override;
    void ShowReportText(const QString &text) override;
    void ShowReportHeader(const QStringList &fields) override;
    void reportSaved() override;
    void reportNotSaved() override;

    // ExamPickHost: a row of the finder.
    void examinationPicked(const ExamPick &pick) override;

    // VoiceReportHost
    DictationHeader dictationHeader() const override;
    void dictationSaved() override;

    // Whether the window holds typed text the server has not confirmed.
    bool hasUnsavedText() const { return m_unsaved; }

    static constexpr QStringView Caption = ReportCaption;

    // The panel's size: the window's size when it is not maximised.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    QLayout *buildFields();
    QLayout *buildButtons();
    void watchEditing();
    void onFind();
    void onSave();
    void onCancel();
    void onVoice();
    void onPrint();
    void updateSaveButton();
    void textEdited();
    void keepDraft();
    // Offers the draft kept for the chosen examination, if it differs from what the window shows.
    void offerDraft();
    void startCommand(Command command);
    void centrePanel();

    TaskDesk &m_desk;
    TaskContext m_context;
    ActionCode m_mode;
    QString m_studyUid;
    bool m_unsaved = false;   // typed since the last load or save
    bool m_filling = false;   // the window fills itself: not typing
    bool m_shown = false;
    bool m_discarded = false; // the user cancelled: nothing to keep
    QTimer m_draftTimer;
    QTimer m_offerTimer; // the draft is offered once the pick in the finder is over

    QFrame *m_panel = nullptr;
    QLabel *m_heading = nullptr;
    QLineEdit *m_patientName = nullptr;
    QLineEdit *m_folderNo = nullptr;
    QLineEdit *m_xrayNo = nullptr;
    QComboBox *m_radiologist = nullptr;
    QLineEdit *m_date = nullptr;
    QLineEdit *m_typist = nullptr;
    ReportTextBox *m_report = nullptr;
    QLineEdit *m_docId = nullptr;
    QLineEdit *m_studyDesc = nullptr;
    QPushButton *m_save = nullptr;
};
