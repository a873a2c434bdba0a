#include "databaseworker.h"

#include "databasemonitor.h"
#include "serveroptions.h"
#include "threadpriority.h"
#include "transaction.h"
#include "userstore.h"

#include <QMutexLocker>

#include <algorithm>
#include <optional>
#include <utility>

#ifdef Q_OS_LINUX
#include <openssl/crypto.h>
#endif

using namespace Qt::StringLiterals;

DatabaseWorker::DatabaseWorker(Role role, int niceness, const ServerOptions &options, QString filesDirectory,
                               DatabaseMonitor *monitor)
    : m_role(role)
    , m_niceness(niceness)
    , m_options(options)
    , m_filesDirectory(std::move(filesDirectory))
    , m_monitor(monitor)
{
}

DatabaseWorker::~DatabaseWorker()
{
    finish();
}

bool DatabaseWorker::begin(QString *error)
{
    start();
    QMutexLocker lock(&m_mutex);
    while (!m_openDone)
        m_opened.wait(&m_mutex);
    if (m_openError.isEmpty())
        return true;
    if (error)
        *error = m_openError;
    return false;
}

void DatabaseWorker::post(Job job)
{
    {
        QMutexLocker lock(&m_mutex);
        if (m_stopping)
            return;
        m_queue.push_back(std::move(job));
        m_load.fetch_add(1, std::memory_order_relaxed);
    }
    // Woken after the lock is let go: a worker woken under it would find the lock taken and sleep
    // once more at once, a second switch for every request.
    m_wake.wakeOne();
}

void DatabaseWorker::finish()
{
    {
        QMutexLocker lock(&m_mutex);
        m_stopping = true;
        m_wake.wakeOne();
    }
    wait();
}

void DatabaseWorker::deliver(std::function<void(bool)> delivery)
{
    if (m_inBatch)
        m_deliveries.push_back(std::move(delivery));
    else
        delivery(true);
}

void DatabaseWorker::run()
{
    ThreadPriority::lower(m_niceness);
    QString error;
    const bool opened = openConnection(&error);
    if (opened) {
        m_context = std::make_unique<CommandContext>(CommandContext{m_database, m_options, m_filesDirectory, nullptr, {}});
        m_users = std::make_unique<UserStore>(m_database, m_options.passwordIterations);
    }
    {
        QMutexLocker lock(&m_mutex);
        m_openError = opened ? QString() : error;
        m_openDone = true;
        m_opened.wakeAll();
        if (!opened)
            return;
    }
    // Once the database is back, an idle worker connects anew at once rather than at its next job.
    if (m_monitor) {
        m_monitor->subscribe(this, [this] {
            QMutexLocker lock(&m_mutex);
            m_databaseBack = true;
            m_wake.wakeOne();
        });
    }

    std::deque<Job> jobs;
    for (;;) {
        {
            QMutexLocker lock(&m_mutex);
            while (m_queue.empty() && !m_stopping && !m_databaseBack)
                m_wake.wait(&m_mutex);
            const bool back = std::exchange(m_databaseBack, false);
            if (m_queue.empty() && !back)
                break;
            if (m_role == Role::Writer) {
                jobs.swap(m_queue);
            } else if (!m_queue.empty()) {
                jobs.push_back(std::move(m_queue.front()));
                m_queue.pop_front();
            }
        }
        prepareConnection();
        if (jobs.empty())
            continue;
        const int count = int(jobs.size());
        if (m_role == Role::Writer) {
            runBatch(jobs);
        } else {
            jobs.front()(*this);
            jobs.clear();
        }
        dropLostConnection();
        m_load.fetch_sub(count, std::memory_order_relaxed);
    }
    if (m_monitor)
        m_monitor->unsubscribe(this);
    m_users.reset();
    m_context.reset();
    closeConnection();
    // OpenSSL keeps state per thread for the password digests; it goes with the thread.
    OPENSSL_thread_stop();
}

