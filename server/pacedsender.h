#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimer>

class QTcpSocket;

// Writes replies to one socket in order. Normally at once; with the test options a reply first
// waits `delayMs`, then leaves in pieces of `pieceSize` bytes with `gapMs` between them, so clients
// can be tried against a slow server and against replies that arrive split at every byte. A reply
// may be handed over in several parts (a streamed list); the delay comes before its first part only.
class PacedSender : public QObject
{
    Q_OBJECT

public:
    PacedSender(QTcpSocket *socket, int delayMs, int pieceSize, int gapMs, QObject *parent = nullptr);

    // Queues bytes; `startsReply` marks the first part of a reply, `closeAfter` closes the connection
    // once they have left.
    void send(const QByteArray &bytes, bool startsReply = true, bool closeAfter = false);
    // True while bytes are still waiting here (not yet handed to the socket).
    bool isBusy() const { return !m_queue.isEmpty(); }
    // Bytes handed to send() that have not reached the socket yet.
    qint64 pendingBytes() const { return m_pending; }

signals:
    // Bytes that had to wait have now been handed to the socket.
    void wrote();

private:
    struct Outgoing
    {
        QByteArray bytes;
        qsizetype sent = 0;
        bool startsReply = true;
        bool closeAfter = false;
    };

    void pump();
    void writeNow(const QByteArray &bytes, bool closeAfter);

    QPointer<QTcpSocket> m_socket;
    int m_delayMs;
    int m_pieceSize;
    int m_gapMs;
    QList<Outgoing> m_queue;
    qint64 m_pending = 0;
    QTimer m_timer;
};
