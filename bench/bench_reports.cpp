// A 50 MB dictation through the client's own link and the real zelserver program, both ways, against a
// bare socket copy of the same bytes on loopback, in the same run:
//   upload:   WAVSEND and SENDWAV from Report.wav on disk into the server's file store, until
//             "DATA SAVED"; bare: the file read from disk in 64000-byte pieces and sent on a socket to a
//             reader thread that writes it to a file and answers.
//   download: WAVLOAD until Report.wav is written; bare: a sender thread writes the file onto a
//             socket, a recv() reader keeps the bytes and writes them to a file.
// Also the client's resident memory during each transfer, above what it held before it began. The
// server runs as its own process, so its memory is not the client's.

#include "silentprompter.h"
#include "core/logbook.h"
#include "core/prompter.h"
#include "core/session.h"
#include "link/commandlink.h"
#include "reports/recorderhosts.h"
#include "reports/recordertransfer.h"
#include "reports/recorderworkfile.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTimer>
#include <QtEndian>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <thread>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

constexpr qsizetype kDataBytes = 50 * 1000 * 1000;
constexpr int kRuns = 3;

class Recorder : public QObject, public RecorderHost
{
public:
    QString dictationStudyUid() const override { return uid; }
    DictationHeader dictationHeader() const override { return {u"1"_s, u"1"_s, {}, u"bench"_s, 1}; }
    void showRecorderStatus(const QString &) override {}
    void PlayReceived() override { done = true; }
    void noDictationStored() override { done = true; }
    void dictationSent() override { done = true; }

    QString uid;
    bool done = false;
};

qint64 residentKiB()
{
    QFile status(u"/proc/self/status"_s);
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return 0;
}

QByteArray wave()
{
    QByteArray file(44 + kDataBytes, Qt::Uninitialized);
    for (qsizetype i = 0; i < file.size(); ++i)
        file[i] = char((i * 2654435761u) >> 24);
    std::memcpy(file.data(), "RIFF\0\0\0\0WAVEfmt ", 16);
    qToLittleEndian<quint32>(quint32(file.size() - 8), file.data() + 4);
    std::memcpy(file.data() + 36, "data", 4);
    qToLittleEndian<quint32>(quint32(kDataBytes), file.data() + 40);
    return file;
}

struct Measured
{
    double ms = 0;
    qint64 extraKiB = 0;
};

// Runs `start` and the event loop until `done`, sampling the resident memory meanwhile.
Measured measure(const std::function<void()> &start, const std::function<bool()> &done)
{
    const qint64 before = residentKiB();
    qint64 peak = before;
    QEventLoop loop;
    QTimer sample;
    QObject::connect(&sample, &QTimer::timeout, &loop, [&] {
        peak = std::max(peak, residentKiB());
        if (done())
            loop.quit();
    });
    sample.start(2);
    QElapsedTimer t;
    t.start();
    start();
    loop.exec();
    return {double(t.nsecsElapsed()) / 1e6, peak - before};
}

int listener(quint16 *port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
    ::listen(fd, 1);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len);
    *port = ntohs(addr.sin_port);
    return fd;
}

int connectTo(quint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    ::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
    return fd;
}

// The bare upload: the file from disk in 64000-byte sends to a reader that writes it to a file.
double bareUpload(const QString &source, const QString &target)
{
    quint16 port = 0;
    const int server = listener(&port);
    std::thread reader([server, target] {
        const int fd = ::accept(server, nullptr, nullptr);
        QFile out(target);
        out.open(QIODevice::WriteOnly);
        std::vector<char> buffer(1 << 16);
        qint64 total = 0;
        while (total < kDataBytes + 44) {
            const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
            if (n <= 0)
                break;
            out.write(buffer.data(), n);
            total += n;
        }
        out.close();
        ::send(fd, "DATA SAVED", 10, 0);
        ::close(fd);
    });
    QElapsedTimer t;
    t.start();
    const int fd = connectTo(port);
    QFile in(source);
    in.open(QIODevice::ReadOnly);
    while (!in.atEnd()) {
        const QByteArray chunk = in.read(64000);
        for (qsizetype at = 0; at < chunk.size();)
            at += ::send(fd, chunk.constData() + at, size_t(chunk.size() - at), 0);
    }
    char answer[16];
    ::recv(fd, answer, sizeof answer, 0);
    const double ms = double(t.nsecsElapsed()) / 1e6;
    ::close(fd);
    reader.join();
    ::close(server);
    return ms;
}

