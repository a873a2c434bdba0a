// A 50 MB dictation both ways end to end: the client's own link and the zelserver program (A)
// against a floor (B) that does the same work by the shortest path, run alternately A B A B:
//   upload:   A: WAVSEND and SENDWAV from Report.wav on disk into the server's file store, until the
//             client has heard "DATA SAVED"; B: the file read from disk in 64 KiB pieces onto a
//             blocking socket, a reader thread writing it under a temporary name, fdatasync,
//             rename (what the server's QSaveFile does), and answering.
//   download: A: WAVLOAD until Report.wav is in place (the client's QSaveFile: fdatasync, rename);
//             B: a thread sends the stored file from disk in pieces between the reply's markers, a
//             blocking reader writes its content to a file, fdatasync, rename.
// Also the memory above its start of both ends during each transfer, the client (this process) and
// the server (its own process): VmHWM set back through /proc/<pid>/clear_refs, less VmRSS before.

#include "abrun.h"
#include "dictationfloor.h"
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
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <thread>

using namespace Qt::StringLiterals;
using namespace dictationbench;

namespace {

constexpr int kPairs = 7;
constexpr double kGoal = 1.2;
constexpr qint64 kMemoryGoalKiB = 4 * 1024;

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

// Runs `start` and the event loop until `done`; milliseconds.
double runUntil(const std::function<void()> &start, const std::function<bool()> &done)
{
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    poll.start(1);
    const auto t = bench::Clock::now();
    start();
    loop.exec();
    return bench::msSince(t);
}

struct Memory
{
    qint64 clientKiB = 0;
    qint64 serverKiB = 0;
    void take(const PeakAbove &client, const PeakAbove &server)
    {
        clientKiB = client.kib() < 0 ? -1 : std::max(clientKiB, client.kib());
        serverKiB = server.kib() < 0 ? -1 : std::max(serverKiB, server.kib());
    }
};

void printMemory(const char *what, const Memory &m)
{
    for (const auto &[end, kib] : {std::pair{"client", m.clientKiB}, std::pair{"zelserver", m.serverKiB}}) {
        if (kib < 0)
            std::printf("  %-9s %-10s cannot be measured (clear_refs not writable)\n", what, end);
        else
            std::printf("  %-9s %-10s %7.2f MB, goal <= %.0f MB: %s\n", what, end, mib(kib), mib(kMemoryGoalKiB),
                        kib <= kMemoryGoalKiB ? "met" : "NOT MET");
    }
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    bench::printHeadline("A 50 MB dictation end to end: A the client's link and the zelserver program against B a "
                         "floor that copies the file from disk over a blocking socket into a file with the same "
                         "fdatasync and rename");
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
    const qint64 clientPid = QCoreApplication::applicationPid();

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

    Memory upMemory, downMemory;
    const bench::Comparison up = bench::alternate(
        kPairs,
        [&] {
            QFile::remove(workFile.path());
            QFile::copy(source, workFile.path());
            QString why;
            workFile.markPending(uid, &why);
            recorder.done = false;
            const PeakAbove client(clientPid), peer(serverPid);
            const double ms = runUntil([&] { link.StartCommand(Command::WAVSEND); }, [&] { return recorder.done; });
            upMemory.take(client, peer);
            return QFile::exists(workFile.path()) ? -1 : ms; // still there: not confirmed
        },
        [&] {
            return floorUpload(listener, floorPort, dir.filePath(u"floor-up.wav"_s), uid, source);
        });
    bench::report("upload: Report.wav on disk until the server has confirmed it", "client link and zelserver",
                  "floor: file, blocking socket, write, fdatasync, rename", up, kGoal);

    const bench::Comparison down = bench::alternate(
        kPairs,
        [&] {
            QFile::remove(workFile.path());
            recorder.done = false;
            const PeakAbove client(clientPid), peer(serverPid);
            const double ms = runUntil([&] { link.StartCommand(Command::WAVLOAD); }, [&] { return recorder.done; });
            downMemory.take(client, peer);
            return QFile(workFile.path()).size() == kWaveBytes ? ms : -1;
        },
        [&] {
            std::thread floor(floorSend, listener, source);
            const double ms = floorReceive(floorPort, uid, dir.filePath(u"floor-down.wav"_s));
            floor.join();
            return ms;
        });
    bench::report("download: WAVLOAD until Report.wav is in place", "client link and zelserver",
                  "floor: file in pieces, blocking socket, write, fdatasync, rename", down, kGoal);

    {
        QFile got(workFile.path()), sent(source);
        if (!got.open(QIODevice::ReadOnly) || !sent.open(QIODevice::ReadOnly))
            std::fprintf(stderr, "the downloaded dictation cannot be compared\n");
        while (got.isOpen() && !sent.atEnd()) {
            if (got.read(qint64(kPiece)) != sent.read(qint64(kPiece))) {
                std::fprintf(stderr, "the downloaded dictation differs from the one sent\n");
                break;
            }
        }
    }
    std::printf("memory above the start (VmHWM less VmRSS before), the most of %d runs:\n", kPairs);
    printMemory("upload", upMemory);
    printMemory("download", downMemory);
    ::close(listener);
    server.terminate();
    server.waitForFinished(5000);
    return 0;
}
