#pragma once

// What the two dictation benchmarks share: a 50 MB wave file on disk, the zelserver program as a
// process of its own, the floor's pieces (blocking POSIX sockets, files read and written with read()
// and write(), the same early write-back, fdatasync and rename as the server's file store), and the
// memory a process takes above where it started, read from its own /proc figures.

#include "abrun.h"
#include "rawclient.h"
#include "rawsocket.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QtEndian>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

namespace dictationbench {

constexpr qint64 kDataBytes = 50 * 1000 * 1000;
constexpr qint64 kWaveBytes = 44 + kDataBytes;
constexpr size_t kPiece = 64 * 1024;

// A wave file of 50 MB of samples that never repeat in a short period, written in pieces so the
// benchmark itself never holds it.
inline bool writeWave(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QByteArray head(44, '\0');
    std::memcpy(head.data(), "RIFF\0\0\0\0WAVEfmt ", 16);
    qToLittleEndian<quint32>(quint32(kWaveBytes - 8), head.data() + 4);
    qToLittleEndian<quint32>(16, head.data() + 16);
    std::memcpy(head.data() + 36, "data", 4);
    qToLittleEndian<quint32>(quint32(kDataBytes), head.data() + 40);
    file.write(head);
    QByteArray piece(qsizetype(kPiece), Qt::Uninitialized);
    for (qint64 at = 0; at < kDataBytes;) {
        const qint64 n = std::min<qint64>(qint64(kPiece), kDataBytes - at);
        for (qint64 i = 0; i < n; ++i)
            piece[qsizetype(i)] = char(((at + i) * 2654435761u) >> 24);
        file.write(piece.constData(), n);
        at += n;
    }
    return file.size() == kWaveBytes;
}

// ---- the floor's pieces ----

using bench::connectLoopback;
using bench::listenLoopback;

inline bool sendAll(int fd, const char *data, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}

inline bool sendAll(int fd, QByteArrayView bytes)
{
    return sendAll(fd, bytes.data(), size_t(bytes.size()));
}

// A file from disk onto a socket in pieces, as a server that does nothing else would send it.
inline bool sendFile(int socket, const QString &path)
{
    const int in = ::open(QFile::encodeName(path).constData(), O_RDONLY);
    if (in < 0)
        return false;
    std::vector<char> buffer(kPiece);
    bool ok = true;
    for (ssize_t n; ok && (n = ::read(in, buffer.data(), buffer.size())) > 0;)
        ok = sendAll(socket, buffer.data(), size_t(n));
    ::close(in);
    return ok;
}

// A file written whole under a temporary name, synced and renamed into place: what QSaveFile's
// commit does, by the shortest path.
class SavedFile
{
public:
    explicit SavedFile(const QString &path)
        : m_path(QFile::encodeName(path))
        , m_temp(m_path + ".part")
    {
        m_fd = ::open(m_temp.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    }
    ~SavedFile()
    {
        if (m_fd >= 0) {
            ::close(m_fd);
            ::unlink(m_temp.constData());
        }
    }
    // The disk starts on what has come every 4 MiB, as the server's file store has it do, so the
    // commit's sync finds as little left as the server's does.
    bool write(const char *data, size_t size)
    {
        while (size > 0) {
            const ssize_t n = ::write(m_fd, data, size);
            if (n <= 0)
                return false;
            data += n;
            size -= size_t(n);
            m_written += n;
            if (m_written - m_writtenBack >= kWritebackBytes) {
                m_writtenBack = m_written;
                ::sync_file_range(m_fd, 0, 0, SYNC_FILE_RANGE_WRITE);
            }
        }
        return true;
    }
    bool commit()
    {
        const bool ok = ::fdatasync(m_fd) == 0 && ::close(m_fd) == 0;
        m_fd = -1;
        return ok && ::rename(m_temp.constData(), m_path.constData()) == 0;
    }

private:
    static constexpr qint64 kWritebackBytes = 4 * 1024 * 1024;
    QByteArray m_path;
    QByteArray m_temp;
    qint64 m_written = 0;
    qint64 m_writtenBack = 0;
    int m_fd = -1;
};

// ---- memory ----

// A figure of /proc/<pid>/status in KiB (VmRSS, VmHWM), 0 when it cannot be read.
inline qint64 statusKiB(qint64 pid, const char *field)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray key = QByteArray(field) + ':';
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').value(0).toLongLong();
    }
    return 0;
}

