/*
 * Builds the grid of examination fields shared by the new-visit window and the view of a stored
 * examination, and reads typed values back from it. Each row is a label in column 0 with a field
 * or a row of fields in column 1, appended below the last row, and callers append more rows
 * through addField and addAcross. The Kind chosen at construction decides which patient field sits
 * beside the surname, whether the surname can be edited, and how the department group looks and
 * where it starts. Referrers arrive from outside through addReferrers, and a chosen patient
 * through takePatient.
 */
#include "visitform.h"

#include "examrequests.h"
#include "optiongroup.h"

#include "patients/patientlist.h"
#include "ui/widgets.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>

using namespace Qt::StringLiterals;

namespace {
constexpr int kMri = 4;
} // namespace

VisitForm::VisitForm(Kind kind, const QStringList &departments, QWidget *parent)
    : QWidget(parent)
{
    m_grid = new QGridLayout(this);
    m_grid->setContentsMargins(0, 0, 0, 0);
    m_grid->setHorizontalSpacing(10);
    m_grid->setVerticalSpacing(8);
    // Only the field column stretches, so labels keep their width as the form grows.
    m_grid->setColumnStretch(1, 1);

    m_xrayNo = Ui::named<QLineEdit>(u"StudyNr"_s, this);
    m_xrayRow = addRow(u"XRay No:"_s);
    m_xrayRow->addWidget(m_xrayNo, 1);

    m_folderNo = Ui::named<QLineEdit>(u"PATID1"_s, this);
    m_folderRow = addRow(u"Folder No:"_s);
    m_folderRow->addWidget(m_folderNo, 1);

    const bool newVisit = kind == Kind::NewVisit;
    // A new examination takes its surname from a chosen patient and never from typing.
    m_surname = newVisit ? Ui::lockedField(u"PATNachname"_s, this) : Ui::named<QLineEdit>(u"PATNachname"_s, this);
    m_initials = Ui::lockedField(u"PAT2Vorname"_s, this);
    m_patientId = Ui::lockedField(u"PATID"_s, this);
    // Beside the name: the initials of a new examination, the internal id of a stored one.
    QLineEdit *beside = newVisit ? m_initials : m_patientId;
    beside->setMaximumWidth(newVisit ? 70 : 90);
    (newVisit ? m_patientId : m_initials)->hide();
    QHBoxLayout *patientRow = addRow(u"Patient:"_s);
    patientRow->addWidget(m_surname, 1);
    patientRow->addWidget(beside);

    m_referrer = Ui::named<QComboBox>(u"FKeyUeberweiserID"_s, this);
    m_grid->addWidget(m_referrer, addLabel(u"Referred from:"_s), 1);

    m_date = Ui::named<QLineEdit>(u"StudyDate"_s, this);
    m_time = Ui::named<QLineEdit>(u"StudyTime"_s, this);
    m_date->setMaximumWidth(120);
    m_time->setMaximumWidth(80);
    QHBoxLayout *whenRow = addRow(u"Visit Date:"_s);
    whenRow->addWidget(m_date);
    whenRow->addSpacing(20);
    whenRow->addWidget(new QLabel(u"Visit Time:"_s, this));
    whenRow->addWidget(m_time);
    whenRow->addStretch(1);

    addClassRows(kind, departments);
}

int VisitForm::addLabel(const QString &label)
{
    // Rows are always appended after the last one, so the order of the add calls fixes the order
    // on screen.
    const int row = m_grid->rowCount();
    m_grid->addWidget(new QLabel(label, this), row, 0);
    return row;
}

QHBoxLayout *VisitForm::addRow(const QString &label)
{
    auto *fields = new QHBoxLayout;
    m_grid->addLayout(fields, addLabel(label), 1);
    return fields;
}

