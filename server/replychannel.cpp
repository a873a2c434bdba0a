#include "replychannel.h"

#include <QMutexLocker>
#include <QReadLocker>
#include <QWriteLocker>

#include <utility>

ReplyChannel::ReplyChannel(QObject *receiver, ReplySink *sink)
    : m_receiver(receiver)
    , m_sink(sink)
{
}

bool ReplyChannel::post(std::function<void()> call)
{
    QReadLocker lock(&m_alive);
    if (!m_receiver)
        return false;
    QMetaObject::invokeMethod(m_receiver, std::move(call), Qt::QueuedConnection);
    return true;
}

bool ReplyChannel::send(const QByteArray &bytes, bool counted, bool last, bool closeAfter)
{
    QReadLocker lock(&m_alive);
    if (!m_receiver)
        return false;
    // Posted under the lock: close() takes it before the receiver is destroyed, so the receiver is
    // alive here, and once it is gone the calls posted to it are discarded with it.
    ReplySink *sink = m_sink;
    QMetaObject::invokeMethod(
        m_receiver, [sink, bytes, counted, last, closeAfter] { sink->takePiece(bytes, counted, last, closeAfter); },
        Qt::QueuedConnection);
    return true;
}

bool ReplyChannel::reservePiece(std::function<void()> resume)
{
    QMutexLocker lock(&m_mutex);
    if (m_closed)
        return true; // the job will find the channel closed and stop
    if (m_piecesOut >= kWindow) {
        m_resume = std::move(resume);
        return false;
    }
    ++m_piecesOut;
    return true;
}

bool ReplyChannel::isOpen() const
{
    QReadLocker lock(&m_alive);
    return m_receiver != nullptr;
}

void ReplyChannel::pieceLeft()
{
    std::function<void()> resume;
    {
        QMutexLocker lock(&m_mutex);
        if (m_piecesOut > 0)
            --m_piecesOut;
        if (m_resume && m_piecesOut < kWindow) {
            ++m_piecesOut;
            resume = std::exchange(m_resume, {});
        }
    }
    if (resume)
        resume();
}

void ReplyChannel::close()
{
    {
        // Waits for a post in progress: after this no call reaches the receiver.
        QWriteLocker lock(&m_alive);
        m_receiver = nullptr;
    }
    std::function<void()> resume;
    {
        QMutexLocker lock(&m_mutex);
        m_closed = true;
        resume = std::exchange(m_resume, {});
    }
    if (resume)
        resume();
}
