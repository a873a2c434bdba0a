// zelserver's half of a 50 MB dictation, both ways: the zelserver program (A) against a floor (B)
// that does the same work by the shortest path, the same blocking raw client driving both, run
// alternately A B A B:
//   upload:   a PUT block from the file on disk; A stores it in its file store (admission, the
//             framing checks, QSaveFile with its fdatasync and rename, the row in the database, the
//             quiet moment before storing); B, a thread on blocking sockets, finds the block's end
//             and writes the data under a temporary name, fdatasync, rename, and answers.
//   download: a GET block; A answers with the stored file from its store; B reads the same file
//             from disk in 64 KiB pieces onto the socket between the same markers. The client
//             takes every byte and checks the end.
// Also the server's memory above its start (VmHWM set back through clear_refs, less VmRSS before)
// during each transfer, for the goal of 4 MB at most.

#include "abrun.h"
#include "dictationfloor.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <algorithm>
#include <thread>

using namespace Qt::StringLiterals;
using namespace dictationbench;

namespace {

constexpr int kPairs = 7;
constexpr double kGoal = 1.2;
constexpr qint64 kMemoryGoalKiB = 4 * 1024;

// The client of both: the GET, and every byte of the reply. Milliseconds from connecting to its
// last byte; negative when the reply is not the whole file between its markers.
double download(quint16 port, const QString &uid)
{
    const qint64 expected = 6 + kWaveBytes + 9;
    const auto start = bench::Clock::now();
    const int fd = connectLoopback(port);
    bool ok = fd >= 0 && sendAll(fd, QByteArray("GETUID" + uid.toLatin1() + "/UIDFORMATWAV/FORMATSTATUS-10/STATUS/GET"));
    std::vector<char> buffer(kPiece);
    qint64 total = 0;
    QByteArray head, tail;
    while (ok && total < expected) {
        const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
        if (n <= 0)
            break;
        if (head.size() < 6)
            head.append(buffer.data(), std::min<ssize_t>(n, 6 - head.size()));
        tail = QByteArray(tail + QByteArray(buffer.data() + std::max<ssize_t>(0, n - 9), std::min<ssize_t>(n, 9))).right(9);
        total += n;
    }
    const double ms = bench::msSince(start);
    ::close(fd);
    if (total != expected || head != "REPORT" || tail != "/REPORT\r\n") {
        std::fprintf(stderr, "download took %lld bytes of %lld\n", qlonglong(total), qlonglong(expected));
        return -1;
    }
    return ms;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    bench::printHeadline("A 50 MB dictation, zelserver's half: A the zelserver program against B a floor of blocking "
                         "sockets that stores with the same early write-back, fdatasync and rename, or sends the same file "
                         "from disk in pieces; one raw client for both");
    QTemporaryDir dir;
    QProcess server;
    const quint16 port = startServer(server, dir.path());
    if (port == 0) {
        std::fprintf(stderr, "zelserver did not start\n");
        return 1;
    }
    const QString uid = firstStudyUid(dir.filePath(u"department.sqlite"_s));
    const QString source = dir.filePath(u"dictation.wav"_s);
    if (uid.isEmpty() || !writeWave(source)) {
        std::fprintf(stderr, "no examination or no wave file\n");
        return 1;
    }
    quint16 floorPort = 0;
    const int listener = listenLoopback(&floorPort);
    const qint64 serverPid = server.processId();

    qint64 upKiB = 0, downKiB = 0;
    const bench::Comparison up = bench::alternate(
        kPairs,
        [&] {
            const PeakAbove peak(serverPid);
            const double ms = upload(port, uid, source);
            upKiB = std::max(upKiB, peak.kib());
            return ms;
        },
        [&] {
            return floorUpload(listener, floorPort, dir.filePath(u"floor.wav"_s), uid, source);
        });
    bench::report("upload: PUT of the file on disk until its answer", "zelserver, into its file store",
                  "floor: blocking reader, write, write-back, fdatasync, rename", up, kGoal);

    const bench::Comparison down = bench::alternate(
        kPairs,
        [&] {
            const PeakAbove peak(serverPid);
            const double ms = download(port, uid);
            downKiB = std::max(downKiB, peak.kib());
            return ms;
        },
        [&] {
            std::thread floor(floorSend, listener, source);
            const double ms = download(floorPort, uid);
            floor.join();
            return ms;
        });
    bench::report("download: GET until the last byte of the reply", "zelserver, from its file store",
                  "floor: the file read from disk in 64 KiB pieces onto the socket", down, kGoal);

    std::printf("zelserver's memory above its start (VmHWM less VmRSS before), the most of %d runs:\n", kPairs);
    for (const auto &[what, kib] : {std::pair{"upload", upKiB}, std::pair{"download", downKiB}}) {
        if (kib < 0)
            std::printf("  %-10s cannot be measured (clear_refs not writable)\n", what);
        else
            std::printf("  %-10s %7.2f MB, goal <= %.0f MB: %s\n", what, mib(kib), mib(kMemoryGoalKiB),
                        kib <= kMemoryGoalKiB ? "met" : "NOT MET");
    }
    ::close(listener);
    server.terminate();
    server.waitForFinished(5000);
    return 0;
}
