/*
 * Builds the OK/Cancel frame around a table dialog's fields and keeps OK enabled only while
 * canSave() holds and no save is under way.
 */
#include "tabledialog.h"

#include "ui/widgets.h"

#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

TableDialog::TableDialog(const QString &name, const QString &caption, QWidget *parent, Qt::WindowFlags flags)
    : QDialog(parent, flags)
{
    setObjectName(name);
    setWindowTitle(caption);
}

void TableDialog::addFieldsAndButtons(QLayout *fields, int stretch)
{
    m_ok = Ui::button(u"OK"_s, u"cmdOK"_s, this);
    m_ok->setDefault(true);
    auto *cancel = Ui::button(u"Cancel"_s, u"cmdCancel"_s, this);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 10);
    layout->addLayout(fields, stretch);
    layout->addWidget(Ui::buttonBox(this, {{m_ok, QDialogButtonBox::AcceptRole}, {cancel, QDialogButtonBox::RejectRole}}));

    // A click emits saveRequested only while OK is enabled.
    connect(m_ok, &QPushButton::clicked, this, [this] {
        if (m_ok->isEnabled())
            emit saveRequested();
    });
    // Escape cancels too: QDialog rejects on it.
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TableDialog::setSaving(bool saving)
{
    // The flag is stored before updateOk reads it, so OK turns off as soon as a save starts and
    // back on when it ends.
    m_saving = saving;
    if (saving)
        Ui::setBusy(*this);
    else
        Ui::clearBusy(*this);
    updateOk();
}

void TableDialog::updateOk()
{
    m_ok->setEnabled(!m_saving && canSave());
}
