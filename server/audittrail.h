#pragma once

#include "auditrecord.h"

#include <QString>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

class SyslogSender;
struct ServerOptions;

// The department's record of every access to patient data. Whoever records (the network thread, a
// worker that has answered a command) only puts the record in a queue: a thread of the trail's own,
// with its own database connection, stores what has gathered in one transaction at a time, so a
// command's reply never waits for its record. Each record goes on to the syslog collector as well,
// when one is named.
//
// What a crash can lose: the records of the last moment (at most kBatchMs, or what the database
// takes to store one batch) that are in the queue but not yet committed. A stop (SIGTERM, the end
// of a test) stores everything queued first.
class AuditTrail
{
public:
    static constexpr int kBatchMs = 50;

    AuditTrail();
    ~AuditTrail();
    AuditTrail(const AuditTrail &) = delete;
    AuditTrail &operator=(const AuditTrail &) = delete;

    // Opens the trail's own connection to the database the options name and, when they name one,
    // starts the syslog sender.
    bool start(const ServerOptions &options, QString *error);
    // Stores what is queued, sends it on, and stops.
    void stop();
    // Thread-safe; never waits for the database. Stamped with the time now where it has none.
    void record(AuditRecord record);
    // Records stored so far (for tests: waiting for a count, not a time).
    qint64 stored() const;
    // Blocks until every record queued before the call is stored (for tests and the bench).
    void waitStored();

    // The name the trail gives this server in its messages: "zelserver@host".
    static QString sourceName();

private:
    void run(QString location);

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_progress;
    std::deque<AuditRecord> m_queue;
    qint64 m_queued = 0;
    qint64 m_stored = 0; // stored or given up
    bool m_stopping = false;
    bool m_running = false;
    bool m_opened = false;
    QString m_openFailure;
    std::thread m_thread;
    std::unique_ptr<SyslogSender> m_syslog;
    QString m_source;
    QString m_host;
};
