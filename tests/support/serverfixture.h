#pragma once

#include "secureserver.h"
#include "serveroptions.h"
#include "workstation.h"
#include "testdatabase.h"
#include "zelserver.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QHostAddress>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QVariant>

#include <functional>
#include <memory>

class Database;

// What the server tests of every domain share: a real zelserver on a temporary database (a SQLite file,
// or a PostgreSQL database: TestDatabase), and the client end of a connection to it, both driven from
// the test's event loop.

inline constexpr int kServerWaitMs = 10000;

// A server on a fresh database (its SQLite file in a temporary folder), with cheap password hashing:
// the demo department, or an empty department with the test's own rows. Options may be changed
// before start().
struct ServerFixture
{
    using Backend = TestDatabase::Backend;

    explicit ServerFixture(bool demo = true, Backend backend = Backend::FromEnvironment);
    // An empty department that holds `rows` (SQL statements run on the test's own connection once the
    // server has first started; a restart finds them in the database).
    explicit ServerFixture(const QStringList &rows, Backend backend = Backend::FromEnvironment);

    bool start();
    quint16 port() const { return server->commandPort(); }

    // One request on a fresh connection, and its whole reply (empty after the time-out).
    QByteArray ask(const QByteArray &request) const;
    // The records of the reply to one request on a fresh connection.
    QList<QByteArray> records(const QByteArray &request) const;
    // The number of the reply to one request on a fresh connection; -1 for any other reply.
    qint64 number(const QByteArray &request) const;

    // One number from the database, read on the test's own connection; -1 when the query fails.
    qint64 scalar(const QString &sql) const;
    // The first value of the first row; an invalid one when the query fails or has no row.
    QVariant value(const QString &sql) const;
    // Runs a statement on the test's own connection; says why where it fails.
    bool execute(const QString &sql) const;
    int userId(const QString &name) const;

    QTemporaryDir dir;
    TestDatabase database;
    ServerOptions options;
    QStringList rows;
    std::unique_ptr<ZelServer> server;

private:
    bool m_seeded = false;
};

// The length of the first whole reply in `bytes`: a data block up to "/CMDDATA" CR LF or an error
// reply up to its line end; -1 while it is not complete.
qsizetype replyLength(const QByteArray &bytes);

// The records of list replies, cut where the client cuts them (at CR LF), without the data markers.
// A number reply is one record; several replies in a row give the records of all of them.
QList<QByteArray> replyRecords(const QByteArray &replies);

// The number of a number reply; -1 for any other reply.
qint64 replyNumber(const QByteArray &reply);

// One request on a fresh connection to the command port, and its whole reply.
QByteArray ask(quint16 port, const QByteArray &request);

// One number from `database`; -1 when the query fails.
qint64 scalar(Database &database, const QString &sql);

// The client end of one connection. With a source address other than 127.0.0.1 (any of 127.0.0.0/8)
// the server sees the connection come from another host.
class ServerPeer
{
public:
    explicit ServerPeer(quint16 port, const QHostAddress &from = {});

    bool waitConnected();
    void send(const QByteArray &bytes);
    // Every piece leaves on its own and the server gets the chance to read it before the next; a size
    // of 0 sends it whole.
    void sendInPieces(const QByteArray &bytes, qsizetype size);
    // The next whole command reply, or nothing after the time-out.
    QByteArray nextReply(int timeoutMs = kServerWaitMs);
    // A logon answer: plain text, whatever arrived.
    QByteArray nextAnswer(int timeoutMs = kServerWaitMs);
    // Everything that arrived, taken once `whole` holds for it (or once the time-out has passed).
    QByteArray takeWhen(const std::function<bool(const QByteArray &)> &whole, int timeoutMs = kServerWaitMs);
    // Everything that arrived, taken once it ends with `end`.
    QByteArray takeUntil(QByteArrayView end, int timeoutMs = kServerWaitMs);
    QByteArray exchange(const QByteArray &request);
    bool waitClosed(int timeoutMs = kServerWaitMs);

    QTcpSocket socket;
    QByteArray received;
    int reads = 0;

private:
    bool m_connected = false;
};

QByteArray logonAttempt(const QString &user, const QString &password, const QString &newPassword = {},
                        const QString &application = QStringLiteral("ZELCLIENT"));
QByteArray rightsQuery(const QString &user);
// Logs `user` on at the logon port from `from` (a workstation's address; the default is 127.0.0.1),
// as the client's login does. The user's id, or -1 when the logon failed.
int logOn(quint16 logonPort, const QString &user, const QString &password, const QHostAddress &from = {});

QByteArray numberReply(qint64 n);
