/*
 * Sends audit frames to a syslog collector over TCP from a thread of its own. send() may be called
 * from any thread: it appends to a mutex-guarded queue and posts at most one pending flush to a
 * context object living on the sender thread. That thread owns the socket and a retry timer,
 * writes queued frames once connected, and reconnects after a loss with a doubling delay. start()
 * must run before frames leave, and stop() flushes what it can before joining the thread.
 */
#include "syslogsender.h"

#include <QLoggingCategory>
#include <QTcpSocket>

Q_LOGGING_CATEGORY(syslogLog, "zelserver.audit")

using namespace Qt::StringLiterals;

namespace {

constexpr int kFirstRetryMs = 100;
constexpr int kLongestRetryMs = 5000;
// What stop() waits at most for the collector to take the messages still queued.
constexpr int kFinalFlushMs = 2000;

} // namespace

// Splits at the last colon, so "[::1]:514" gives host "::1" and port 514. A colon first or
// missing, an empty host, or a port outside 1 to 65535 is refused.
bool SyslogSender::parseTarget(const QString &target, QString *host, quint16 *port, QString *error)
{
    const qsizetype colon = target.lastIndexOf(u':');
    bool ok = false;
    const uint number = colon > 0 ? target.mid(colon + 1).toUInt(&ok) : 0;
    QString name = colon > 0 ? target.left(colon) : QString();
    if (name.startsWith(u'[') && name.endsWith(u']'))
        name = name.mid(1, name.size() - 2);
    if (!ok || number == 0 || number > 65535 || name.isEmpty()) {
        *error = u"--audit-syslog takes HOST:PORT, not '"_s + target + u"'"_s;
        return false;
    }
    *host = name;
    *port = quint16(number);
    return true;
}

SyslogSender::SyslogSender(const QString &host, quint16 port)
    : m_host(host)
    , m_port(port)
    , m_context(std::make_unique<QObject>())
{
    m_thread.setObjectName(u"syslog"_s);
}

SyslogSender::~SyslogSender()
{
    stop();
}

void SyslogSender::start()
{
    // The context is moved before the thread starts, so the lambda below runs on that thread and
    // the socket and timer it creates live there.
    m_context->moveToThread(&m_thread);
    m_thread.start();
    QMetaObject::invokeMethod(m_context.get(), [this] {
        m_socket = new QTcpSocket(m_context.get());
        m_retry = new QTimer(m_context.get());
        m_retry->setSingleShot(true);
        QObject::connect(m_retry, &QTimer::timeout, m_context.get(), [this] { connectNow(); });
        // A connection resets the backoff and sends what queued up meanwhile.
        QObject::connect(m_socket, &QTcpSocket::connected, m_context.get(), [this] {
            m_retryMs = 0;
            flush();
        });
        QObject::connect(m_socket, &QTcpSocket::disconnected, m_context.get(), [this] { onDisconnected(); });
        // Only a failure that leaves the socket unconnected schedules a retry; onDisconnected
        // ignores a second call while a retry is pending.
        QObject::connect(m_socket, &QTcpSocket::errorOccurred, m_context.get(), [this] {
            if (m_socket->state() == QAbstractSocket::UnconnectedState)
                onDisconnected();
        });
        connectNow();
    });
}

void SyslogSender::stop()
{
    // Returns at once if the thread never started or already stopped, so the destructor may follow
    // an explicit stop().
    if (!m_thread.isRunning())
        return;
    QMetaObject::invokeMethod(m_context.get(), [this] {
        flush();
        if (m_socket->state() == QAbstractSocket::ConnectedState) {
            while (m_socket->bytesToWrite() > 0 && m_socket->waitForBytesWritten(kFinalFlushMs)) {
            }
            m_socket->disconnectFromHost();
        }
        delete m_socket;
        delete m_retry;
        m_socket = nullptr;
        m_retry = nullptr;
        m_thread.quit();
    });
    m_thread.wait();
    // Frames still queued here were never written: the collector was not connected when the thread
    // ended.
    if (const qsizetype left = qsizetype(m_queue.size()); left > 0)
        qCWarning(syslogLog, "%lld audit messages were not sent to %s:%u", qint64(left), qPrintable(m_host),
                  unsigned(m_port));
}

void SyslogSender::send(QByteArray frame)
{
    {
        const std::lock_guard lock(m_mutex);
        // A full queue drops the new frame rather than blocking the caller.
        if (qsizetype(m_queue.size()) >= kQueueLimit) {
            ++m_dropped;
            if ((m_dropped & (m_dropped - 1)) == 0) // at 1, 2, 4, 8 ...: said, without flooding the log
                qCWarning(syslogLog, "the audit collector lags behind: %lld messages dropped", m_dropped);
            return;
        }
        m_queue.push_back(std::move(frame));
        // A flush is already posted and will take this frame with the rest, so only one is queued
        // at a time.
        if (m_flushPosted)
            return;
        m_flushPosted = true;
    }
    QMetaObject::invokeMethod(m_context.get(), [this] { flush(); });
}

qint64 SyslogSender::dropped() const
{
    const std::lock_guard lock(m_mutex);
    return m_dropped;
}

void SyslogSender::flush()
{
    std::deque<QByteArray> frames;
    {
        const std::lock_guard lock(m_mutex);
        // Clearing the flag under the lock means a frame queued after the swap posts a fresh
        // flush.
        m_flushPosted = false;
        if (!m_socket || m_socket->state() != QAbstractSocket::ConnectedState)
            return; // they wait for the connection
        frames.swap(m_queue);
    }
    for (const QByteArray &frame : frames)
        m_socket->write(frame);
}

void SyslogSender::connectNow()
{
    // Only when unconnected, so a retry firing during a connect attempt does not restart it.
    if (m_socket && m_socket->state() == QAbstractSocket::UnconnectedState)
        m_socket->connectToHost(m_host, m_port);
}

void SyslogSender::onDisconnected()
{
    // After stop() the timer is gone; an active timer means a retry is already pending.
    if (!m_retry || m_retry->isActive())
        return;
    if (m_retryMs == 0)
        qCWarning(syslogLog, "the audit collector %s:%u cannot be reached: %s", qPrintable(m_host), unsigned(m_port),
                  qPrintable(m_socket->errorString()));
    // Delays of 100, 200, 400, 800, 1600, 3200, then 5000 ms each time.
    m_retryMs = m_retryMs == 0 ? kFirstRetryMs : qMin(m_retryMs * 2, kLongestRetryMs);
    m_retry->start(m_retryMs);
}
