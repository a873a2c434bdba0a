/*
 * Builds the dialog for adding or changing a procedure. It has a code box, an editable ID box, two
 * multi-line text boxes and two narrow number boxes, placed in a grid. OK depends only on the code
 * and the description, refreshed as either changes. entry returns id, code, description,
 * SpInvHead, SpInv and InvestType in that order, and showEntry fills the same widgets.
 */
#include "proceduredialog.h"

#include "ui/widgets.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>

using namespace Qt::StringLiterals;

namespace {

// Makes the two multi-line boxes behave alike.
QPlainTextEdit *textBox(const QString &name, QWidget *parent)
{
    auto *box = Ui::named<QPlainTextEdit>(name, parent);
    // Tab moves on, as in the other boxes; Return starts a new line.
    box->setTabChangesFocus(true);
    // Three lines plus 12 pixels of margin; with a line spacing of 16 that gives 60 pixels.
    box->setMinimumHeight(box->fontMetrics().lineSpacing() * 3 + 12);
    return box;
}

} // namespace

ProcedureDialog::ProcedureDialog(QWidget *parent)
    : TableDialog(u"fUtilAddEditProcedure"_s, Caption.toString(), parent)
{
    m_code = Ui::named<QLineEdit>(u"ICD9Code"_s, this);
    m_description = textBox(u"ICD9Description"_s, this);
    m_spInvHead = Ui::named<QLineEdit>(u"SpInvHead"_s, this);
    m_spInv = Ui::named<QLineEdit>(u"SpInv"_s, this);
    m_investType = textBox(u"InvestType"_s, this);
    m_id = Ui::named<QLineEdit>(u"ICD9ID"_s, this);
    m_id->setToolTip(u"ID"_s);
    // Room for seven digits plus 12 pixels of padding, with the number right-aligned.
    m_id->setFixedWidth(m_id->fontMetrics().horizontalAdvance(u"0000000"_s) + 12);
    m_id->setAlignment(Qt::AlignRight);

    // Eight digits plus padding, shared by both number boxes so they line up.
    const int numberWidth = m_spInv->fontMetrics().horizontalAdvance(u"00000000"_s) + 12;
    m_spInvHead->setFixedWidth(numberWidth);
    m_spInv->setFixedWidth(numberWidth);

    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(8);
    grid->addWidget(new QLabel(u"Code:"_s, this), 0, 0);
    // The code spans columns 1 to 3, leaving column 4 for the ID box at the right.
    grid->addWidget(m_code, 0, 1, 1, 3);
    grid->addWidget(m_id, 0, 4, Qt::AlignRight);
    grid->addWidget(new QLabel(u"Description:"_s, this), 1, 0, Qt::AlignTop);
    grid->addWidget(m_description, 1, 1, 1, 4);
    grid->addWidget(new QLabel(u"SpInvHead:"_s, this), 2, 0);
    grid->addWidget(m_spInvHead, 2, 1);
    grid->addWidget(new QLabel(u"SpInv:"_s, this), 2, 2, Qt::AlignRight);
    grid->addWidget(m_spInv, 2, 3, Qt::AlignLeft);
    grid->addWidget(new QLabel(u"Description:"_s, this), 3, 0, Qt::AlignTop);
    grid->addWidget(m_investType, 3, 1, 1, 4);
    // Extra width goes to column 3, and extra height to the two text-box rows, 1 and 3.
    grid->setColumnStretch(3, 1);
    grid->setRowStretch(1, 1);
    grid->setRowStretch(3, 1);

    addFieldsAndButtons(grid, 1);
    // The text boxes would ask for far more room than three lines each.
    resize(std::max(minimumSizeHint().width(), 456), std::max(minimumSizeHint().height(), 300));

    connect(m_code, &QLineEdit::textChanged, this, &ProcedureDialog::updateOk);
    // The description also decides OK, so its changes refresh it too.
    connect(m_description, &QPlainTextEdit::textChanged, this, &ProcedureDialog::updateOk);
    updateOk();
}

void ProcedureDialog::showEntry(const ProcedureEntry &entry)
{
    m_code->setText(entry.code);
    m_description->setPlainText(entry.description);
    m_spInvHead->setText(entry.spInvHead);
    m_spInv->setText(entry.spInv);
    m_investType->setPlainText(entry.investType);
    m_id->setText(entry.id);
}

ProcedureEntry ProcedureDialog::entry() const
{
    return {m_id->text(), m_code->text(), m_description->toPlainText(), m_spInvHead->text(), m_spInv->text(),
            m_investType->toPlainText()};
}

bool ProcedureDialog::canSave() const
{
    // The id and the number boxes may stay empty; only the code and the description are required.
    return !m_code->text().isEmpty() && !m_description->toPlainText().isEmpty();
}
