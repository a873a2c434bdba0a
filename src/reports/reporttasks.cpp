#include "reporttasks.h"

#include "recordertasks.h"
#include "reportcommands.h"
#include "reportwindow.h"

#include "core/session.h"
#include "ui/taskdesk.h"

namespace {

// The window waits hidden in the workspace while its id and radiologists arrive, and shows itself
// when the list is in.
void openReport(TaskDesk &desk, ActionCode mode)
{
    desk.setBusy();
    desk.closeTaskWindows();
    desk.context().session.ActionCode = mode;
    auto *window = new ReportWindow(desk.context(), mode);
    desk.openInWorkspace(window);
    window->load();
}

} // namespace

void installReportTasks(TaskDesk &desk)
{
    const TaskContext &context = desk.context();
    bindReportCommands(context.link, context.session, context.prompter, context.appFolder);
    installRecorderTasks(desk);

    desk.addTask(MenuIds::NewReport, [&desk] { openReport(desk, ActionCode::New); });
    desk.addTask(MenuIds::EditReport, [&desk] { openReport(desk, ActionCode::EditReport); });
}
