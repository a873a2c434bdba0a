#pragma once

#include <QString>

class CommandLink;
class Prompter;
struct Session;

// The report window's commands on the link: NEWDOCID and DOCLIST2 (a new report's id and the
// radiologists), REPSEND and REPUPDATE (the header) with SENDDOC (the text in a PUT block through
// Report.txt), REPLOAD (the stored text in a GET block) with REPLOAD2 (the stored header). Their
// handlers work for the session's TargetWindow through the report host it implements.
void bindReportCommands(CommandLink &link, Session &session, Prompter &prompter, const QString &appFolder);

// Report.txt, the text's work file in the application folder.
QString reportWorkFilePath(const QString &appFolder);
