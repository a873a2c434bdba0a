#pragma once

// The floors the server benchmarks compare zelserver with: a bare server on one thread that answers
// the same requests from the same database file through SQLite's C interface, writing the same reply
// bytes onto a raw socket. The database is opened, set up as zelserver sets up its connections, and
// its statements prepared before anything is timed; each request then costs what the work itself
// costs: accept, read the request, bind, step, encode, send.

#include "rawsocket.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <sqlite3.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <charconv>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <thread>

namespace bench {

inline void sendAll(int fd, const char *data, size_t size)
{
    for (size_t at = 0; at < size;) {
        const ssize_t n = ::send(fd, data + at, size - at, MSG_NOSIGNAL);
        if (n <= 0)
            return;
        at += size_t(n);
    }
}

// One connection per request, as the client makes them: the handler reads the request (up to its
// "/CMD") and writes the whole reply.
class RawFloorServer
{
public:
    using Handler = std::function<void(int fd, const QByteArray &request)>;

    explicit RawFloorServer(Handler handler)
        : m_handler(std::move(handler))
    {
        m_listener = bench::listenLoopback(&port, 256);
        m_thread = std::thread([this] { serve(); });
    }
    ~RawFloorServer()
    {
        ::shutdown(m_listener, SHUT_RDWR);
        ::close(m_listener);
        m_thread.join();
    }
    RawFloorServer(const RawFloorServer &) = delete;
    RawFloorServer &operator=(const RawFloorServer &) = delete;

    quint16 port = 0;

private:
    void serve()
    {
        for (;;) {
            const int c = ::accept(m_listener, nullptr, nullptr);
            if (c < 0)
                return;
            const int one = 1;
            ::setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            QByteArray request;
            char chunk[4096];
            while (!request.endsWith("/CMD")) {
                const ssize_t n = ::recv(c, chunk, sizeof chunk, 0);
                if (n <= 0)
                    break;
                request.append(chunk, n);
            }
            if (request.endsWith("/CMD"))
                m_handler(c, request);
            ::close(c);
        }
    }

    Handler m_handler;
    int m_listener = -1;
    std::thread m_thread;
};

// A connection to the database file through the C interface, with zelserver's settings.
class SqliteConnection
{
public:
    explicit SqliteConnection(const QString &path)
    {
        // One thread at a time uses it: no mutex around every call, as Qt's driver opens its own.
        sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
        sqlite3_busy_timeout(db, 5000);
        for (const char *pragma : {"PRAGMA mmap_size=1073741824", "PRAGMA journal_mode=WAL", "PRAGMA foreign_keys=ON",
                                   "PRAGMA synchronous=NORMAL", "PRAGMA cache_size=-16384"})
            sqlite3_exec(db, pragma, nullptr, nullptr, nullptr);
    }
    ~SqliteConnection()
    {
        for (auto &[sql, statement] : m_statements)
            sqlite3_finalize(statement);
        sqlite3_close(db);
    }
    SqliteConnection(const SqliteConnection &) = delete;
    SqliteConnection &operator=(const SqliteConnection &) = delete;

    // Prepared once, then reset for every use.
    sqlite3_stmt *statement(const QString &sql)
    {
        const std::string key = sql.toStdString();
        auto it = m_statements.find(key);
        if (it == m_statements.end()) {
            sqlite3_stmt *prepared = nullptr;
            sqlite3_prepare_v2(db, key.c_str(), int(key.size()), &prepared, nullptr);
            it = m_statements.emplace(key, prepared).first;
        }
        sqlite3_reset(it->second);
        sqlite3_clear_bindings(it->second);
        return it->second;
    }

    sqlite3 *db = nullptr;

private:
    std::map<std::string, sqlite3_stmt *> m_statements;
};

// Sends pieces on a thread of its own while the rows of the next piece are read, as zelserver's
// worker and network threads share the work of a long list; a reply of one piece is sent at once,
// without the thread.
class PieceSender
{
public:
    explicit PieceSender(int fd) : m_fd(fd) {}
    ~PieceSender() { finish(); }

    void send(QByteArray piece)
    {
        if (!m_thread.joinable()) {
            m_thread = std::thread([this] {
                for (;;) {
                    std::unique_lock lock(m_mutex);
                    m_ready.wait(lock, [this] { return !m_queue.empty() || m_done; });
                    if (m_queue.empty())
                        return;
                    const QByteArray next = std::move(m_queue.front());
                    m_queue.pop_front();
                    lock.unlock();
                    sendAll(m_fd, next.constData(), size_t(next.size()));
                }
            });
        }
        std::lock_guard lock(m_mutex);
        m_queue.push_back(std::move(piece));
        m_ready.notify_one();
    }
    // The last piece: straight onto the socket when it is the only one.
    void last(const QByteArray &piece)
    {
        if (!m_thread.joinable()) {
            sendAll(m_fd, piece.constData(), size_t(piece.size()));
            return;
        }
        send(piece);
        finish();
    }

private:
    void finish()
    {
        if (!m_thread.joinable())
            return;
        {
            std::lock_guard lock(m_mutex);
            m_done = true;
            m_ready.notify_one();
        }
        m_thread.join();
    }

    int m_fd;
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::deque<QByteArray> m_queue;
    bool m_done = false;
};

// The rows of a stepped statement as a reply's records: whole numbers in decimal, texts as their
// bytes (the benchmark's data is plain ASCII), NULL empty, in pieces of `pieceBytes`.
inline void streamRows(int fd, sqlite3_stmt *statement, qsizetype pieceBytes = 64 * 1024)
{
    PieceSender sender(fd);
    QByteArray out;
    out.reserve(pieceBytes + 4096);
    out += "CMDDATA\r\n";
    const int columns = sqlite3_column_count(statement);
    while (sqlite3_step(statement) == SQLITE_ROW) {
        for (int i = 0; i < columns; ++i) {
            if (i > 0)
                out += '|';
            switch (sqlite3_column_type(statement, i)) {
            case SQLITE_INTEGER: {
                char digits[24];
                const auto end = std::to_chars(digits, digits + sizeof digits, sqlite3_column_int64(statement, i)).ptr;
                out.append(digits, end - digits);
                break;
            }
            case SQLITE_NULL:
                break;
            default:
                out.append(reinterpret_cast<const char *>(sqlite3_column_text(statement, i)),
                           sqlite3_column_bytes(statement, i));
                break;
            }
        }
        out += "\r\n";
        if (out.size() >= pieceBytes) {
            sender.send(std::move(out));
            out = QByteArray();
            out.reserve(pieceBytes + 4096);
        }
    }
    sqlite3_reset(statement);
    out += "/CMDDATA\r\n";
    sender.last(out);
}

} // namespace bench
