#include "connectionflood.h"

#include <QTcpSocket>
#include <QTimer>

#include <utility>

namespace {

// A closed connection is opened again this soon: at once, as far as the server can tell, without
// the test's own loop doing nothing else.
constexpr int kReopenMs = 2;
// The first connections go out this far apart, so that they reach the server rather than pile up in
// the queue of connections its system has not yet handed over.
constexpr int kOpeningGapMs = 2;

} // namespace

ConnectionFlood::ConnectionFlood(quint16 port, const QList<QHostAddress> &addresses, int perAddress,
                                 std::function<QByteArray()> request)
    : m_port(port)
    , m_request(std::move(request))
{
    int opening = 0;
    for (int i = 0; i < perAddress; ++i) {
        for (const QHostAddress &from : addresses)
            QTimer::singleShot(kOpeningGapMs * opening++, this, [this, from] { connectOne(from); });
    }
}

ConnectionFlood::~ConnectionFlood()
{
    m_stopping = true;
    for (QTcpSocket *socket : std::as_const(m_sockets)) {
        socket->disconnect(this);
        socket->abort();
        delete socket;
    }
}

QList<QHostAddress> ConnectionFlood::addresses(int count, int first)
{
    QList<QHostAddress> list;
    for (int i = 0; i < count; ++i)
        list.append(QHostAddress(QStringLiteral("127.0.0.%1").arg(first + i)));
    return list;
}

void ConnectionFlood::connectOne(const QHostAddress &from)
{
    if (m_stopping)
        return;
    auto *socket = new QTcpSocket;
    m_sockets.append(socket);
    connect(socket, &QTcpSocket::connected, this, [this, socket] {
        ++m_opened;
        if (m_request)
            socket->write(m_request());
    });
    // Whatever the server says is read and dropped; a guesser guesses again.
    connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
        socket->readAll();
        ++m_answers;
        if (m_request && socket->state() == QAbstractSocket::ConnectedState)
            socket->write(m_request());
    });
    // A close, or a refused connect, opens the next.
    connect(socket, &QTcpSocket::stateChanged, this, [this, socket, from](QAbstractSocket::SocketState state) {
        if (state != QAbstractSocket::UnconnectedState || m_stopping)
            return;
        m_sockets.removeOne(socket);
        socket->disconnect(this);
        socket->deleteLater();
        QTimer::singleShot(kReopenMs, this, [this, from] { connectOne(from); });
    });
    socket->bind(from, 0);
    socket->connectToHost(QHostAddress::LocalHost, m_port);
}
