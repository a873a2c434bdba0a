/*
 * Starts the program in two stages: a start-up step runs first, and only if it succeeds does the
 * shell take over its splash. Each task installer is applied to the main window as soon as the
 * shell reports it ready. Both stages share the session, prompter and log.
 */
#include "clientprogram.h"

#include "configwindow.h"
#include "mainwindow.h"

#include "core/session.h"
#include "exams/examtasks.h"
#include "patients/patienttasks.h"
#include "reference/referencetasks.h"
#include "tables/tabletasks.h"
#include "reports/reporttasks.h"
#include "stats/stattasks.h"
#include "schedule/scheduletasks.h"

#include <QApplication>

void installAllTasks(TaskDesk &desk)
{
    installReferenceTasks(desk);
    installPatientTasks(desk);
    installTableTasks(desk);
    installReportTasks(desk);
    installStatsTasks(desk);
    installExamTasks(desk);
    installScheduleTasks(desk);
}

ClientProgram::ClientProgram(Session &session, Prompter &prompter, LogBook &log, const QString &appFolder,
                             Dialogs *dialogs)
    : m_session(session)
    , m_prompter(prompter)
    , m_appFolder(appFolder)
    , m_startup(session, prompter, log, appFolder)
    , m_shell(session, prompter, log, dialogs ? *dialogs : m_qtDialogs, appFolder, [this] { showConfig(); })
{
    m_shell.setMainWindowReady([](MainWindow &main) { installAllTasks(main); });
}

bool ClientProgram::start(const QStringList &arguments)
{
    if (!m_startup.run(arguments))
        return false;
    // The shell attaches only after start-up succeeded. On failure, start returns false and main
    // exits with 1.
    m_shell.attach(m_startup.splash());
    return true;
}

void ClientProgram::showConfig()
{
    ConfigWindow window(m_session.settings, m_prompter, m_appFolder, QApplication::activeWindow());
    window.exec();
}