void VisitForm::addClassRows(Kind kind, const QStringList &departments)
{
    using Style = OptionGroup::Style;
    const bool newVisit = kind == Kind::NewVisit;
    m_officeHours = new OptionGroup(u"optOH"_s, {u"Yes"_s, u"No"_s}, Style::Options, this);
    m_hospital = new OptionGroup(u"optHP"_s, {u"Hospital"_s, u"Private"_s}, Style::Options, this);
    m_inOut = new OptionGroup(u"optIO"_s, {u"InPatient"_s, u"OutPatient"_s, u"Staff"_s}, Style::Options, this);
    // The new visit shows departments as push buttons, the stored view as options; the list of
    // names comes from the caller.
    m_department = new OptionGroup(u"optDep"_s, departments, newVisit ? Style::PushButtons : Style::Options, this);
    m_officeHours->setIndex(0);
    m_hospital->setIndex(0);
    m_inOut->setIndex(0);
    // The stored view starts on department index kMri, so the departments list needs more than
    // kMri entries there.
    m_department->setIndex(newVisit ? 0 : kMri);

    QHBoxLayout *officeRow = addRow(u"Office Hours:"_s);
    officeRow->addWidget(m_officeHours);
    // For a new visit, Hospital/Private shares the office-hours row; otherwise it gets a row of
    // its own.
    if (newVisit) {
        officeRow->addSpacing(40);
        officeRow->addWidget(new QLabel(u"Hospital/Private:"_s, this));
        officeRow->addWidget(m_hospital);
        officeRow->addStretch(1);
    } else {
        addRow(u"Hospital/Private:"_s)->addWidget(m_hospital);
    }
    addRow(u"In /Out Patient"_s)->addWidget(m_inOut);
    addRow(u"Department:"_s)->addWidget(m_department);
}

QList<QWidget *> VisitForm::classButtons() const
{
    QList<QWidget *> buttons;
    // Buttons come group by group in screen order, each group's buttons by index.
    for (const OptionGroup *group : {m_officeHours, m_hospital, m_inOut, m_department}) {
        for (int i = 0; i < group->count(); ++i)
            buttons.append(group->button(i));
    }
    return buttons;
}

void VisitForm::addField(QWidget *field, Qt::Alignment alignment)
{
    // Places the field in the field column of a new row, leaving its label cell empty.
    m_grid->addWidget(field, m_grid->rowCount(), 1, alignment);
}

void VisitForm::addAcross(QWidget *widget)
{
    // Spans both columns of a new row.
    m_grid->addWidget(widget, m_grid->rowCount(), 0, 1, 2);
}

void VisitForm::addAcross(QLayout *layout)
{
    m_grid->addLayout(layout, m_grid->rowCount(), 0, 1, 2);
}

void VisitForm::addReferrers(const RecordBatch &records)
{
    for (const Record &r : records) {
        bool ok = false;
        // value() gives an empty string for a missing field, so a short record adds an empty entry
        // with no id.
        const int id = r.value(0).toInt(&ok);
        m_referrer->addItem(r.value(1), ok ? QVariant(id) : QVariant());
    }
}

std::optional<int> VisitForm::referrerId() const
{
    // Nothing chosen, or an entry whose id was not numeric, gives no id.
    if (m_referrer->currentIndex() < 0)
        return std::nullopt;
    bool ok = false;
    const int id = m_referrer->currentData().toInt(&ok);
    return ok ? std::optional(id) : std::nullopt;
}

ExamClasses VisitForm::classes() const
{
    // The four indexes in the order office hours, hospital/private, in/out, department.
    return {m_officeHours->index(), m_hospital->index(), m_inOut->index(), m_department->index()};
}

QDate VisitForm::visitDate() const
{
    return parseVisitDate(m_date->text());
}

QTime VisitForm::visitTime() const
{
    return parseVisitTime(m_time->text());
}

PatientChoice VisitForm::takePatient(const QStringList &f)
{
    // Missing fields in f come back empty, so a short row clears the fields it lacks.
    m_patientId->setText(f.value(PatientList::PatId));
    m_folderNo->setText(f.value(PatientList::FolderNo));
    m_surname->setText(f.value(PatientList::Surname));
    m_initials->setText(f.value(PatientList::Initials));
    // The X-ray number comes from the form, not from the patient row, so it must be set before the
    // patient is taken if the choice is to carry it.
    return {f.value(PatientList::PatId), f.value(PatientList::Surname), f.value(PatientList::FirstName),
            f.value(PatientList::FolderNo), m_xrayNo->text()};
}
