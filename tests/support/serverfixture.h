#pragma once

#include "serveroptions.h"
#include "testdatabase.h"
#include "zelserver.h"

#include <QByteArray>
#include <QHostAddress>
#include <QString>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <functional>
#include <memory>

// What the server tests of every domain share: a real zelserver on a temporary database (a SQLite file,
// or a PostgreSQL database: TestDatabase), and the client end of a connection to it, both driven from
// the test's event loop.

inline constexpr int kServerWaitMs = 10000;

// A server on a fresh database (its SQLite file in a temporary folder), with cheap password hashing.
struct ServerFixture
{
    explicit ServerFixture(bool demo = true);

    bool start();
    // One number from the database, read on the test's own connection; -1 when the query fails.
    qint64 scalar(const QString &sql) const;
    int userId(const QString &name) const;

    QTemporaryDir dir;
    TestDatabase database;
    ServerOptions options;
    std::unique_ptr<ZelServer> server;
};

// The length of the first whole reply in `bytes`: a data block up to "/CMDDATA" CR LF or an error
// reply up to its line end; -1 while it is not complete.
qsizetype replyLength(const QByteArray &bytes);

// The client end of one connection. With a source address other than 127.0.0.1 (any of 127.0.0.0/8)
// the server sees the connection come from another host.
class ServerPeer
{
public:
    explicit ServerPeer(quint16 port, const QHostAddress &from = {});

    bool waitConnected();
    void send(const QByteArray &bytes);
    // Every piece leaves on its own and the server gets the chance to read it before the next.
    void sendInPieces(const QByteArray &bytes, qsizetype size);
    // The next whole command reply, or nothing after the time-out.
    QByteArray nextReply(int timeoutMs = kServerWaitMs);
    // A logon answer: plain text, whatever arrived.
    QByteArray nextAnswer(int timeoutMs = kServerWaitMs);
    QByteArray exchange(const QByteArray &request);
    bool waitClosed(int timeoutMs = kServerWaitMs);

    QTcpSocket socket;
    QByteArray received;
    int reads = 0;

private:
    // Runs the event loop until `done` holds, looking again whenever the socket reports something,
    // so a test goes on the moment its reply is whole.
    bool waitFor(const std::function<bool()> &done, int timeoutMs);
};

QByteArray logonAttempt(const QString &user, const QString &password, const QString &newPassword = {},
                        const QString &application = QStringLiteral("ZELCLIENT"));
QByteArray rightsQuery(const QString &user);
QByteArray numberReply(qint64 n);