bool DatabaseWorker::openConnection(QString *error)
{
    // Read before opening: should the database go and come back meanwhile, the new connection
    // counts as older than that return and is renewed once more, never kept broken.
    const quint64 epoch = m_monitor ? m_monitor->epoch() : 0;
    m_connected = m_database.open(m_options.databasePath, error, Database::Setup::Attach);
    m_connectedEpoch = epoch;
    return m_connected;
}

void DatabaseWorker::closeConnection()
{
    // Qt takes the driver away from the queries still open on a connection it closes, and a query
    // read after that reads through nothing: they let go of theirs first.
    std::vector<std::weak_ptr<ConnectionUser>> users;
    users.swap(m_connectionUsers);
    for (const std::weak_ptr<ConnectionUser> &user : users) {
        if (const std::shared_ptr<ConnectionUser> alive = user.lock())
            alive->releaseConnection();
    }
    for (const StreamLease &stream : m_streamConnections)
        stream->database.close();
    m_streamConnections.clear();
    m_database.close();
    m_connected = false;
}

void DatabaseWorker::forgetStreamConnections()
{
    std::erase_if(m_streamConnections, [](const StreamLease &stream) {
        if (stream->taken.load())
            return false;
        stream->database.close();
        return true;
    });
}

DatabaseWorker::StreamLease DatabaseWorker::takeStreamConnection()
{
    // Beyond this a reader's lists are read whole: each connection is a backend process on the
    // database server, and a list that waits for its client holds one.
    constexpr std::size_t kMostStreams = 4;
    if (m_role != Role::Reader || !m_connected || !m_database.dialect().readsListsWhole())
        return {};
    // One the database took with it is no use to anyone.
    std::erase_if(m_streamConnections, [](const StreamLease &stream) {
        if (stream->taken.load() || !stream->database.connectionLost())
            return false;
        stream->database.close();
        return true;
    });
    for (const StreamLease &stream : m_streamConnections) {
        bool expected = false;
        if (stream->taken.compare_exchange_strong(expected, true))
            return stream;
    }
    if (m_streamConnections.size() >= kMostStreams)
        return {};
    auto stream = std::make_shared<StreamConnection>();
    QString error;
    if (!stream->database.open(m_options.databasePath, &error, Database::Setup::Attach))
        return {};
    stream->taken = true;
    m_streamConnections.push_back(stream);
    return stream;
}

void DatabaseWorker::addConnectionUser(std::weak_ptr<ConnectionUser> user)
{
    std::erase_if(m_connectionUsers, [](const std::weak_ptr<ConnectionUser> &known) { return known.expired(); });
    m_connectionUsers.push_back(std::move(user));
}

void DatabaseWorker::prepareConnection()
{
    if (!m_monitor)
        return;
    // The database went away and came back since this connection was opened: it went with it.
    if (m_connected && m_connectedEpoch != m_monitor->epoch())
        closeConnection();
    if (m_connected || !m_monitor->isReachable())
        return;
    QString error;
    if (!openConnection(&error))
        m_monitor->reportLost(error, m_connectedEpoch);
}

void DatabaseWorker::dropLostConnection()
{
    if (!m_connected || !m_database.connectionLost())
        return;
    const QString why = m_database.lossReason();
    closeConnection();
    if (m_monitor)
        m_monitor->reportLost(why, m_connectedEpoch);
}

bool DatabaseWorker::renewLostConnection()
{
    // Long enough for one attempt on a database that answers, short enough that a request on a
    // database that does not is still answered at once as the client sees it.
    constexpr int kReturnWaitMs = 1000;
    if (!m_monitor)
        return false;
    const QString why = m_database.lossReason();
    closeConnection();
    if (!m_monitor->awaitReturn(why, m_connectedEpoch, QDeadlineTimer(kReturnWaitMs)))
        return false;
    QString error;
    if (openConnection(&error))
        return true;
    m_monitor->reportLost(error, m_connectedEpoch);
    return false;
}

