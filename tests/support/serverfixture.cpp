/*
 * Runs a real server on a temporary database and talks to its ports as a raw client. The fixture's
 * constructor fills `options` and `start()` launches and seeds the server. `ServerPeer` gathers
 * whatever the socket delivers into `received`, and the reply helpers cut whole replies out of it:
 * a CMDDATA block ending in "/CMDDATA" CR LF, or one ERROR line.
 */
#include "serverfixture.h"
#include "wait.h"

#include "database.h"
#include "userstore.h"

#include "wire/wirecodec.h"

#include <QCoreApplication>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <utility>

using namespace Qt::StringLiterals;

ServerFixture::ServerFixture(bool demo, Backend backend)
    : database(dir.filePath(u"zel.db"_s), backend)
{
    // The database's settings go into `options` first; the lines below then change only hashing
    // cost, the logon gate and the seed.
    database.use(options);
    options.passwordIterations = 500;
    // The protocol tests speak to the command port as a bare peer; the logon gate has tests of its
    // own, and the client's end-to-end tests run with it.
    options.requireLogon = false;
    if (demo)
        options.seed = u"demo"_s;
}

ServerFixture::ServerFixture(const QStringList &seedRows, Backend backend)
    : ServerFixture(false, backend)
{
    rows = seedRows;
}

// Each call builds a new ZelServer, and assigning it destroys the previous one. The seed rows run
// only on the first start, and `m_seeded` is set before they run, so a failed seed is not retried
// by a restart.
bool ServerFixture::start()
{
    if (!dir.isValid()) {
        qWarning("no temporary folder for the server: %s", qPrintable(dir.errorString()));
        return false;
    }
    server = std::make_unique<ZelServer>();
    QString error;
    if (!startTestServer(*server, options, &error)) {
        qWarning("%s", qPrintable(error));
        return false;
    }
    if (!m_seeded) {
        m_seeded = true;
        for (const QString &row : std::as_const(rows)) {
            if (!execute(row))
                return false;
        }
    }
    return true;
}

QByteArray ServerFixture::ask(const QByteArray &request) const
{
    return ::ask(port(), request);
}

QList<QByteArray> ServerFixture::records(const QByteArray &request) const
{
    return replyRecords(ask(request));
}

qint64 ServerFixture::number(const QByteArray &request) const
{
    return replyNumber(ask(request));
}

qint64 ServerFixture::scalar(const QString &sql) const
{
    return ::scalar(server->database(), sql);
}

QVariant ServerFixture::value(const QString &sql) const
{
    QSqlQuery query(server->database().connection());
    return query.exec(sql) && query.next() ? query.value(0) : QVariant();
}

bool ServerFixture::execute(const QString &sql) const
{
    QString error;
    if (server->database().execute(sql, &error))
        return true;
    qWarning("%s: %s", qPrintable(sql), qPrintable(error));
    return false;
}

int ServerFixture::userId(const QString &name) const
{
    UserRecord user;
    // A name that is not found gives 0.
    UserStore users(server->database(), 1);
    return users.find(name, &user) == UserStore::Lookup::Found ? user.id : 0;
}

qint64 scalar(Database &database, const QString &sql)
{
    QSqlQuery query(database.connection());
    return query.exec(sql) && query.next() ? query.value(0).toLongLong() : -1;
}

// The end marker "/CMDDATA\r\n" is 10 bytes. For example, in "CMDDATA\r\n5\r\n/CMDDATA\r\n" the
// marker is found at 12, so the length is 22. An ERROR reply ends after its first CR LF, and
// anything else gives -1 until more bytes arrive.
qsizetype replyLength(const QByteArray &bytes)
{
    if (bytes.startsWith("CMDDATA")) {
        const qsizetype end = bytes.indexOf("/CMDDATA\r\n");
        return end < 0 ? -1 : end + 10;
    }
    if (bytes.startsWith("ERROR|")) {
        const qsizetype end = bytes.indexOf("\r\n");
        return end < 0 ? -1 : end + 2;
    }
    return -1;
}

// The last piece needs no CR LF: `end` then becomes the size and `at` passes it. Empty lines and
// the two marker lines are dropped, so "CMDDATA\r\n5\r\n/CMDDATA\r\n" yields just "5".
QList<QByteArray> replyRecords(const QByteArray &replies)
{
    QList<QByteArray> records;
    for (qsizetype at = 0; at < replies.size();) {
        qsizetype end = replies.indexOf("\r\n", at);
        if (end < 0)
            end = replies.size();
        const QByteArray record = replies.mid(at, end - at);
        if (!record.isEmpty() && record != "CMDDATA" && record != "/CMDDATA")
            records.append(record);
        at = end + 2;
    }
    return records;
}

