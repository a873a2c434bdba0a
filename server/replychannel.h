#pragma once

#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QReadWriteLock>

#include <atomic>
#include <functional>

// What a connection does with the pieces of its replies, on the network thread.
class ReplySink
{
public:
    // `counted`: the piece was reserved with reservePiece() and must be reported with pieceLeft().
    // `last`: the reply is complete; `closeAfter`: the connection ends once it has left. The first
    // `alreadySent` bytes were written to the socket by the worker itself (see armDirect()).
    virtual void takePiece(const QByteArray &bytes, qsizetype alreadySent, bool counted, bool last, bool closeAfter) = 0;

protected:
    ~ReplySink() = default;
};

// The way back from a job on a worker thread to its connection on the network thread. A job posts its
// reply through it, whole or piece by piece; the connection says when the pieces have left, and a
// streamed reply that is more than a few pieces ahead of its reader waits here until they have. When
// the connection ends first, the job finds the channel closed and stops.
class ReplyChannel
{
public:
    // How many pieces of one reply may be on their way at once: with pieces of kPieceBytes this bounds
    // what a connection holds, however large the result and however slow its reader.
    static constexpr int kWindow = 4;
    static constexpr qsizetype kPieceBytes = 64 * 1024;

    // The sink is the receiver itself, seen through its interface.
    ReplyChannel(QObject *receiver, ReplySink *sink);

    // Worker side. Runs `call` on the receiver's thread, unless the connection is gone (then false).
    bool post(std::function<void()> call);
    // Hands a piece to the connection; false when it is gone.
    bool send(const QByteArray &bytes, bool counted, bool last, bool closeAfter = false);
    // Counts one more piece on its way; once the window is full, `resume` is kept and false returned,
    // and the connection's pieceLeft() calls it when there is room again. True: go on at once.
    bool reservePiece(std::function<void()> resume);
    bool isOpen() const;

    // Network side.
    // A clear-text connection whose replies go out unpaced: a reply may be written to the socket by
    // the worker that made it, so that the client has it without waiting for the network thread to
    // wake (on a machine whose processors sleep when idle that wake costs more than a small command's
    // work), and a long list's bytes are copied by its worker, not by the thread every connection
    // waits on. The channel keeps its own duplicate of the descriptor, so the number cannot pass to
    // another connection while a worker may still write to it; it is closed with the channel.
    void writeDirectlyTo(qintptr descriptor);
    // Before a request goes to a worker: nothing of an earlier reply waits to be written, so the next
    // reply's pieces may go straight out, for as long as the socket takes each whole. The reply's
    // last piece, or the first the socket does not take whole, ends it.
    void armDirect();
    void pieceLeft();
    // The connection ends: posts are dropped from now on, and a waiting job is let go, so that it
    // finishes on its own thread.
    void close();

private:
    // Two locks, so that the network thread counting a piece that left never waits for a job that is
    // posting the next one: a post wakes the network thread, and had the job held the lock the network
    // thread needs, the network thread would run only to block on it, every piece, for as long as the
    // job then waits for a processor. Posting holds `m_alive` for reading (the receiver lives while it
    // is held; close() takes it for writing); the window's count is under `m_mutex`, and nothing is
    // posted while that is held.
    mutable QReadWriteLock m_alive;
    QObject *m_receiver;
    ReplySink *m_sink;
    mutable QMutex m_mutex;
    bool m_closed = false;
    int m_piecesOut = 0;
    std::function<void()> m_resume;
    int m_direct = -1; // the duplicate descriptor, under m_alive
    std::atomic<bool> m_directArmed = false;
};
