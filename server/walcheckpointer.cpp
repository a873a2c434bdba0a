#include "walcheckpointer.h"

#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>

#include <sqlite3.h>

using namespace Qt::StringLiterals;

struct WalCheckpointer::Shared
{
    std::mutex mutex;
    std::condition_variable wake;
    bool due = false;
    bool stopping = false;
    int checkpoints = 0;
    int signalledAt = 0; // the log's pages when the thread was last woken
    sqlite3 *connection = nullptr;
};

namespace {

// The running checkpointers, by the canonical path of their files.
QMutex registryMutex;
QHash<QString, std::weak_ptr<WalCheckpointer::Shared>> &registry()
{
    static QHash<QString, std::weak_ptr<WalCheckpointer::Shared>> running;
    return running;
}

QString keyOf(const QString &path)
{
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? QFileInfo(path).absoluteFilePath() : canonical;
}

} // namespace

WalCheckpointer::~WalCheckpointer()
{
    stop();
}

bool WalCheckpointer::start(const QString &path, QString *error)
{
    stop();
    auto shared = std::make_shared<Shared>();
    const QByteArray file = path.toUtf8();
    if (sqlite3_open_v2(file.constData(), &shared->connection, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr)
        != SQLITE_OK) {
        if (error) {
            *error = u"cannot open "_s + path + u" for its checkpoints: "_s
                     + QString::fromUtf8(sqlite3_errmsg(shared->connection));
        }
        sqlite3_close(shared->connection);
        return false;
    }
    sqlite3_busy_timeout(shared->connection, 5000);
    m_shared = shared;
    {
        QMutexLocker lock(&registryMutex);
        registry().insert(keyOf(path), shared);
    }
    m_thread = std::thread([this] { run(); });
    return true;
}

void WalCheckpointer::stop()
{
    if (!m_shared)
        return;
    {
        QMutexLocker lock(&registryMutex);
        for (auto it = registry().begin(); it != registry().end();) {
            it = it->lock() == m_shared ? registry().erase(it) : std::next(it);
        }
    }
    {
        std::lock_guard lock(m_shared->mutex);
        m_shared->stopping = true;
    }
    m_shared->wake.notify_all();
    m_thread.join();
    sqlite3_close(m_shared->connection);
    m_shared.reset();
}

int WalCheckpointer::checkpointsRun() const
{
    if (!m_shared)
        return 0;
    std::lock_guard lock(m_shared->mutex);
    return m_shared->checkpoints;
}

void WalCheckpointer::run()
{
    Shared &shared = *m_shared;
    std::unique_lock lock(shared.mutex);
    for (;;) {
        shared.wake.wait(lock, [&shared] { return shared.due || shared.stopping; });
        if (shared.stopping)
            return;
        shared.due = false;
        lock.unlock();
        // Passive: copies what no reader still needs, never waits for a reader or holds up a writer.
        // Commits go on meanwhile, so it goes again until it has caught up with the log (the next
        // commit then starts the log afresh) or a reader holds it where it is.
        int pages = 0;
        int copied = 0;
        int runs = 0;
        for (int before = -1;; before = copied) {
            ++runs;
            if (sqlite3_wal_checkpoint_v2(shared.connection, nullptr, SQLITE_CHECKPOINT_PASSIVE, &pages, &copied)
                    != SQLITE_OK
                || copied >= pages || copied <= before) {
                break;
            }
        }
        lock.lock();
        shared.checkpoints += runs;
    }
}

void WalCheckpointer::attach(sqlite3 *connection, const QString &path, std::shared_ptr<void> *keep)
{
    std::shared_ptr<Shared> shared;
    {
        QMutexLocker lock(&registryMutex);
        shared = registry().value(keyOf(path)).lock();
    }
    if (!shared)
        return;
    // Replaces SQLite's own checkpoint at commit. Runs after each commit, with the pages the log
    // holds; the connection keeps the shared state alive for as long as the hook can run.
    sqlite3_wal_hook(
        connection,
        [](void *context, sqlite3 *db, const char *name, int pages) {
            if (pages < kPages)
                return SQLITE_OK;
            if (pages >= kMostPages) {
                // The thread has not caught up with a stream of commits (each of its rounds waits for
                // the disk twice): this commit copies the log itself, as SQLite would, so the log
                // cannot grow without end.
                sqlite3_wal_checkpoint_v2(db, name, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
                return SQLITE_OK;
            }
            auto *state = static_cast<Shared *>(context);
            {
                // Once a checkpoint's worth has come, and then again with every quarter of one more:
                // not at every commit while a long-read list keeps the log from being copied whole.
                std::lock_guard lock(state->mutex);
                if (pages >= state->signalledAt && pages < state->signalledAt + kPages / 4)
                    return SQLITE_OK;
                state->signalledAt = pages;
                state->due = true;
            }
            state->wake.notify_one();
            return SQLITE_OK;
        },
        shared.get());
    *keep = std::move(shared);
}
