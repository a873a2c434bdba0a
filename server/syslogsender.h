#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QThread>
#include <QTimer>

#include <deque>
#include <memory>
#include <mutex>

class QTcpSocket;

// Sends framed syslog messages to one collector over TCP, on a thread of its own, so that a slow or
// absent collector never holds up the server. Messages wait in a bounded queue while the collector
// cannot be reached; the sender connects again after waits that double up to a few seconds. When the
// queue is full the newest message is dropped and counted (the database keeps every record; the
// collector gets a copy).
class SyslogSender
{
public:
    static constexpr qsizetype kQueueLimit = 10000;

    // `target`: "host:port".
    static bool parseTarget(const QString &target, QString *host, quint16 *port, QString *error);

    SyslogSender(const QString &host, quint16 port);
    ~SyslogSender();
    SyslogSender(const SyslogSender &) = delete;
    SyslogSender &operator=(const SyslogSender &) = delete;

    void start();
    // Sends what is queued while the collector takes it, for a moment at most, then ends the thread.
    void stop();
    // Thread-safe.
    void send(QByteArray frame);
    qint64 dropped() const;

private:
    void flush();
    void connectNow();
    void onDisconnected();

    QString m_host;
    quint16 m_port;
    QThread m_thread;
    // Lives on m_thread, and so do its children, the socket and the retry timer.
    std::unique_ptr<QObject> m_context;
    QTcpSocket *m_socket = nullptr;
    QTimer *m_retry = nullptr;
    int m_retryMs = 0;

    mutable std::mutex m_mutex;
    std::deque<QByteArray> m_queue;
    bool m_flushPosted = false;
    qint64 m_dropped = 0;
};