// The most a process holds in memory while something runs, above what it held before: its peak
// resident size (VmHWM) is set back to what it holds now, and read once the work is done.
class PeakAbove
{
public:
    explicit PeakAbove(qint64 pid) : m_pid(pid)
    {
        QFile clear(QStringLiteral("/proc/%1/clear_refs").arg(pid));
        m_reset = clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
        clear.close();
        m_start = statusKiB(pid, "VmRSS");
    }
    // KiB above the start; -1 when the peak could not be set back (the figure would be the
    // process's lifetime peak, not this work's).
    qint64 kib() const { return m_reset ? statusKiB(m_pid, "VmHWM") - m_start : -1; }

private:
    qint64 m_pid;
    qint64 m_start = 0;
    bool m_reset = false;
};

// ---- the transfers ----

inline QByteArray putHead(const QString &uid)
{
    return "PUTUID" + uid.toLatin1() + "/UIDFORMATWAV/FORMATSTATUS-10/STATUSDATA";
}

// The client of both: the PUT from the file on disk, then its answer. Milliseconds from connecting
// to the answer; a negative time when the answer is not "DATA SAVED".
inline double upload(quint16 port, const QString &uid, const QString &source)
{
    const auto start = bench::Clock::now();
    const int fd = connectLoopback(port);
    bool ok = fd >= 0 && sendAll(fd, putHead(uid)) && sendFile(fd, source) && sendAll(fd, QByteArrayView("/DATA/PUT"));
    QByteArray answer;
    char chunk[256];
    while (ok && !answer.contains("DATA SAVED") && !answer.contains("FAILED") && !answer.contains("ERROR")) {
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0)
            break;
        answer.append(chunk, n);
    }
    const double ms = bench::msSince(start);
    ::close(fd);
    if (!answer.contains("DATA SAVED")) {
        std::fprintf(stderr, "upload answered '%s'\n", answer.left(120).constData());
        return -1;
    }
    return ms;
}

// The floor's upload: one connection; the data between the header and "/DATA/PUT" goes into a
// file written as it comes (the last bytes held back until more follow), synced, renamed; then the
// answer.
inline void floorStore(int listener, const QString &target, qsizetype headBytes)
{
    const int fd = ::accept(listener, nullptr, nullptr);
    SavedFile out(target);
    constexpr qsizetype kEnd = 9; // "/DATA/PUT"
    std::vector<char> buffer(kPiece + kEnd);
    qsizetype skip = headBytes;
    qsizetype held = 0; // bytes at the front of the buffer that may be the end
    bool ended = false;
    while (!ended) {
        const ssize_t n = ::recv(fd, buffer.data() + held, kPiece, 0);
        if (n <= 0)
            break;
        qsizetype have = held + n;
        qsizetype from = 0;
        if (skip > 0) {
            const qsizetype s = std::min(skip, have);
            skip -= s;
            from = s;
        }
        ended = have - from >= kEnd && std::memcmp(buffer.data() + have - kEnd, "/DATA/PUT", kEnd) == 0;
        const qsizetype keep = ended ? kEnd : std::min<qsizetype>(kEnd, have - from);
        out.write(buffer.data() + from, size_t(have - from - keep));
        std::memmove(buffer.data(), buffer.data() + have - keep, size_t(keep));
        held = ended ? 0 : keep;
    }
    if (ended && out.commit())
        sendAll(fd, QByteArrayView("DATA SAVED"));
    ::close(fd);
}

