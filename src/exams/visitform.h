#pragma once

#include "examrecords.h"

#include "core/session.h"
#include "link/replyshapes.h"

#include <QWidget>

#include <optional>

class OptionGroup;
class QComboBox;
class QGridLayout;
class QHBoxLayout;
class QLayout;
class QLineEdit;

// The fields of an examination as fNewVisit and fEditVisitDetails show them: the X-ray number, the
// folder number, the patient, the referrer, the visit date and time and the four classifications,
// one labelled row each, with the values both windows read from them. The windows put their own
// buttons beside the X-ray and folder numbers, and their own rows (lists, buttons) below.
class VisitForm : public QWidget
{
    Q_OBJECT

public:
    enum class Kind {
        // fNewVisit: the patient's name and initials shown, not typed; office hours and hospital on
        // one row; the departments as push buttons, "B3" preset.
        NewVisit,
        // fEditVisitDetails: the patient's name typed (the search pattern) beside the internal id;
        // a row per classification; the departments as options, "MRI" preset until the data arrive.
        StoredVisit,
    };

    // The departments are the names of optDep's buttons, by code.
    VisitForm(Kind kind, const QStringList &departments, QWidget *parent = nullptr);

    // The rows beside the X-ray number and the folder number, for the window's own controls.
    QHBoxLayout *xrayRow() const { return m_xrayRow; }
    QHBoxLayout *folderRow() const { return m_folderRow; }
    // A row of the window's own below the form's: in the field column, or across both columns.
    void addField(QWidget *field, Qt::Alignment alignment = {});
    void addAcross(QWidget *widget);
    void addAcross(QLayout *layout);

    QLineEdit *xrayNo() const { return m_xrayNo; }         // StudyNr
    QLineEdit *folderNo() const { return m_folderNo; }     // PATID1
    QLineEdit *surname() const { return m_surname; }       // PATNachname
    QLineEdit *initials() const { return m_initials; }     // PAT2Vorname
    QLineEdit *patientId() const { return m_patientId; }   // PATID
    QComboBox *referrer() const { return m_referrer; }     // FKeyUeberweiserID
    QLineEdit *dateField() const { return m_date; }        // StudyDate
    QLineEdit *timeField() const { return m_time; }        // StudyTime
    OptionGroup *officeHours() const { return m_officeHours; } // optOH
    OptionGroup *hospital() const { return m_hospital; }       // optHP
    OptionGroup *inOut() const { return m_inOut; }             // optIO
    OptionGroup *department() const { return m_department; }   // optDep
    // The buttons of the four classifications, in the order they are shown.
    QList<QWidget *> classButtons() const;

    // REFPHYS records: each referrer is added at the end, its id as the entry's data.
    void addReferrers(const RecordBatch &records);
    // The id of the chosen referrer; nothing when none is chosen or its id is not a number.
    std::optional<int> referrerId() const;
    ExamClasses classes() const;
    QDate visitDate() const;
    QTime visitTime() const;

    // A patient chosen in the patient list: the id, folder number, surname and initials go into the
    // fields; the choice is what the session keeps of it, filed under the X-ray number shown.
    PatientChoice takePatient(const QStringList &patientFields);

private:
    // A new row with its label; the row's number, or the box its fields go into.
    int addLabel(const QString &label);
    QHBoxLayout *addRow(const QString &label);
    void addClassRows(Kind kind, const QStringList &departments);

    QGridLayout *m_grid = nullptr;
    QHBoxLayout *m_xrayRow = nullptr;
    QHBoxLayout *m_folderRow = nullptr;
    QLineEdit *m_xrayNo = nullptr;
    QLineEdit *m_folderNo = nullptr;
    QLineEdit *m_surname = nullptr;
    QLineEdit *m_initials = nullptr;
    QLineEdit *m_patientId = nullptr;
    QComboBox *m_referrer = nullptr;
    QLineEdit *m_date = nullptr;
    QLineEdit *m_time = nullptr;
    OptionGroup *m_officeHours = nullptr;
    OptionGroup *m_hospital = nullptr;
    OptionGroup *m_inOut = nullptr;
    OptionGroup *m_department = nullptr;
};
