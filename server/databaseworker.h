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

class DatabaseMonitor;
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
//
// On PostgreSQL the connection can be lost under the worker (the database server crashes, restarts
// or fails over). The worker then closes it, tells the monitor, and answers its jobs at once with an
// error until the monitor says the database is back; it then opens a new connection, set up as the
// first (a connection opened before the database's last return is renewed the same way). A job that
// finds the connection lost before any of its statements got through has changed nothing: where the
// database answers again at once (it restarted while this worker was idle), the job runs once more
// on a new connection instead of failing.
class DatabaseWorker : public QThread
{
public:
    // What keeps a query on the worker's connection beyond the job that ran it (a list read piece by
    // piece): it lets go of the query before the connection closes, and never reads from it again.
    class ConnectionUser
    {
    public:
        virtual ~ConnectionUser() = default;
        virtual void releaseConnection() = 0;
    };

    // A connection a list holds to itself while it streams, where reading row by row holds the
    // connection (PostgreSQL): the worker's own connection stays free for the commands that come
    // between the list's pieces. It is the worker's again once the list lets go of it.
    struct StreamConnection
    {
        Database database;
        std::atomic<bool> taken{false};
    };
    using StreamLease = std::shared_ptr<StreamConnection>;

    enum class Role { Reader, Writer, Logon };
    using Job = std::function<void(DatabaseWorker &)>;

    // niceness > 0 lowers the thread's share of the processor where the system allows it: password
    // hashing must not take the processor from the network thread.
    // `monitor`: the PostgreSQL database's monitor; none for a SQLite file.
    DatabaseWorker(Role role, int niceness, const ServerOptions &options, QString filesDirectory,
                   DatabaseMonitor *monitor = nullptr);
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
    // The worker has no usable connection: the database is away, or the connection broke during
    // this job. Nothing may be read from or written to it; the job answers with an error.
    bool databaseAway() const { return !m_connected || m_database.connectionLost(); }
    // The writer's batch found the connection lost when it committed: the database may have taken
    // the commit before it went, so its jobs' work may or may not be stored.
    bool commitInDoubt() const { return m_commitInDoubt; }
    // Where a job's statements begin (see renewForRetry()).
    quint64 statementMark() const { return m_database.statementsDone(); }
    // A reader's or logon worker's job found the connection lost before any statement since `mark`
    // got through, so nothing of it happened: renews the connection where the database answers again
    // at once, and says whether the job may run again on it.
    bool renewForRetry(quint64 mark);
    // `user` is told before the connection closes; forgotten once it is gone.
    void addConnectionUser(std::weak_ptr<ConnectionUser> user);
    // A reader's connection for one list to stream from, opened when none is free; none where the
    // database reads lists beside other statements, for other roles, or when the reader already has
    // as many as it may (the list is then read whole on the worker's own connection). The lease is
    // given back by clearing its `taken` once the list's query is gone; the worker closes it with its
    // own connection.
    StreamLease takeStreamConnection();
    // Closes the idle ones: one was found lost, and those opened with it are no better.
    void forgetStreamConnections();

protected:
    void run() override;

private:
    void runBatch(std::deque<Job> &jobs);
    // Before work: renews a connection that is lost or older than the database's last return,
    // where the database is reachable.
    void prepareConnection();
    // After work: a connection found lost is closed and the monitor told.
    void dropLostConnection();
    // Closes a lost connection and opens a new one where the monitor says the database is back
    // (waiting a moment for it where this loss is the first news); true when connected again.
    bool renewLostConnection();
    bool openConnection(QString *error);
    void closeConnection();

    const Role m_role;
    const int m_niceness;
    const ServerOptions &m_options;
    const QString m_filesDirectory;
    DatabaseMonitor *const m_monitor;
    Database m_database;
    bool m_connected = false;
    quint64 m_connectedEpoch = 0; // the monitor's epoch when the connection was opened
    std::unique_ptr<CommandContext> m_context;
    std::unique_ptr<UserStore> m_users;
    std::vector<std::weak_ptr<ConnectionUser>> m_connectionUsers;
    std::vector<StreamLease> m_streamConnections;

    QMutex m_mutex;
    QWaitCondition m_wake;
    QWaitCondition m_opened;
    std::deque<Job> m_queue;
    bool m_stopping = false;
    bool m_databaseBack = false; // the monitor said the database is back
    bool m_openDone = false;
    QString m_openError;
    std::atomic<int> m_load{0};

    // Writer batch state, on the worker's thread.
    bool m_inBatch = false;
    bool m_stepDiscarded = false;
    bool m_commitInDoubt = false;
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
               const QString &filesDirectory, DatabaseMonitor *monitor, QString *error);
    void stop();
    bool isEmpty() const { return m_workers.empty(); }
    void post(DatabaseWorker::Job job);
    // The workers themselves, for work that must go to one that is free now (LogonQueue).
    std::vector<DatabaseWorker *> workers() const;

private:
    std::vector<std::unique_ptr<DatabaseWorker>> m_workers;
};
