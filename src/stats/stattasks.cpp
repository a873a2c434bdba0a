/*
 * Registers the statistics tasks on a TaskDesk. It installs the font substitutes once, creates the
 * StatisticsRun and binds the statistics commands to the context's link and session. It then maps
 * each statistics menu entry to a handler that stores the chosen ActionCode in the session and
 * only then opens a date window. The period statistics open RepDatesWindow, and the
 * single-procedure statistic opens RepDates2Window.
 */
#include "stattasks.h"

#include "repdates2window.h"
#include "repdateswindow.h"
#include "statcommands.h"
#include "statisticsrun.h"

#include "core/session.h"
#include "ui/taskdesk.h"
#include "ui/widgets.h"

#include <QFont>
#include <QWidget>

using namespace Qt::StringLiterals;

namespace {

// The reports' captions ask for Century; machines without it get a Century-like face.
void substituteCentury()
{
    // A function-local static is initialised only once, even from several threads, so repeated
    // installs never add the substitutes a second time.
    static const bool done = [] {
        QFont::insertSubstitutions(u"Century"_s, {u"Century Schoolbook"_s, u"C059"_s, u"Century Schoolbook L"_s,
                                                  u"TeX Gyre Schola"_s});
        return true;
    }();
    (void)done;
}

} // namespace

void installStatsTasks(TaskDesk &desk)
{
    substituteCentury();
    const TaskContext &context = desk.context();
    // One run per install, passed by reference to the command bindings.
    auto *run = new StatisticsRun(desk, desk.dialogParent());
    bindStatsCommands(context.link, context.session, *run);

    // Gives, for each statistic, a handler that keeps the desk by reference and the code by value,
    // so the desk must outlive every task added here.
    const auto period = [&desk](ActionCode statistic) {
        return [&desk, statistic] {
            desk.context().session.ActionCode = statistic;
            (new RepDatesWindow(desk.context(), desk.dialogParent()))->show();
        };
    };
    desk.addTask(MenuIds::Statistics24Hours, period(ActionCode::Statistics24Hours));
    desk.addTask(MenuIds::StatisticsDayTime, period(ActionCode::StatisticsDayTime));
    desk.addTask(MenuIds::StatisticsAfterHours, period(ActionCode::StatisticsAfterHours));
    desk.addTask(MenuIds::StatisticsAnnual, period(ActionCode::StatisticsAnnual));
    desk.addTask(MenuIds::StatisticsSpecial2, period(ActionCode::StatisticsSpecial2));
    // Special1 wraps the same period handler, adding one step before it.
    desk.addTask(MenuIds::StatisticsSpecial1, [&desk, open = period(ActionCode::StatisticsSpecial1)] {
        // A new examination being entered is closed first; one that is not open is left alone.
        desk.closeTaskWindows(MenuIds::NewExam);
        open();
    });
    // Same order as the period handlers: the code is stored before the window is built.
    desk.addTask(MenuIds::StatisticsSingleProcedure, [&desk] {
        desk.context().session.ActionCode = ActionCode::StatisticsSingleProcedure;
        (new RepDates2Window(desk.context(), desk.dialogParent()))->show();
    });
}
