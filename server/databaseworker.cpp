#include "databaseworker.h"

#include "serveroptions.h"
#include "transaction.h"
#include "userstore.h"

#include <QMutexLocker>

#include <algorithm>

#ifdef Q_OS_LINUX
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <openssl/crypto.h>
#endif

using namespace Qt::StringLiterals;

DatabaseWorker::DatabaseWorker(Role role, int niceness, const ServerOptions &options, QString filesDirectory)
    : m_role(role)
    , m_niceness(niceness)
    , m_options(options)
    , m_filesDirectory(std::move(filesDirectory))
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
    QMutexLocker lock(&m_mutex);
    if (m_stopping)
        return;
    m_queue.push_back(std::move(job));
    m_load.fetch_add(1, std::memory_order_relaxed);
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
#ifdef Q_OS_LINUX
    if (m_niceness > 0)
        ::setpriority(PRIO_PROCESS, id_t(::syscall(SYS_gettid)), m_niceness);
#endif
    QString error;
    const bool opened = m_database.open(m_options.databasePath, &error, Database::Setup::Attach);
    if (opened) {
        m_context = std::make_unique<CommandContext>(CommandContext{m_database, m_options, m_filesDirectory});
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

    std::deque<Job> jobs;
    for (;;) {
        {
            QMutexLocker lock(&m_mutex);
            while (m_queue.empty() && !m_stopping)
                m_wake.wait(&m_mutex);
            if (m_queue.empty())
                break;
            if (m_role == Role::Writer) {
                jobs.swap(m_queue);
            } else {
                jobs.push_back(std::move(m_queue.front()));
                m_queue.pop_front();
            }
        }
        const int count = int(jobs.size());
        if (m_role == Role::Writer) {
            runBatch(jobs);
        } else {
            jobs.front()(*this);
            jobs.clear();
        }
        m_load.fetch_sub(count, std::memory_order_relaxed);
    }
    m_users.reset();
    m_context.reset();
    m_database.close();
    // OpenSSL keeps state per thread for the password digests; it goes with the thread.
    OPENSSL_thread_stop();
}

void DatabaseWorker::runBatch(std::deque<Job> &jobs)
{
    Transaction batch(m_database);
    m_lockFailure = batch.isActive() ? QString() : batch.error();
    m_inBatch = true;
    for (Job &job : jobs) {
        m_stepDiscarded = false;
        if (!batch.isActive()) {
            job(*this); // it sees lockFailure() and answers with an error
            continue;
        }
        Transaction step(m_database);
        const int failuresBefore = Database::failedStatements();
        job(*this);
        if (m_stepDiscarded || Database::failedStatements() != failuresBefore || !step.commit())
            step.rollback();
    }
    jobs.clear();
    const bool stored = batch.isActive() && batch.commit();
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
                       const QString &filesDirectory, QString *error)
{
    stop();
    for (int i = 0; i < qMax(1, count); ++i) {
        auto worker = std::make_unique<DatabaseWorker>(role, niceness, options, filesDirectory);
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
