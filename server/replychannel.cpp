#include "replychannel.h"

#include <QMutexLocker>
#include <QReadLocker>
#include <QWriteLocker>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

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
    qsizetype sent = 0;
    if (m_direct >= 0 && m_directArmed.load(std::memory_order_acquire)) {
        // Whatever the socket does not take now (or a failure, which the network thread then meets
        // itself) goes the usual way, after what did go, and so does every later piece of the reply.
        const ssize_t n = ::send(m_direct, bytes.constData(), size_t(bytes.size()), MSG_DONTWAIT | MSG_NOSIGNAL);
        sent = n > 0 ? qsizetype(n) : 0;
        if (last || sent < bytes.size())
            m_directArmed.store(false, std::memory_order_release);
    }
    QMetaObject::invokeMethod(
        m_receiver,
        [sink, bytes, sent, counted, last, closeAfter] { sink->takePiece(bytes, sent, counted, last, closeAfter); },
        Qt::QueuedConnection);
    return true;
}

void ReplyChannel::writeDirectlyTo(qintptr descriptor)
{
    QWriteLocker lock(&m_alive);
    if (!m_receiver || m_direct >= 0 || descriptor < 0)
        return;
    m_direct = ::fcntl(int(descriptor), F_DUPFD_CLOEXEC, 0);
}

void ReplyChannel::armDirect()
{
    m_directArmed.store(true, std::memory_order_release);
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
        m_directArmed = false;
        if (m_direct >= 0)
            ::close(std::exchange(m_direct, -1));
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
