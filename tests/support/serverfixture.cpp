#include "serverfixture.h"

#include "userstore.h"

#include "wire/wirecodec.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <QSqlQuery>
#include <QTest>
#include <QVariant>

#include <utility>

using namespace Qt::StringLiterals;

ServerFixture::ServerFixture(bool demo)
    : database(dir.filePath(u"zel.db"_s))
{
    database.use(options);
    options.passwordIterations = 500;
    if (demo)
        options.seed = u"demo"_s;
}

bool ServerFixture::start()
{
    server = std::make_unique<ZelServer>();
    QString error;
    if (!server->start(options, &error)) {
        qWarning("%s", qPrintable(error));
        return false;
    }
    return true;
}

qint64 ServerFixture::scalar(const QString &sql) const
{
    QSqlQuery query(server->database().connection());
    if (!query.exec(sql) || !query.next())
        return -1;
    return query.value(0).toLongLong();
}

int ServerFixture::userId(const QString &name) const
{
    UserRecord user;
    UserStore users(server->database(), 1);
    return users.find(name, &user) == UserStore::Lookup::Found ? user.id : 0;
}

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

ServerPeer::ServerPeer(quint16 port, const QHostAddress &from)
{
    QObject::connect(&socket, &QTcpSocket::readyRead, &socket, [this] {
        received += socket.readAll();
        ++reads;
    });
    socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
    if (!from.isNull())
        socket.bind(from, 0);
    socket.connectToHost(QHostAddress::LocalHost, port);
}

bool ServerPeer::waitFor(const std::function<bool()> &done, int timeoutMs)
{
    if (done())
        return true;
    QEventLoop loop;
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    const auto check = [&loop, &done] {
        if (done())
            loop.quit();
    };
    // Connected after the handler that collects the bytes, so the check sees them.
    QObject::connect(&socket, &QTcpSocket::readyRead, &loop, check);
    QObject::connect(&socket, &QTcpSocket::stateChanged, &loop, check);
    deadline.start(timeoutMs);
    loop.exec();
    return done();
}

bool ServerPeer::waitConnected()
{
    return waitFor([this] { return socket.state() == QAbstractSocket::ConnectedState; }, kServerWaitMs);
}

void ServerPeer::send(const QByteArray &bytes)
{
    socket.write(bytes);
    socket.flush();
}

void ServerPeer::sendInPieces(const QByteArray &bytes, qsizetype size)
{
    for (qsizetype at = 0; at < bytes.size(); at += size) {
        send(bytes.mid(at, size));
        QCoreApplication::processEvents();
    }
}

QByteArray ServerPeer::nextReply(int timeoutMs)
{
    if (!waitFor([this] { return replyLength(received) > 0; }, timeoutMs))
        return {};
    const qsizetype length = replyLength(received);
    const QByteArray reply = received.first(length);
    received.remove(0, length);
    return reply;
}

QByteArray ServerPeer::nextAnswer(int timeoutMs)
{
    if (!waitFor([this] { return !received.isEmpty(); }, timeoutMs))
        return {};
    return std::exchange(received, {});
}

QByteArray ServerPeer::exchange(const QByteArray &request)
{
    send(request);
    return nextReply();
}

bool ServerPeer::waitClosed(int timeoutMs)
{
    return waitFor([this] { return socket.state() == QAbstractSocket::UnconnectedState; }, timeoutMs);
}

QByteArray logonAttempt(const QString &user, const QString &password, const QString &newPassword,
                        const QString &application)
{
    return "USERNAME" + WireCodec::encode(user) + "/USERNAME" + "PASSWORD" + WireCodec::encode(password)
           + "/PASSWORD" + "PASSWRD2" + WireCodec::encode(newPassword) + "/PASSWRD2" + "ANWENDUNG"
           + WireCodec::encode(application) + "/ANWENDUNG" + "COMPUTER" + "WARD-PC-07" + "/COMPUTER";
}

QByteArray rightsQuery(const QString &user)
{
    return logonAttempt(user, u"RIGHTSQUERYMARKERXYZ"_s);
}

QByteArray numberReply(qint64 n)
{
    return "CMDDATA\r\n" + QByteArray::number(n) + "\r\n/CMDDATA\r\n";
}
