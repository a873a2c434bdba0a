#pragma once

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QMutex>
#include <QString>
#include <QThread>
#include <QWaitCondition>

#include <functional>
#include <map>

// Watches over a PostgreSQL database for the workers of one server. A database server that crashes,
// restarts or fails over to its standby takes every connection with it; the workers find theirs
// broken one by one as they use them. The first to find it tells the monitor, which from then on
// tries to reach the database on a thread of its own, at once and then after a wait that doubles
// up to a bound, logging the failed attempts, and says when it is back: every worker whose
// connection is older then opens a new one. Meanwhile no worker waits for the database: a worker
// without a connection answers its requests at once with an error, and none of them blocks in a
// connection attempt that may take seconds on a server that does not answer.
//
// The returns are counted (the epoch): a connection opened before the last return went with the
// database, and its loss tells nothing new.
class DatabaseMonitor : public QThread
{
public:
    // `location`: the postgresql:// URL the workers open (DatabaseLocation).
    explicit DatabaseMonitor(QString location);
    ~DatabaseMonitor() override;
    DatabaseMonitor(const DatabaseMonitor &) = delete;
    DatabaseMonitor &operator=(const DatabaseMonitor &) = delete;

    // The waits between two attempts: the first, and the longest the doubling reaches.
    static constexpr int kFirstRetryMs = 50;
    static constexpr int kLongestRetryMs = 2000;

    // Thread-safe from here on.
    // How many times the database has come back.
    quint64 epoch() const;
    bool isReachable() const;
    // A worker found its connection, opened in `connectedEpoch`, broken, or could not open one: the
    // database counts as away until an attempt reaches it again.
    void reportLost(const QString &why, quint64 connectedEpoch);
    // As reportLost(), for a worker whose job may run again on a new connection: waits, until
    // `deadline` at most, for what the first attempt finds where this loss is news, and says whether
    // the database has come back since `connectedEpoch`. Where the database is known to be away
    // already, it answers at once.
    bool awaitReturn(const QString &why, quint64 connectedEpoch, QDeadlineTimer deadline);
    // `wake` is called, on the monitor's thread, whenever the database is back.
    void subscribe(const void *subscriber, std::function<void()> wake);
    void unsubscribe(const void *subscriber);
    // Ends the attempts and the thread.
    void finish();

protected:
    void run() override;

private:
    void noteLost(const QString &why, quint64 connectedEpoch);
    // One attempt to open a connection as a worker does; the reason when it fails.
    QString tryToConnect() const;

    const QString m_location;
    mutable QMutex m_mutex;
    QWaitCondition m_wake;    // the monitor's thread: a loss, or the end
    QWaitCondition m_verdict; // awaitReturn(): an attempt has ended
    bool m_reachable = true;
    bool m_stopping = false;
    bool m_firstAttemptDue = false; // the attempt that begins an outage has not ended yet
    quint64 m_epoch = 0;
    int m_retryMs = kFirstRetryMs;
    int m_attempts = 0;
    QDeadlineTimer m_nextAttempt;
    QElapsedTimer m_awaySince;
    QElapsedTimer m_lastLogged;
    QMutex m_subscribersMutex;
    std::map<const void *, std::function<void()>> m_subscribers;
};
