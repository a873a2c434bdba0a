/*
 * A modal dialog that asks for a period and a procedure, then starts the single-procedure
 * statistic. On first show it makes itself the session's target window and sends PROCLIST. The
 * procedure batches then arrive through addProcedureRecords as "name|code" entries. Choosing or
 * exactly typing an entry fills the read-only code box and the session's procedure name. Accept
 * checks the period and the code, stores them in StatsState, sends STAT00393 and closes.
 */
#include "repdates2window.h"

#include "periodfields.h"
#include "statrequests.h"
#include "statsstate.h"

#include "core/apptitle.h"
#include "core/prompter.h"
#include "core/session.h"
#include "link/commandlink.h"
#include "ui/widgets.h"

#include <QApplication>
#include <QComboBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QTimer>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {
// A procedure record needs at least six fields: field 0 is kept as item data, field 1 is shown
// before the bar and field 5 after it.
constexpr int kProcedureFields = 6;
} // namespace

RepDates2Window::RepDates2Window(const TaskContext &context, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
    , m_desk(taskDesk(context))
    , m_context(context)
{
    setObjectName(u"fRepDates2"_s);
    setWindowTitle(Caption.toString());
    setWindowIcon(QApplication::windowIcon());
    setModal(true);
    // The dialog is deleted when closed, so each opening builds a new one and loads the list
    // again.
    setAttribute(Qt::WA_DeleteOnClose);

    auto *form = new QFormLayout;
    form->setHorizontalSpacing(12);
    form->setVerticalSpacing(10);
    m_period = new PeriodFields(this, form);
    m_procedure = Ui::named<QComboBox>(u"Procedure"_s, this);
    m_procedure->setEditable(true);
    m_procedure->setInsertPolicy(QComboBox::NoInsert);
    m_procedure->setMinimumWidth(340);
    m_procedure->setMaxVisibleItems(20);
    // Typing selects an entry only when the text is the entry's whole text, in the same case.
    m_procedure->setCompleter(nullptr);
    Ui::selectAllOnFocus(m_procedure);
    m_code = Ui::named<QLineEdit>(u"Code"_s, this);
    m_code->setReadOnly(true);
    m_code->setMaximumWidth(120);
    form->addRow(u"Procedure:"_s, m_procedure);
    form->addRow(u"Code:"_s, m_code);

    auto *select = Ui::button(u"Select Procedure"_s, u"cmdSelect"_s, this);
    // Select Procedure is not auto-default, so Enter goes to Accept, the default button.
    select->setAutoDefault(false);
    auto *accept = Ui::button(u"Accept"_s, u"cmdOk"_s, this);
    accept->setDefault(true);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(18, 18, 18, 14);
    layout->setSpacing(14);
    layout->addLayout(form);
    layout->addWidget(Ui::buttonBox(this, {{select, QDialogButtonBox::ActionRole}, {accept, QDialogButtonBox::AcceptRole}}));
    layout->setSizeConstraint(QLayout::SetFixedSize);

    connect(m_procedure, &QComboBox::currentIndexChanged, this, &RepDates2Window::onChoose);
    connect(m_procedure->lineEdit(), &QLineEdit::textEdited, this, &RepDates2Window::onTyped);
    connect(accept, &QPushButton::clicked, this, &RepDates2Window::onAccept);
    // The end of any command on the link clears this window's busy cursor.
    connect(&m_context.link, &CommandLink::busyEnded, this, &RepDates2Window::onCommandEnded);
}

void RepDates2Window::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Focus goes to the start box through a zero timer, so it is set after the show event has been
    // handled.
    QTimer::singleShot(0, m_period->startBox(), [box = m_period->startBox()] { box->setFocus(); });
    // Only the first show loads the list; later shows only move the focus.
    if (std::exchange(m_loaded, true))
        return;
    // Load: the procedure list, into this window.
    m_context.session.TargetWindow = this;
    Ui::setBusy(*this);
    m_context.link.StartCommand(Command::PROCLIST);
}

void RepDates2Window::addProcedureRecords(const RecordBatch &records)
{
    // Adding entries chooses nothing and keeps what the user has typed meanwhile.
    const int chosen = m_procedure->currentIndex();
    const QString typed = m_procedure->currentText();
    const QSignalBlocker quiet(m_procedure);
    m_procedure->setUpdatesEnabled(false);
    for (const Record &fields : records) {
        // A record the server cut short is of no use here.
        if (fields.size() < kProcedureFields)
            continue;
        m_procedure->addItem(fields.at(1) + u'|' + fields.at(5), fields.at(0).toInt());
    }
    // When adding moved the selection, for example from -1 to the first new entry, the old index
    // and the typed text are put back.
    if (m_procedure->currentIndex() != chosen) {
        m_procedure->setCurrentIndex(chosen);
        m_procedure->setEditText(typed);
    }
    m_procedure->setUpdatesEnabled(true);
}

void RepDates2Window::procedureListComplete()
{
    unsetCursor();
}

void RepDates2Window::onCommandEnded()
{
    unsetCursor();
}

void RepDates2Window::onChoose(int index)
{
    if (index < 0)
        return;
    const QString entry = m_procedure->itemText(index);
    const qsizetype bar = entry.indexOf(u'|');
    // "ABC|123" gives code "123" and name "ABC". An entry without a bar gets an empty code, which
    // Accept refuses, and keeps its whole text as the name.
    m_code->setText(bar < 0 ? QString() : entry.mid(bar + 1));
    m_context.session.state<StatsState>().StatProcedureName = bar < 0 ? entry : entry.left(bar);
}

void RepDates2Window::onTyped(const QString &text)
{
    // Clearing the text also clears the selection and the code.
    if (text.isEmpty()) {
        m_procedure->setCurrentIndex(-1);
        m_code->clear();
        return;
    }
    // Only an exact, case-sensitive match selects an entry. The cursor position is saved and
    // restored because setting the index rewrites the edit text.
    const int index = m_procedure->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index < 0)
        return;
    const int cursor = m_procedure->lineEdit()->cursorPosition();
    m_procedure->setCurrentIndex(index);
    m_procedure->lineEdit()->setCursorPosition(cursor);
}

void RepDates2Window::onAccept()
{
    QDate from;
    QDate to;
    if (!m_period->check(m_context.prompter, &from, &to))
        return;
    // A typed text that matches no entry has no code: asking for it would only count nothing.
    if (m_procedure->currentText().isEmpty() || m_code->text().isEmpty()) {
        m_context.prompter.plain(AppTitle, NoProcedureMessage);
        m_procedure->setFocus();
        return;
    }
    StatsState &state = m_context.session.state<StatsState>();
    // Dates are stored in ISO form for the request; the procedure name was already stored when the
    // entry was chosen.
    state.StatDateFrom = Stats::isoDate(from);
    state.StatDateTo = Stats::isoDate(to);
    state.StatProcedureCode = m_code->text();
    m_desk.setBusy();
    m_context.link.StartCommand(Command::STAT00393);
    // The dialog closes right after the command starts; the busy state was set on the desk, which
    // outlives this deleted dialog.
    close();
}
