/*
 * Queues bytes and open files for one socket and releases them through a single-shot timer. pump()
 * writes one piece of the head entry, and afterPiece() picks the wait before the next piece. File
 * entries go through pumpFile(), which reads only while the socket holds less than kFileAhead
 * unsent bytes, then waits for onSocketWrote() to restart the timer. m_pending and m_held count
 * queued bytes and fall as pieces are written.
 */
#include "pacedsender.h"

#include "securechannel.h"

#include <QIODevice>
#include <QTcpSocket>

namespace {

// Pieces of a file read one after another before the other connections get the thread again.
constexpr int kFilePiecesAtOnce = 4;

} // namespace

// Negative settings become 0, and 0 turns that option off: no delay, whole entries, no gap.
PacedSender::PacedSender(QTcpSocket *socket, int delayMs, int pieceSize, int gapMs, QObject *parent)
    : QObject(parent)
    , m_socket(socket)
    , m_delayMs(qMax(0, delayMs))
    , m_pieceSize(qMax(0, pieceSize))
    , m_gapMs(qMax(0, gapMs))
{
}

QTimer &PacedSender::timer()
{
    if (!m_timer) {
        m_timer = std::make_unique<QTimer>();
        m_timer->setSingleShot(true);
        connect(m_timer.get(), &QTimer::timeout, this, &PacedSender::pump);
    }
    return *m_timer;
}

void PacedSender::send(const QByteArray &bytes, bool startsReply, bool closeAfter)
{
    // The queue must be empty so that nothing overtakes bytes already waiting. With delayMs 200, a
    // part with startsReply false is written at once, while a first part waits in the queue.
    if (m_queue.isEmpty() && m_pieceSize == 0 && (m_delayMs == 0 || !startsReply)) {
        writeNow(bytes, closeAfter);
        return;
    }
    m_queue.append(Outgoing{bytes, 0, startsReply, closeAfter, {}, 0});
    m_pending += bytes.size();
    m_held += bytes.size();
    // Only a new head with no timer running starts the chain; otherwise the running chain reaches
    // this entry after the ones before it.
    if (m_queue.size() == 1 && !timerActive()) {
        if (m_delayMs > 0 && startsReply)
            timer().start(m_delayMs);
        else
            pump();
    }
}

void PacedSender::sendFile(std::shared_ptr<QIODevice> file, qint64 size, bool closeAfter)
{
    if (size <= 0) {
        send({}, false, closeAfter);
        return;
    }
    // The drain watch is connected once, on the first file.
    if (m_socket && !m_watchesDrain) {
        m_watchesDrain = true;
        onBytesSent(m_socket.data(), this, &PacedSender::onSocketWrote);
    }
    m_queue.append(Outgoing{{}, 0, false, closeAfter, std::move(file), size});
    m_pending += size;
    if (m_queue.size() == 1 && !timerActive())
        pump();
}

void PacedSender::pump()
{
    // m_pumping keeps pump() from re-entering while pumpFile() is running.
    if (m_queue.isEmpty() || !m_socket || m_pumping)
        return;
    if (m_queue.first().file) {
        m_pumping = true;
        pumpFile();
        m_pumping = false;
        return;
    }
    Outgoing &current = m_queue.first();
    const qsizetype left = current.bytes.size() - current.sent;
    // With pieceSize 3, ten bytes leave as 3, 3, 3 and 1 over four calls, with gapMs between them.
    const qsizetype size = m_pieceSize > 0 ? qMin<qsizetype>(m_pieceSize, left) : left;
    const QByteArray piece = current.bytes.mid(current.sent, size);
    current.sent += size;
    m_pending -= size;
    m_held -= size;
    const bool done = current.sent >= current.bytes.size();
    const bool closeAfter = done && current.closeAfter;
    if (done)
        m_queue.removeFirst();
    writeNow(piece, closeAfter);
    afterPiece(done);
    emit wrote();
}

void PacedSender::pumpFile()
{
    for (int round = 0;; ++round) {
        if (!m_socket)
            return;
        // The socket still holds enough: the next piece is read once it has taken some.
        if (unsentBytes(m_socket) >= kFileAhead) {
            m_awaitingDrain = true;
            return;
        }
        Outgoing &current = m_queue.first();
        // Each piece is pieceSize if set, else kFilePiece (64 KiB), and never more than what is
        // left of the file.
        const qint64 size = qMin<qint64>(current.fileLeft, m_pieceSize > 0 ? m_pieceSize : kFilePiece);
        const QByteArray piece = current.file->read(size);
        // A short read clears every queued entry and the counters, stops the timer and aborts the
        // socket.
        if (piece.size() != size) {
            // The file ended early or cannot be read: what was promised cannot be sent whole.
            m_queue.clear();
            m_pending = 0;
            m_held = 0;
            if (m_timer)
                m_timer->stop();
            m_socket->abort();
            return;
        }
        current.fileLeft -= size;
        m_pending -= size;
        const bool done = current.fileLeft == 0;
        const bool closeAfter = done && current.closeAfter;
        if (done)
            m_queue.removeFirst();
        writeNow(piece, closeAfter);
        emit wrote();
        // With a piece size set, only one piece is written per tick, so gapMs applies. A finished
        // file hands over to the next entry's wait.
        if (done || m_pieceSize > 0) {
            afterPiece(done);
            return;
        }
        // After kFilePiecesAtOnce (4) pieces, a zero timer yields to the event loop.
        if (round + 1 >= kFilePiecesAtOnce) {
            timer().start(0);
            return;
        }
    }
}

void PacedSender::afterPiece(bool done)
{
    // The wait inside an entry is gapMs. Before a reply's first part it is delayMs, else gapMs
    // when pieces are set, else 0.
    if (!done) {
        timer().start(m_gapMs);
    } else if (!m_queue.isEmpty()) {
        if (m_delayMs > 0 && m_queue.first().startsReply)
            timer().start(m_delayMs);
        else if (m_pieceSize > 0)
            timer().start(m_gapMs);
        else
            timer().start(0);
    }
}

void PacedSender::onSocketWrote()
{
    // Called from inside the socket's own writing too: the file goes on from the event loop.
    if (m_awaitingDrain && m_socket && unsentBytes(m_socket) < kFileAhead) {
        m_awaitingDrain = false;
        timer().start(0);
    }
}

void PacedSender::writeNow(const QByteArray &bytes, bool closeAfter)
{
    if (!m_socket)
        return;
    if (!bytes.isEmpty()) {
        m_socket->write(bytes);
        m_socket->flush();
    }
    // disconnectFromHost() lets the socket finish writing what it holds before closing.
    if (closeAfter)
        m_socket->disconnectFromHost();
}
