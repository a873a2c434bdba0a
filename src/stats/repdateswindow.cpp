/*
 * Collects a statistics period in a modal, fixed-size dialog that deletes itself when closed. On
 * Accept, PeriodFields validates the dates, they are stored as ISO dates in the session's
 * StatsState, the shift flag is set for the two shift statistics, and the statistic's first
 * command is started on the link. The constructor clears StatRows, so nothing from an earlier
 * statistic reaches the next report.
 */
#include "repdateswindow.h"

#include "periodfields.h"
#include "statrequests.h"
#include "statsstate.h"

#include "core/session.h"
#include "link/commandlink.h"
#include "ui/widgets.h"

#include <QApplication>
#include <QFormLayout>
#include <QLineEdit>
#include <QTimer>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

RepDatesWindow::RepDatesWindow(const TaskContext &context, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
    , m_desk(taskDesk(context))
    , m_context(context)
{
    setObjectName(u"fRepDates"_s);
    setWindowTitle(Caption.toString());
    setWindowIcon(QApplication::windowIcon());
    setModal(true);
    setAttribute(Qt::WA_DeleteOnClose);

    // A new statistic starts with no values.
    m_context.session.state<StatsState>().StatRows.clear();

    auto *form = new QFormLayout;
    form->setHorizontalSpacing(12);
    form->setVerticalSpacing(10);
    m_period = new PeriodFields(this, form);
    auto *accept = Ui::button(u"Accept"_s, u"cmdOk"_s, this);
    accept->setDefault(true);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(18, 18, 18, 14);
    layout->setSpacing(14);
    layout->addLayout(form);
    layout->addWidget(Ui::buttonBox(this, {{accept, QDialogButtonBox::AcceptRole}}));
    layout->setSizeConstraint(QLayout::SetFixedSize);

    connect(accept, &QPushButton::clicked, this, &RepDatesWindow::onAccept);
}

void RepDatesWindow::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Focus is set through a zero-delay timer so it runs after the show event has been handled.
    // The box is the timer's context, so the call is dropped if the box is destroyed first.
    QTimer::singleShot(0, m_period->startBox(), [box = m_period->startBox()] { box->setFocus(); });
}

void RepDatesWindow::onAccept()
{
    QDate from;
    QDate to;
    // When the check fails, the dialog stays open with the entered dates so the user can correct
    // them.
    if (!m_period->check(m_context.prompter, &from, &to))
        return;
    Session &session = m_context.session;
    StatsState &state = session.state<StatsState>();
    state.StatDateFrom = Stats::isoDate(from);
    state.StatDateTo = Stats::isoDate(to);
    // Only the day-time and after-hours statistics set StatShiftFlag, to 0 and 1. Every other
    // statistic keeps whatever flag is already stored.
    if (session.ActionCode == ActionCode::StatisticsDayTime)
        state.StatShiftFlag = 0;
    else if (session.ActionCode == ActionCode::StatisticsAfterHours)
        state.StatShiftFlag = 1;
    // If firstCommand gives no command, or gives the single-procedure command, nothing is started
    // and the desk is not marked busy. The window closes either way once the period is valid.
    if (const std::optional<Command> first = Stats::firstCommand(session.ActionCode);
        first && *first != Command::STAT00393) {
        m_desk.setBusy();
        m_context.link.StartCommand(*first);
    }
    close();
}
