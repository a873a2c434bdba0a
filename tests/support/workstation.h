#pragma once

#include <QHostAddress>

class ZelServer;

// What a workstation does before the server serves its commands: logs the client tests' own user on
// at the logon port from `from` (127.0.0.1 by default), adding the user where the department has
// none by its name. The user's id, or -1 when the logon failed.
int logOnWorkstation(ZelServer &server, const QHostAddress &from = {});
