#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>

#include <functional>

class QTcpSocket;

// A few hosts that try to take every connection of a port: each address keeps `perAddress`
// connections open and opens a new one as soon as the server closes or refuses one, as a flooding
// program would. Without a request the connections say nothing; with one, each connection sends
// `request()` once it is connected and again after every answer (a guesser at the logon port, say).
// Runs on the test's event loop.
class ConnectionFlood : public QObject
{
public:
    ConnectionFlood(quint16 port, const QList<QHostAddress> &addresses, int perAddress,
                    std::function<QByteArray()> request = {});
    ~ConnectionFlood() override;

    // The addresses 127.0.0.<first>, 127.0.0.<first + 1>, ...: hosts of their own to the server.
    static QList<QHostAddress> addresses(int count, int first = 2);

    // Connections made so far (those the server then turned away with a reply count too: the flood
    // cannot tell them apart before the reply).
    int opened() const { return m_opened; }
    // Pieces of answers read so far.
    int answers() const { return m_answers; }

private:
    void connectOne(const QHostAddress &from);

    quint16 m_port;
    std::function<QByteArray()> m_request;
    QList<QTcpSocket *> m_sockets;
    int m_opened = 0;
    int m_answers = 0;
    bool m_stopping = false;
};