bool DatabaseWorker::renewForRetry(quint64 mark)
{
    // A writer's jobs share the batch's transaction: the batch renews its connection before it
    // begins (runBatch), never for one job.
    if (m_role == Role::Writer || !m_connected || !m_database.connectionLost() || m_database.statementsDone() != mark)
        return false;
    return renewLostConnection();
}

void DatabaseWorker::runBatch(std::deque<Job> &jobs)
{
    // No transaction is begun on a connection that is gone: every job answers that the database is
    // away, and nothing of theirs is stored. One lost before the batch began (a restart this worker
    // had not heard of yet) is renewed where the database answers again, and the batch begins anew.
    std::optional<Transaction> batch;
    if (!databaseAway()) {
        batch.emplace(m_database);
        if (!batch->isActive() && m_database.connectionLost()) {
            batch.reset();
            if (renewLostConnection())
                batch.emplace(m_database);
        }
    }
    const bool begun = batch && batch->isActive();
    m_lockFailure = begun || !batch ? QString() : batch->error();
    m_commitInDoubt = false;
    m_inBatch = true;
    // A batch of one job on SQLite needs no savepoint around the job: the batch's transaction is the
    // job's, rolled back whole when the job's work is to be dropped. (PostgreSQL refuses every
    // statement after a failed one up to a savepoint, which its jobs therefore keep.)
    const bool jobIsBatch = jobs.size() == 1 && !m_database.dialect().isPostgres();
    bool dropBatch = false;
    for (Job &job : jobs) {
        m_stepDiscarded = false;
        if (!begun || databaseAway()) {
            job(*this); // it sees databaseAway() or lockFailure() and answers with an error
            continue;
        }
        if (jobIsBatch) {
            const int failuresBefore = Database::failedStatements();
            job(*this);
            dropBatch = m_stepDiscarded || Database::failedStatements() != failuresBefore;
            continue;
        }
        Transaction step(m_database);
        const int failuresBefore = Database::failedStatements();
        job(*this);
        if (m_stepDiscarded || Database::failedStatements() != failuresBefore || !step.commit())
            step.rollback();
    }
    jobs.clear();
    // A connection lost during the batch took its transaction with it: nothing of it is stored, and
    // no reply of its jobs says otherwise. One lost at the commit itself leaves it in doubt.
    const bool readyToCommit = begun && !databaseAway();
    bool stored = false;
    if (readyToCommit && dropBatch) {
        // As a job's savepoint rolled back inside a batch that then commits: nothing of it is
        // stored, and its reply stands as the job made it.
        batch->rollback();
        stored = true;
    } else {
        stored = readyToCommit && batch->commit();
    }
    m_commitInDoubt = readyToCommit && !stored && m_database.connectionLost();
    batch.reset();
    m_inBatch = false;
    std::vector<std::function<void(bool)>> deliveries;
    deliveries.swap(m_deliveries);
    for (auto &delivery : deliveries)
        delivery(stored);
}

WorkerPool::~WorkerPool()
{
    stop();
}

bool WorkerPool::start(DatabaseWorker::Role role, int count, int niceness, const ServerOptions &options,
                       const QString &filesDirectory, DatabaseMonitor *monitor, QString *error)
{
    stop();
    for (int i = 0; i < qMax(1, count); ++i) {
        auto worker = std::make_unique<DatabaseWorker>(role, niceness, options, filesDirectory, monitor);
        if (!worker->begin(error)) {
            stop();
            return false;
        }
        m_workers.push_back(std::move(worker));
    }
    return true;
}

void WorkerPool::stop()
{
    for (auto &worker : m_workers)
        worker->finish();
    m_workers.clear();
}

void WorkerPool::post(DatabaseWorker::Job job)
{
    if (m_workers.empty())
        return;
    const auto least = std::min_element(m_workers.begin(), m_workers.end(),
                                        [](const auto &a, const auto &b) { return a->load() < b->load(); });
    (*least)->post(std::move(job));
}

std::vector<DatabaseWorker *> WorkerPool::workers() const
{
    std::vector<DatabaseWorker *> list;
    for (const auto &worker : m_workers)
        list.push_back(worker.get());
    return list;
}
