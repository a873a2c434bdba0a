/*
 * Builds the dialog for adding or renaming a doctor: a name box, and an ID label that stays
 * hidden. TableDialog's addFieldsAndButtons lays them out. OK is refreshed from canSave whenever
 * the name changes. showEntry fills both widgets, and entry reads them back as id and name.
 */
#include "doctordialog.h"

#include "ui/widgets.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>

using namespace Qt::StringLiterals;

DoctorDialog::DoctorDialog(QWidget *parent)
    : TableDialog(u"fUtilAddEditDoctor"_s, Caption.toString(), parent,
                  Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint)
{
    m_doctor = Ui::named<QLineEdit>(u"Doctor"_s, this);
    m_doctor->setMinimumWidth(220);
    m_id = Ui::named<QLabel>(u"ID"_s, this);
    // Hidden, it carries the id of the edited row through to entry(); for a new doctor it stays
    // empty.
    m_id->hide();

    auto *field = new QHBoxLayout;
    field->setSpacing(8);
    field->addWidget(new QLabel(u"Doctor:"_s, this));
    field->addWidget(m_doctor, 1);
    addFieldsAndButtons(field);
    setFixedSize(sizeHint());

    connect(m_doctor, &QLineEdit::textChanged, this, &DoctorDialog::updateOk);
    // Called once at start, so an empty dialog opens with OK disabled.
    updateOk();
}

void DoctorDialog::showEntry(const DoctorEntry &entry)
{
    m_doctor->setText(entry.name);
    m_id->setText(entry.id);
}

DoctorEntry DoctorDialog::entry() const
{
    return {m_id->text(), m_doctor->text()};
}

bool DoctorDialog::canSave() const
{
    return !m_doctor->text().isEmpty();
}