// One timed floor upload of `source`: the client end as zelserver's is driven, floorStore() on a
// thread of its own as the other end, storing into `target`.
inline double floorUpload(int listener, quint16 port, const QString &target, const QString &uid, const QString &source)
{
    std::thread floor(floorStore, listener, target, putHead(uid).size());
    const double ms = upload(port, uid, source);
    floor.join();
    return ms;
}

// The floor's download: one connection; once the GET is in, the file from disk between the markers.
inline void floorSend(int listener, const QString &source)
{
    const int fd = ::accept(listener, nullptr, nullptr);
    QByteArray request;
    char chunk[512];
    while (!request.endsWith("/GET")) {
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0)
            break;
        request.append(chunk, n);
    }
    if (request.endsWith("/GET") && sendAll(fd, QByteArrayView("REPORT")) && sendFile(fd, source))
        sendAll(fd, QByteArrayView("/REPORT\r\n"));
    ::close(fd);
}

// The floor's client of a download: the GET, then the content of the reply (between "REPORT" and
// "/REPORT" CR LF, the file's size known) written as it comes, synced and renamed into place.
inline double floorReceive(quint16 port, const QString &uid, const QString &target)
{
    const qint64 expected = 6 + kWaveBytes + 9;
    const auto start = bench::Clock::now();
    const int fd = connectLoopback(port);
    bool ok = fd >= 0 && sendAll(fd, QByteArray("GETUID" + uid.toLatin1() + "/UIDFORMATWAV/FORMATSTATUS-10/STATUS/GET"));
    SavedFile out(target);
    std::vector<char> buffer(kPiece);
    qint64 total = 0;
    while (ok && total < expected) {
        const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
        if (n <= 0)
            break;
        const qint64 from = std::max<qint64>(total, 6);
        const qint64 to = std::min<qint64>(total + n, 6 + kWaveBytes);
        if (to > from)
            ok = out.write(buffer.data() + (from - total), size_t(to - from));
        total += n;
    }
    ok = ok && total == expected && out.commit();
    const double ms = bench::msSince(start);
    ::close(fd);
    if (!ok) {
        std::fprintf(stderr, "the floor's download failed\n");
        return -1;
    }
    return ms;
}

// ---- the zelserver program ----

// zelserver on a fresh demo database in `folder`, its files in folder/files, with this machine logged
// on as a workstation; its command port, 0 when it did not start.
inline quint16 startServer(QProcess &server, const QString &folder)
{
    server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    server.start(QStringLiteral(ZELSERVER_EXECUTABLE),
                 {QStringLiteral("--db"), folder + QStringLiteral("/department.sqlite"), QStringLiteral("--seed"),
                  QStringLiteral("demo"), QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--logon-port"),
                  QStringLiteral("0"), QStringLiteral("--files"), folder + QStringLiteral("/files")});
    quint16 port = 0;
    quint16 logonPort = 0;
    while ((port == 0 || logonPort == 0) && server.waitForReadyRead(60000)) {
        while (server.canReadLine()) {
            const QByteArray line = server.readLine().trimmed();
            if (line.startsWith("command port "))
                port = quint16(line.mid(13).toUInt());
            else if (line.startsWith("logon port "))
                logonPort = quint16(line.mid(11).toUInt());
        }
    }
    if (logonPort == 0 || !logOn(logonPort, "admin", "zeladmin"))
        return 0;
    return port;
}

// The UID of the demo's first examination.
inline QString firstStudyUid(const QString &database)
{
    QString uid;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("bench"));
        db.setDatabaseName(database);
        db.open();
        QSqlQuery query(db);
        if (query.exec(QStringLiteral("SELECT StudyUID FROM tblStudies ORDER BY StudyID LIMIT 1")) && query.next())
            uid = query.value(0).toString();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("bench"));
    return uid;
}

inline double mib(qint64 kib)
{
    return double(kib) / 1024;
}

} // namespace dictationbench
