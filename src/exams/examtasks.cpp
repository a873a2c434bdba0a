/*
 * Registers the examination tasks on the task desk: it binds the examination commands, gives the
 * session's ExamState a callback that runs the appointment task, and adds the menu tasks for a new
 * examination, an examination update and the creation of X-ray numbers. openExamFinder opens a
 * visit search window in finder mode.
 */
#include "examtasks.h"

#include "examcommands.h"
#include "examstate.h"
#include "newvisitwindow.h"
#include "visitsearchwindow.h"
#include "xraynodialog.h"

#include "core/session.h"
#include "ui/taskdesk.h"

#include <QMdiSubWindow>

void installExamTasks(TaskDesk &desk)
{
    const TaskContext &context = desk.context();
    // Commands are bound before any task can run, because NewVisitWindow starts FREEXRAY from its
    // own constructor.
    bindExamCommands(context.link, context.session, context.prompter);
    // A new examination saved with "book an appointment" hands its patient (the session's
    // SelectedPatient) to the appointment system, whichever domain has it.
    context.session.state<ExamState>().OpenAppointmentSystem = [&desk] { desk.runTask(MenuIds::AppointmentSystem); };

    desk.addTask(MenuIds::NewExam, [&desk] {
        // Other task windows close first. TargetWindow is then pointed at the new window, so
        // replies reach it rather than a closed one.
        desk.closeTaskWindows();
        Session &session = desk.context().session;
        session.ActionCode = ActionCode::New;
        auto *window = new NewVisitWindow(desk.context());
        session.TargetWindow = window;
        desk.openInWorkspace(window)->showMaximized();
    });
    desk.addTask(MenuIds::UpdateExam, [&desk] {
        desk.closeTaskWindows();
        desk.context().session.ActionCode = ActionCode::Search;
        desk.openInWorkspace(new VisitSearchWindow(VisitSearchWindow::Kind::Edit, desk.context()))->showMaximized();
    });
    desk.addTask(MenuIds::CreateXRayNumbers, [&desk] {
        // The dialog is modal and lives on the stack; it is destroyed as soon as exec returns.
        XRayNoDialog dialog(desk.context(), desk.dialogParent());
        dialog.exec();
    });
}

VisitSearchWindow *openExamFinder(TaskDesk &desk)
{
    // The workspace shows the finder maximised. The caller receives the pointer so it can work
    // with the window.
    auto *finder = new VisitSearchWindow(VisitSearchWindow::Kind::Finder, desk.context());
    desk.openInWorkspace(finder)->showMaximized();
    return finder;
}
