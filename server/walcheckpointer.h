#pragma once

#include <QString>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

struct sqlite3;

// Copies a SQLite database's write-ahead log back into the file on a thread of its own. SQLite does
// it itself at the commit that finds the log long, and then that commit waits for the copy and its
// two flushes to disk, while a client waits for the commit's reply; with long lists being read the
// copy can only go part of the way, so it is tried, and flushed, at commit after commit. While a
// server runs, its connections to the file leave the log to this thread instead: their commits
// only wake it once the log has grown by a checkpoint's worth.
class WalCheckpointer
{
public:
    // How many pages the log grows by before it is copied back: SQLite's own default.
    static constexpr int kPages = 1000;
    // Beyond this the committing connection copies the log back itself.
    static constexpr int kMostPages = 8 * kPages;

    WalCheckpointer() = default;
    ~WalCheckpointer();
    WalCheckpointer(const WalCheckpointer &) = delete;
    WalCheckpointer &operator=(const WalCheckpointer &) = delete;

    // Takes over the log of the file at `path` (false and `error` when the file does not open); from
    // then on connections opened to it by this process give theirs over (attach()).
    bool start(const QString &path, QString *error);
    // Copies what is left and lets the file go; its connections go back to checkpointing themselves.
    void stop();

    // Called as a connection to `path` opens: hands its log to the running checkpointer of the file,
    // if there is one. The connection holds `keep` for as long as it is open.
    static void attach(sqlite3 *connection, const QString &path, std::shared_ptr<void> *keep);

    // How many checkpoints this thread has run, for the tests.
    int checkpointsRun() const;

    // What the thread shares with the hooks of the connections that leave their log to it.
    struct Shared;

private:
    void run();

    std::shared_ptr<Shared> m_shared;
    std::thread m_thread;
};
