/*
 * Builds the dialog for adding or changing a referring location: a name box, a "Zel" visibility
 * box and a hidden ID label. OK follows canSave, which needs both a name and an id. showEntry and
 * setId call updateOk themselves, because the ID label sends no change signal. entry returns id,
 * name and the checked state.
 */
#include "locationdialog.h"

#include "ui/widgets.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>

using namespace Qt::StringLiterals;

LocationDialog::LocationDialog(QWidget *parent)
    : TableDialog(u"fUtilAddEditLocation"_s, Caption.toString(), parent,
                  Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint)
{
    m_location = Ui::named<QLineEdit>(u"Location"_s, this);
    m_location->setMinimumWidth(220);
    // The box at the right of its caption.
    m_visible = Ui::named<QCheckBox>(u"Zel"_s, u"Visble on ZEL-System:"_s, this);
    m_visible->setLayoutDirection(Qt::RightToLeft);
    m_id = Ui::named<QLabel>(u"ID"_s, this);
    m_id->hide();

    auto *fields = new QGridLayout;
    fields->setHorizontalSpacing(8);
    fields->addWidget(new QLabel(u"Location:"_s, this), 0, 0);
    fields->addWidget(m_location, 0, 1);
    // Under the label, whatever the box's own direction.
    fields->addWidget(m_visible, 1, 0, 1, 2, Qt::AlignLeft | Qt::AlignAbsolute);
    addFieldsAndButtons(fields);
    setFixedSize(sizeHint());

    connect(m_location, &QLineEdit::textChanged, this, &LocationDialog::updateOk);
    updateOk();
}

void LocationDialog::showEntry(const LocationEntry &entry)
{
    m_location->setText(entry.name);
    m_visible->setChecked(entry.visible);
    m_id->setText(entry.id);
    // Needed because the ID label's change reaches updateOk by no signal; without this call a
    // loaded entry could keep OK disabled.
    updateOk();
}

void LocationDialog::setId(std::int32_t id)
{
    m_id->setText(QString::number(id));
    // The id comes after the dialog has opened, so only now can OK turn on, and then only if a
    // name is typed. For example, an id of 42 shows as "42".
    updateOk();
}

LocationEntry LocationDialog::entry() const
{
    // The check state is returned as the visible flag.
    return {m_id->text(), m_location->text(), m_visible->isChecked()};
}

bool LocationDialog::canSave() const
{
    // Without its id a new entry could not be stored.
    return !m_location->text().isEmpty() && !m_id->text().isEmpty();
}
