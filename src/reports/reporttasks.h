#pragma once

class TaskDesk;

// The report windows and commands: File, New, Report and File, Update, Report (with their toolbar
// buttons), the report commands on the link, and the dictation recorder's commands.
void installReportTasks(TaskDesk &desk);
