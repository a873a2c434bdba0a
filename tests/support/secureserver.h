#pragma once

#include "serveroptions.h"

#include <QString>
#include <QStringList>

class ZelServer;

// Under ZEL_TEST_TLS (the TLS run of the end-to-end tests): the server presents the test
// department's certificate and admits over TLS only workstations whose certificate the department
// CA signed. Clear text stays open beside it for the tests' own raw requests; the desks and clients
// pointed at it go over TLS (TestTls::isSecure).
void secureForTest(ServerOptions &options);
// The same for a zelserver program: its extra arguments.
QStringList secureArgumentsForTest();
// Starts `server` with `options` made secure where the run asks for it, and marks its port.
bool startTestServer(ZelServer &server, ServerOptions options, QString *error);