qint64 replyNumber(const QByteArray &reply)
{
    const QList<QByteArray> records = replyRecords(reply);
    bool ok = false;
    // The result is a number only when there is exactly one record inside a CMDDATA block and it
    // parses. An ERROR reply or a list gives -1.
    const qint64 n = records.size() == 1 && reply.startsWith("CMDDATA\r\n") ? records.first().toLongLong(&ok) : 0;
    return ok ? n : -1;
}

QByteArray ask(quint16 port, const QByteArray &request)
{
    ServerPeer peer(port);
    if (!peer.waitConnected())
        return {};
    return peer.exchange(request);
}

ServerPeer::ServerPeer(quint16 port, const QHostAddress &from)
{
    QObject::connect(&socket, &QTcpSocket::readyRead, &socket, [this] {
        received += socket.readAll();
        ++reads;
    });
    // The server may close a connection it turns away before a wait looks at its state.
    QObject::connect(&socket, &QTcpSocket::connected, &socket, [this] {
        m_connected = true;
        socket.setSocketOption(QAbstractSocket::LowDelayOption, 1); // needs the connected descriptor
    });
    // Binding port 0 on the given address sets only the source address and lets the system pick
    // the port.
    if (!from.isNull())
        socket.bind(from, 0);
    socket.connectToHost(QHostAddress::LocalHost, port);
}

bool ServerPeer::waitConnected()
{
    return waitUntil([this] { return m_connected; }, kServerWaitMs);
}

void ServerPeer::send(const QByteArray &bytes)
{
    socket.write(bytes);
    socket.flush();
}

void ServerPeer::sendInPieces(const QByteArray &bytes, qsizetype size)
{
    if (size <= 0)
        size = bytes.size();
    for (qsizetype at = 0; at < bytes.size(); at += size) {
        send(bytes.mid(at, size));
        QCoreApplication::processEvents();
    }
}

// Only the first whole reply is removed, so bytes of a later reply stay in `received` for the next
// call.
QByteArray ServerPeer::nextReply(int timeoutMs)
{
    if (!waitUntil([this] { return replyLength(received) > 0; }, timeoutMs))
        return {};
    const qsizetype length = replyLength(received);
    const QByteArray reply = received.first(length);
    received.remove(0, length);
    return reply;
}

// Logon answers have no framing, so everything that has arrived is taken at once.
QByteArray ServerPeer::nextAnswer(int timeoutMs)
{
    if (!waitUntil([this] { return !received.isEmpty(); }, timeoutMs))
        return {};
    return std::exchange(received, {});
}

QByteArray ServerPeer::takeWhen(const std::function<bool(const QByteArray &)> &whole, int timeoutMs)
{
    (void)waitUntil([&] { return whole(received); }, timeoutMs);
    return std::exchange(received, {});
}

QByteArray ServerPeer::takeUntil(QByteArrayView end, int timeoutMs)
{
    return takeWhen([end](const QByteArray &bytes) { return bytes.endsWith(end); }, timeoutMs);
}

QByteArray ServerPeer::exchange(const QByteArray &request)
{
    send(request);
    return nextReply();
}

bool ServerPeer::waitClosed(int timeoutMs)
{
    return waitUntil([this] { return socket.state() == QAbstractSocket::UnconnectedState; }, timeoutMs);
}

// Each field is wrapped in its tags and encoded by WireCodec, while the computer name is a fixed
// value.
QByteArray logonAttempt(const QString &user, const QString &password, const QString &newPassword,
                        const QString &application)
{
    return "USERNAME" + WireCodec::encode(user) + "/USERNAME" + "PASSWORD" + WireCodec::encode(password)
           + "/PASSWORD" + "PASSWRD2" + WireCodec::encode(newPassword) + "/PASSWRD2" + "ANWENDUNG"
           + WireCodec::encode(application) + "/ANWENDUNG" + "COMPUTER" + "WARD-PC-07" + "/COMPUTER";
}

int logOn(quint16 logonPort, const QString &user, const QString &password, const QHostAddress &from)
{
    ServerPeer peer(logonPort, from);
    if (!peer.waitConnected())
        return -1;
    peer.send(logonAttempt(user, password));
    bool ok = false;
    // An answer that is not a number, or is zero or negative, counts as a failed logon.
    const int id = peer.nextAnswer().toInt(&ok);
    return ok && id > 0 ? id : -1;
}

QByteArray rightsQuery(const QString &user)
{
    return logonAttempt(user, u"RIGHTSQUERYMARKERXYZ"_s);
}

// Builds the same frame that replyNumber reads back.
QByteArray numberReply(qint64 n)
{
    return "CMDDATA\r\n" + QByteArray::number(n) + "\r\n/CMDDATA\r\n";
}
