/*
 * Runs a modal procedure picker for the session's owner window in three exchanges. The constructor
 * copies the X-ray and folder numbers from the owner and starts PROCLIST, whose records fill the
 * combo box. Typing or choosing text that matches an entry exactly starts PROCCODE for that
 * entry's id, and the code that comes back enables OK. On OK the dialog hands the chosen row to
 * the owner through procedurePicked and closes. Each command first sets the session's TargetWindow
 * to this dialog and shows a busy cursor, which busyEnded clears.
 */
#include "proclistdialog.h"

#include "examstate.h"

#include "core/apptitle.h"
#include "core/hosts.h"
#include "core/prompter.h"
#include "core/session.h"
#include "link/commandlink.h"
#include "ui/widgets.h"

#include <QApplication>
#include <QComboBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// Shown by onOk when the text names no entry or no code has arrived for it.
constexpr QStringView kChooseFromList =
    u"Please choose a procedure of the list: the text in 'Procedure:' matches none.";

} // namespace

ProcListDialog::ProcListDialog(const TaskContext &context, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint)
    , m_context(context)
{
    setObjectName(u"fProclist"_s);
    setWindowTitle(Caption.toString());
    setWindowIcon(QApplication::windowIcon());
    setModal(true);
    setAutoFillBackground(true);
    QPalette grey = palette();
    grey.setColor(QPalette::Window, QColor(0xE4, 0xE4, 0xE4));
    setPalette(grey);

    m_xrayNo = Ui::lockedField(u"StudyID"_s, this);
    m_folderNo = Ui::lockedField(u"PATID1"_s, this);
    m_procedure = Ui::named<QComboBox>(u"Procedure"_s, this);
    m_procedure->setEditable(true);
    m_procedure->setInsertPolicy(QComboBox::NoInsert);
    m_procedure->setCompleter(nullptr); // typing selects only an exact match
    m_procedure->setMinimumWidth(380);
    m_code = Ui::lockedField(u"Code"_s, this);
    m_code->setMaximumWidth(120);

    m_ok = Ui::button(u"OK"_s, u"cmdOK"_s, this);
    m_ok->setDefault(true);
    // OK follows the code field: it is enabled only while a code is shown, so it waits for
    // PROCCODE to answer.
    m_ok->setEnabled(false);
    auto *cancel = Ui::button(u"Cancel"_s, u"cmdCancel"_s, this);
    cancel->setAutoDefault(false);

    auto *form = new QFormLayout;
    form->addRow(u"XRay No:"_s, m_xrayNo);
    form->addRow(u"Folder No"_s, m_folderNo);
    form->addRow(u"Procedure:"_s, m_procedure);
    form->addRow(u"Code:"_s, m_code);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 14, 16, 12);
    layout->addLayout(form);
    layout->addWidget(Ui::buttonBox(this, {{m_ok, QDialogButtonBox::AcceptRole}, {cancel, QDialogButtonBox::RejectRole}}));

    connect(m_procedure, &QComboBox::editTextChanged, this, &ProcListDialog::onTextChanged);
    // A choice from the list changes the text, which selects the entry (onTextChanged).
    connect(m_code, &QLineEdit::textChanged, this, [this](const QString &code) { m_ok->setEnabled(!code.isEmpty()); });
    connect(m_ok, &QPushButton::clicked, this, &ProcListDialog::onOk);
    // Escape answers "Cancel" (QDialog's reject), never "OK".
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // Clears the busy cursor set before PROCLIST or PROCCODE once the link reports the command
    // finished.
    connect(&m_context.link, &CommandLink::busyEnded, this, [this] { unsetCursor(); });

    // Loading.
    if (const ProcedurePickHost *owner = ownerHost<ProcedurePickHost>(m_context.session)) {
        // Without an owner host both numbers stay empty, and the owner also gets nothing on OK.
        m_xrayNo->setText(owner->pickXRayNumber());
        m_folderNo->setText(owner->pickFolderNumber());
    }
    // Set before starting the command so that the PROCLIST replies reach this dialog's
    // addProcedureRecords.
    m_context.session.TargetWindow = this;
    Ui::setBusy(*this);
    m_context.link.StartCommand(Command::PROCLIST);
}

ProcListDialog::~ProcListDialog() = default;

void ProcListDialog::addProcedureRecords(const RecordBatch &records)
{
    // Adding the first item to an empty editable combo selects it and replaces the edit text; with
    // signals blocked this cannot start PROCCODE, and the lines after the loop undo it.
    m_procedure->blockSignals(true);
    const QString typed = m_procedure->currentText();
    for (const Record &r : records) {
        // Records with fewer than six fields are skipped.
        if (r.size() < 6)
            continue;
        bool ok = false;
        const int id = r.at(0).toInt(&ok);
        // The item shows field 1 and field 5 joined by '|', with field 0 as data, e.g.
        // {"12","Chest",…,"PA"} gives "Chest|PA" with id 12. A non-numeric id stores an empty
        // variant, so onSelected never fetches a code for that entry.
        m_procedure->addItem(r.at(1) + u'|' + r.at(5), ok ? QVariant(id) : QVariant());
    }
    // Entries arriving leave what the user typed as it was.
    if (m_procedure->currentIndex() >= 0 && m_procedure->itemText(m_procedure->currentIndex()) != typed)
        m_procedure->setCurrentIndex(-1);
    m_procedure->setEditText(typed);
    m_procedure->blockSignals(false);
}

void ProcListDialog::procedureListComplete() {}

void ProcListDialog::setProcedureCode(const QString &code)
{
    m_code->setText(code);
}

void ProcListDialog::onTextChanged(const QString &text)
{
    // Clearing the text also clears the code, which disables OK.
    if (text.isEmpty()) {
        m_procedure->blockSignals(true);
        m_procedure->setCurrentIndex(-1);
        m_procedure->setEditText(QString());
        m_procedure->blockSignals(false);
        m_code->clear();
        return;
    }
    const int match = m_procedure->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
    // Text that matches no entry leaves the code of an earlier match in place, which is why onOk
    // looks the entry up again.
    if (match < 0)
        return;
    m_procedure->blockSignals(true);
    m_procedure->setCurrentIndex(match);
    m_procedure->blockSignals(false);
    onSelected(match);
}

void ProcListDialog::onSelected(int index)
{
    if (index < 0)
        return;
    bool ok = false;
    const int id = m_procedure->itemData(index).toInt(&ok);
    // Entries without a numeric id fetch no code.
    if (!ok)
        return;
    Ui::setBusy(*this);
    m_context.session.TargetWindow = this;
    // PROCCODE reads the entry from the shared ExamState, so ProcedureId must be set before the
    // command starts.
    m_context.session.state<ExamState>().ProcedureId = id;
    m_context.link.StartCommand(Command::PROCCODE);
}

void ProcListDialog::onOk()
{
    // The entry the text names: a code fetched for an entry whose text was typed away since belongs
    // to no entry.
    const int index = m_procedure->findText(m_procedure->currentText(), Qt::MatchExactly | Qt::MatchCaseSensitive);
    // Both checks are needed: the code can be stale (text edited after a match) or missing
    // (PROCCODE not answered yet).
    if (index < 0 || m_code->text().isEmpty()) {
        m_context.prompter.warning(AppTitle, kChooseFromList);
        return;
    }
    if (ProcedurePickHost *owner = ownerHost<ProcedurePickHost>(m_context.session)) {
        owner->procedurePicked({m_xrayNo->text(), m_folderNo->text(), m_procedure->itemText(index), m_code->text(),
                                m_procedure->itemData(index).toString(), {}});
    }
    accept();
}
