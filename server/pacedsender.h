#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <memory>

class QIODevice;
class QTcpSocket;

// Writes replies to one socket in order. Normally at once; with the test options a reply first
// waits `delayMs`, then leaves in pieces of `pieceSize` bytes with `gapMs` between them, so clients
// can be tried against a slow server and against replies that arrive split at every byte. A reply
// may be handed over in several parts (a streamed list); the delay comes before its first part only.
//
// A file (a stored dictation) is handed over open and is read piece by piece only as the socket
// takes the pieces, so however large the file and however slow its reader, no more than a few
// pieces of it are held here.
class PacedSender : public QObject
{
    Q_OBJECT

public:
    // How much of a file is read at a time, and how much of it may wait in the socket before the
    // next piece is read.
    static constexpr qint64 kFilePiece = 64 * 1024;
    static constexpr qint64 kFileAhead = 256 * 1024;

    PacedSender(QTcpSocket *socket, int delayMs, int pieceSize, int gapMs, QObject *parent = nullptr);

    // Queues bytes; `startsReply` marks the first part of a reply, `closeAfter` closes the connection
    // once they have left.
    void send(const QByteArray &bytes, bool startsReply = true, bool closeAfter = false);
    // Queues `size` bytes of `file`, read from where it stands. A file that ends early or cannot be
    // read breaks the reply off: the connection is cut, so the reader never takes it as whole.
    void sendFile(std::shared_ptr<QIODevice> file, qint64 size, bool closeAfter = false);
    // True while bytes are still waiting here (not yet handed to the socket).
    bool isBusy() const { return !m_queue.isEmpty(); }
    // Bytes handed to send() or sendFile() that have not reached the socket yet, files included.
    qint64 pendingBytes() const { return m_pending; }
    // Of those, the bytes held in memory here (a file's unread part is not).
    qint64 heldBytes() const { return m_held; }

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
        std::shared_ptr<QIODevice> file; // instead of bytes: `fileLeft` more bytes to read from it
        qint64 fileLeft = 0;
    };

    void pump();
    void pumpFile();
    void afterPiece(bool done);
    void onSocketWrote();
    void writeNow(const QByteArray &bytes, bool closeAfter);
    // Made when first needed: most connections send every reply at once and never wait.
    QTimer &timer();
    bool timerActive() const { return m_timer && m_timer->isActive(); }

    QPointer<QTcpSocket> m_socket;
    int m_delayMs;
    int m_pieceSize;
    int m_gapMs;
    QList<Outgoing> m_queue;
    qint64 m_pending = 0;
    qint64 m_held = 0;
    bool m_awaitingDrain = false; // a file waits for the socket to take what it holds
    bool m_pumping = false;
    bool m_watchesDrain = false;
    std::unique_ptr<QTimer> m_timer;
};