// The bare download: a sender writes the bytes, a recv() reader keeps them and writes them to a file.
double bareDownload(const QByteArray &bytes, const QString &target)
{
    quint16 port = 0;
    const int server = listener(&port);
    std::thread sender([server, &bytes] {
        const int fd = ::accept(server, nullptr, nullptr);
        for (qsizetype at = 0; at < bytes.size();)
            at += ::send(fd, bytes.constData() + at, size_t(bytes.size() - at), 0);
        ::close(fd);
    });
    QElapsedTimer t;
    t.start();
    const int fd = connectTo(port);
    QByteArray kept;
    std::vector<char> buffer(1 << 16);
    for (ssize_t n; (n = ::recv(fd, buffer.data(), buffer.size(), 0)) > 0;)
        kept.append(buffer.data(), n);
    QFile out(target);
    out.open(QIODevice::WriteOnly);
    out.write(kept);
    out.close();
    const double ms = double(t.nsecsElapsed()) / 1e6;
    ::close(fd);
    sender.join();
    ::close(server);
    return ms;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QString database = dir.filePath(u"department.sqlite"_s);

    QProcess server;
    server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    server.start(QStringLiteral(ZELSERVER_EXECUTABLE), {u"--db"_s, database, u"--seed"_s, u"demo"_s, u"--port"_s, u"0"_s,
                                                        u"--logon-port"_s, u"0"_s, u"--files"_s, dir.filePath(u"files"_s)});
    quint16 port = 0;
    while (port == 0 && server.waitForReadyRead(20000)) {
        while (server.canReadLine()) {
            const QByteArray line = server.readLine().trimmed();
            if (line.startsWith("command port "))
                port = quint16(line.mid(13).toUInt());
        }
    }
    if (port == 0) {
        std::fprintf(stderr, "zelserver did not start\n");
        return 1;
    }
    QString uid;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"bench"_s);
        db.setDatabaseName(database);
        db.open();
        QSqlQuery query(db);
        if (query.exec(u"SELECT StudyUID FROM tblStudies ORDER BY StudyID LIMIT 1"_s) && query.next())
            uid = query.value(0).toString();
    }
    QSqlDatabase::removeDatabase(u"bench"_s);

    const QString appFolder = dir.filePath(u"client"_s);
    QDir().mkpath(appFolder);
    SilentPrompter prompter;
    prompter.expected = {u"Report saved succesfully!"_s};
    LogBook log(appFolder, prompter);
    Session session;
    session.ServerHost = u"127.0.0.1"_s;
    session.ServerPort = port;
    session.settings.ConnectTimeout = 10;
    session.settings.CommandTimeout = 60;
    CommandLink link(session, prompter, log);
    RecorderTransfer::bindRecorderCommands(link, session, prompter, log, appFolder);
    Recorder recorder;
    recorder.uid = uid;
    session.TargetWindow = &recorder;
    RecorderWorkFile workFile(appFolder);

    std::vector<double> up, bareUp, down, bareDown;
    qint64 upKiB = 0, downKiB = 0;
    const QString source = dir.filePath(u"dictation.wav"_s);
    {
        QFile file(source);
        file.open(QIODevice::WriteOnly);
        file.write(wave());
    }
    for (int i = 0; i < kRuns; ++i) {
        QFile::remove(workFile.path());
        QFile::copy(source, workFile.path());
        QString why;
        workFile.markPending(uid, &why);
        recorder.done = false;
        const Measured u = measure([&] { link.StartCommand(Command::WAVSEND); }, [&] { return recorder.done; });
        up.push_back(u.ms);
        upKiB = std::max(upKiB, u.extraKiB);
        bareUp.push_back(bareUpload(source, dir.filePath(u"bare-up.wav"_s)));

        recorder.done = false;
        const Measured d = measure([&] { link.StartCommand(Command::WAVLOAD); }, [&] { return recorder.done; });
        down.push_back(d.ms);
        downKiB = std::max(downKiB, d.extraKiB);
        QFile in(source);
        in.open(QIODevice::ReadOnly);
        bareDown.push_back(bareDownload("REPORT" + in.readAll() + "/REPORT\r\n", dir.filePath(u"bare-down.wav"_s)));
    }
    if (QFile(workFile.path()).size() != QFile(source).size())
        std::fprintf(stderr, "the downloaded dictation has %lld bytes, not %lld\n", QFile(workFile.path()).size(),
                     QFile(source).size());

    std::printf("50 MB dictation through the client's link and zelserver, medians of %d:\n", kRuns);
    std::printf("  %-62s %8.1f ms\n", "upload (WAVSEND, SENDWAV) until DATA SAVED", median(up));
    std::printf("  %-62s %8.1f ms\n", "bare socket copy of the file from disk into a file", median(bareUp));
    std::printf("  %-62s %8.2f x\n", "ratio (goal <= 2)", median(up) / median(bareUp));
    std::printf("  %-62s %8.1f ms\n", "download (WAVLOAD) until Report.wav is written", median(down));
    std::printf("  %-62s %8.1f ms\n", "bare socket copy of the reply into a file", median(bareDown));
    std::printf("  %-62s %8.2f x\n", "ratio (goal <= 2)", median(down) / median(bareDown));
    std::printf("  %-62s %8.1f MB\n", "client memory above its start, most during an upload", double(upKiB) / 1024);
    std::printf("  %-62s %8.1f MB\n", "client memory above its start, most during a download", double(downKiB) / 1024);
    server.terminate();
    server.waitForFinished(5000);
    return 0;
}
