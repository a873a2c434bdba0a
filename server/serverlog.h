#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

// The server's log: standard error, one line per event, each with its level. Under systemd (which
// says so in JOURNAL_STREAM) a line starts with the syslog priority in angle brackets, which the
// journal takes as the event's level and strips; elsewhere it starts with "zelserver: " and the
// level's name. Every
// Qt message of the program (the server's own categories, Qt SQL's warnings) goes this way.
void installServerLog();

// The line one message becomes: `journal` picks the form. Newlines inside the message become spaces,
// so that an event is never split over lines.
QByteArray serverLogLine(QtMsgType type, const QString &text, bool journal);
