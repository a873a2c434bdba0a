/*
 * Makes sure the desk's test user exists in the server's user store, adding it with the utilities
 * and statistics rights only when the lookup reports it missing. It then logs that user on at the
 * logon port from `from`, and returns -1 when adding fails.
 */
#include "workstation.h"

#include "serverfixture.h"
#include "userstore.h"
#include "zelserver.h"

using namespace Qt::StringLiterals;

int logOnWorkstation(ZelServer &server, const QHostAddress &from)
{
    const QString name = u"desk"_s;
    const QString password = u"desk-pw"_s;
    UserStore users(server.database(), 500);
    UserRecord found;
    if (users.find(name, &found) == UserStore::Lookup::Missing) {
        QString error;
        if (!users.addUser(name, password, *UserStore::parseRights(u"utilities,statistics"), &error)) {
            qWarning("cannot add the desk's user: %s", qPrintable(error));
            return -1;
        }
    }
    return logOn(server.logonPort(), name, password, from);
}
