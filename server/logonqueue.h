#pragma once

#include "databaseworker.h"

#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QString>

#include <deque>
#include <memory>
#include <vector>

class ReplyChannel;

// Shares the logon workers between the addresses that ask. Every attempt costs a worker a whole
// password derivation, by design and whether the name exists or not, so a few addresses that send
// attempts as fast as they are answered would fill the workers' queues, and a login from anywhere
// else would wait behind all of them. Attempts wait here instead, on the network thread, each
// address's in the order they came; a worker that becomes free takes the next attempt of the address
// that has had least of the workers lately and has fewest attempts waiting. A quiet address is served
// as soon as a worker is free, and the addresses that keep the workers busy share what the others
// leave, their own attempts waiting behind each other. What an attempt costs is not changed, only
// whose turn it is.
class LogonQueue : public QObject
{
public:
    // The pool's workers take no other work; they must be stopped before the queue goes.
    explicit LogonQueue(WorkerPool &workers);

    // Queues one attempt from `address`. It is dropped without running if `channel` has closed (its
    // connection is gone) before a worker takes it.
    void post(const QString &address, std::shared_ptr<ReplyChannel> channel, DatabaseWorker::Job job);

private:
    struct Attempt
    {
        quint64 serial;
        std::shared_ptr<ReplyChannel> channel;
        DatabaseWorker::Job job;
    };
    struct Address
    {
        std::deque<Attempt> waiting;
        double use = 0;   // attempts given to workers, each counting less as time goes on
        qint64 useAt = 0; // when `use` was last brought up to date
    };

    double useNow(const Address &address, qint64 now) const;
    void dispatch();
    void forgetQuiet(qint64 now);

    std::vector<DatabaseWorker *> m_free;
    QHash<QString, Address> m_addresses;
    QElapsedTimer m_clock;
    quint64 m_serial = 0;
};
