#include "databasemonitor.h"

#include "database.h"

#include <QLoggingCategory>
#include <QMutexLocker>

using namespace Qt::StringLiterals;

Q_LOGGING_CATEGORY(databaseLog, "zelserver.database")

namespace {

// Once the waits have grown to their longest, a failed attempt is logged this seldom: an outage of
// an hour is a few lines a minute in the log, not one every two seconds.
constexpr qint64 kQuietLogMs = 30 * 1000;

// libpq's texts run over several lines; the log has one line per event.
QByteArray oneLine(const QString &text)
{
    return text.simplified().toLocal8Bit();
}

} // namespace

DatabaseMonitor::DatabaseMonitor(QString location)
    : m_location(std::move(location))
{
}

DatabaseMonitor::~DatabaseMonitor()
{
    finish();
}

quint64 DatabaseMonitor::epoch() const
{
    QMutexLocker lock(&m_mutex);
    return m_epoch;
}

bool DatabaseMonitor::isReachable() const
{
    QMutexLocker lock(&m_mutex);
    return m_reachable;
}

void DatabaseMonitor::reportLost(const QString &why, quint64 connectedEpoch)
{
    QMutexLocker lock(&m_mutex);
    noteLost(why, connectedEpoch);
}

bool DatabaseMonitor::awaitReturn(const QString &why, quint64 connectedEpoch, QDeadlineTimer deadline)
{
    QMutexLocker lock(&m_mutex);
    noteLost(why, connectedEpoch);
    // Only the attempt that begins an outage is waited for: it tells a restart the worker had not
    // heard of (the database answers at once) from a database that is away (the worker answers
    // at once from then on).
    while (!m_stopping && m_epoch == connectedEpoch && m_firstAttemptDue && !deadline.hasExpired())
        m_verdict.wait(&m_mutex, deadline);
    return !m_stopping && m_reachable && m_epoch != connectedEpoch;
}

void DatabaseMonitor::noteLost(const QString &why, quint64 connectedEpoch)
{
    // A connection from before the last return was cut when the database went then.
    if (!m_reachable || m_stopping || connectedEpoch != m_epoch)
        return;
    m_reachable = false;
    m_firstAttemptDue = true;
    m_attempts = 0;
    m_retryMs = kFirstRetryMs;
    m_nextAttempt = QDeadlineTimer(0);
    m_awaySince.start();
    m_lastLogged.invalidate();
    qCWarning(databaseLog, "the department database is not reachable (%s); requests are refused until it is back",
              oneLine(why).constData());
    m_wake.wakeAll();
}

void DatabaseMonitor::subscribe(const void *subscriber, std::function<void()> wake)
{
    QMutexLocker lock(&m_subscribersMutex);
    m_subscribers[subscriber] = std::move(wake);
}

void DatabaseMonitor::unsubscribe(const void *subscriber)
{
    QMutexLocker lock(&m_subscribersMutex);
    m_subscribers.erase(subscriber);
}

void DatabaseMonitor::finish()
{
    {
        QMutexLocker lock(&m_mutex);
        m_stopping = true;
        m_wake.wakeAll();
        m_verdict.wakeAll();
    }
    wait();
}

void DatabaseMonitor::run()
{
    QMutexLocker lock(&m_mutex);
    for (;;) {
        while (!m_stopping && (m_reachable || !m_nextAttempt.hasExpired()))
            m_wake.wait(&m_mutex, m_reachable ? QDeadlineTimer(QDeadlineTimer::Forever) : m_nextAttempt);
        if (m_stopping)
            break;
        const int attempt = ++m_attempts;
        lock.unlock();
        const QString failure = tryToConnect();
        lock.relock();
        if (m_stopping)
            break;
        m_firstAttemptDue = false;
        m_verdict.wakeAll();
        if (!failure.isEmpty()) {
            const int waitMs = m_retryMs;
            m_nextAttempt = QDeadlineTimer(waitMs);
            m_retryMs = qMin(2 * m_retryMs, kLongestRetryMs);
            // Every attempt while the waits grow, then one line now and then.
            if (waitMs < kLongestRetryMs || !m_lastLogged.isValid() || m_lastLogged.elapsed() >= kQuietLogMs) {
                m_lastLogged.start();
                qCWarning(databaseLog,
                          "attempt %d to reach the department database failed after %lld ms away (%s); the"
                          " next in %d ms",
                          attempt, m_awaySince.elapsed(), oneLine(failure).constData(), waitMs);
            }
            continue;
        }
        m_reachable = true;
        ++m_epoch;
        qCInfo(databaseLog, "the department database is reachable again after %lld ms (%d attempts); the workers"
                            " connect anew", m_awaySince.elapsed(), attempt);
        lock.unlock();
        {
            QMutexLocker subscribers(&m_subscribersMutex);
            for (const auto &[subscriber, wake] : m_subscribers)
                wake();
        }
        lock.relock();
    }
}

QString DatabaseMonitor::tryToConnect() const
{
    Database probe;
    QString error;
    if (probe.open(m_location, &error, Database::Setup::Attach))
        return {};
    return error.isEmpty() ? u"the connection failed"_s : error;
}
