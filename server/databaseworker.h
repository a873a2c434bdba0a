#pragma once

#include "commandcontext.h"
#include "database.h"

#include <QMutex>
#include <QString>
#include <QThread>
#include <QWaitCondition>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

struct ServerOptions;
class UserStore;

// A thread with a database connection of its own. Qt SQL connections belong to the thread that opened
// them, so every piece of database work runs on one of these, never on the network thread: a long
// search, a login's password hashing or a wait for the write lock then holds up nobody else.
//
// Jobs run one after the other in the order they were posted. A writer runs everything queued at the
// moment as one batch inside one transaction, each job in a savepoint of its own: many small writes then
// share one commit, and a job whose statement fails or whose reply is an error is rolled back alone.
// What a job tells its connection goes out only after the batch has been committed (deliver()).
class DatabaseWorker : public QThread
{
public:
    enum class Role { Reader, Writer, Logon };
    using Job = std::function<void(DatabaseWorker &)>;

    // niceness > 0 lowers the thread's share of the processor where the system allows it: password
    // hashing must not take the processor from the network thread.
    DatabaseWorker(Role role, int niceness, const ServerOptions &options, QString filesDirectory);
    ~DatabaseWorker() override;

    // Opens the connection on the new thread; false (with the reason) when it cannot.
    bool begin(QString *error);
    // Thread-safe. Jobs posted after finish() are dropped.
    void post(Job job);
    // Jobs waiting or running; the pool gives new work to the least loaded worker.
    int load() const { return m_load.load(std::memory_order_relaxed); }
    // Runs what is queued, then ends the thread and closes its connection.
    void finish();

    // For the jobs, on this worker's thread only.
    Role role() const { return m_role; }
    Database &database() { return m_database; }
    CommandContext &context() { return *m_context; }
    UserStore &users() { return *m_users; }
    // Runs `delivery` now, or for a writer once its batch has been committed or rolled back; the
    // flag says whether the job's work is now stored.
    void deliver(std::function<void(bool stored)> delivery);
    // The job's work must not be kept (its reply is an error): its savepoint is rolled back.
    void discardStep() { m_stepDiscarded = true; }
    // Why this writer's batch could not take the write lock; empty when it holds it.
    const QString &lockFailure() const { return m_lockFailure; }

protected:
    void run() override;

private:
    void runBatch(std::deque<Job> &jobs);

    const Role m_role;
    const int m_niceness;
    const ServerOptions &m_options;
    const QString m_filesDirectory;
    Database m_database;
    std::unique_ptr<CommandContext> m_context;
    std::unique_ptr<UserStore> m_users;

    QMutex m_mutex;
    QWaitCondition m_wake;
    QWaitCondition m_opened;
    std::deque<Job> m_queue;
    bool m_stopping = false;
    bool m_openDone = false;
    QString m_openError;
    std::atomic<int> m_load{0};

    // Writer batch state, on the worker's thread.
    bool m_inBatch = false;
    bool m_stepDiscarded = false;
    QString m_lockFailure;
    std::vector<std::function<void(bool)>> m_deliveries;
};

// Workers of one role. Work goes to the one with the least load; a job that must come back to the
// same connection (a streamed reply that waits for its reader) posts itself to its own worker.
class WorkerPool
{
public:
    WorkerPool() = default;
    ~WorkerPool();
    WorkerPool(const WorkerPool &) = delete;
    WorkerPool &operator=(const WorkerPool &) = delete;

    bool start(DatabaseWorker::Role role, int count, int niceness, const ServerOptions &options,
               const QString &filesDirectory, QString *error);
    void stop();
    bool isEmpty() const { return m_workers.empty(); }
    void post(DatabaseWorker::Job job);
    // The workers themselves, for work that must go to one that is free now (LogonQueue).
    std::vector<DatabaseWorker *> workers() const;

private:
    std::vector<std::unique_ptr<DatabaseWorker>> m_workers;
};
