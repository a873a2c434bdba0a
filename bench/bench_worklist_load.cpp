// What a busy modality worklist costs the command port's clients.
//
// The load is one process (this program again, with --load) that holds 50 associations at once, each
// asking the whole day's worklist of one modality in a loop on a thread of its own, every response
// received and counted (a list must come whole) and dropped. Meanwhile this process times
// command-port requests as a workstation makes them, each on a fresh connection: TERMCOUNT, a
// PATLIST search of 100 patients, and NewID. Phases with the load running (A) and paused (B)
// alternate, A B A B; each phase gives each request's p50 and p99, and what is reported per request
// and percentile is the median ratio A/B with its spread.
//
// The load process runs on the same processors as zelserver and this client, so its own work (DCMTK
// decoding 50 lists) is part of A. It runs three ways: as it comes; niced to 19, so it takes only
// what the server and this client leave; and pinned to one processor. The first output line says so.
//
// bench_worklist_load [pairs [way]]    (default 6 pairs; every way, or those whose name holds `way`)
// bench_worklist_load --load HOST PORT TITLE QUERYFILE ASSOCIATIONS STEPS   (the load process)

#include "abrun.h"
#include "worklistserver.h"
#include "patientrows.h"
#include "rawclient.h"

#include "database.h"
#include "worklistscu.h"

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdatset.h>

#include <QCoreApplication>
#include <QDate>
#include <QFile>
#include <QProcess>
#include <QSqlQuery>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTime>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using bench::Clock;
using bench::msSince;

namespace {

const QString kTitle = u"ZELSERVER"_s;
constexpr int kAssociations = 50;
constexpr int kPatients = 10000;
constexpr int kDaySteps = 1000;  // one CT's day, every step on the list
constexpr int kPhaseMs = 3000;   // each phase: the requests in turn for this long
constexpr int kMinRounds = 100;  // and at least this many of each

// ---- the load process ----

// Commands on stdin, one a line: "run" opens the associations and starts the queries ("running" once
// all are open); "pause" lets each finish its query, releases them and answers "paused QUERIES BAD";
// "quit" ends.
int runLoad(char *argv[])
{
    const char *host = argv[2];
    const auto port = quint16(std::atoi(argv[3]));
    const QString title = QString::fromLatin1(argv[4]);
    const QString queryFile = QString::fromLocal8Bit(argv[5]);
    const int associations = std::atoi(argv[6]);
    const int steps = std::atoi(argv[7]);
    DcmDataset query;
    QString error;
    if (!loadWorklistQuery(queryFile, &query, &error)) {
        std::fprintf(stderr, "load: %s\n", qPrintable(error));
        return 1;
    }
    std::atomic<bool> running{false};
    std::atomic<long> queries{0};
    std::atomic<long> bad{0};
    std::vector<std::unique_ptr<WorklistAssociation>> open;
    std::vector<std::thread> threads;
    std::vector<std::unique_ptr<DcmDataset>> copies;
    std::string line;
    while (std::getline(std::cin, line)) {
        if (line == "run" || line == "echo") {
            const bool echoes = line == "echo";
            queries = 0;
            bad = 0;
            for (int i = 0; i < associations; ++i) {
                open.push_back(std::make_unique<WorklistAssociation>());
                if (!open.back()->open(host, port, title, &error)) {
                    std::fprintf(stderr, "load: %s\n", qPrintable(error));
                    ++bad;
                }
            }
            // Each its own copy, made here: copying walks the original's list with its cursor.
            copies.clear();
            for (size_t i = 0; i < open.size(); ++i)
                copies.push_back(std::make_unique<DcmDataset>(query));
            running = true;
            for (size_t i = 0; i < open.size(); ++i) {
                threads.emplace_back([&, a = open[i].get(), own = copies[i].get()] {
                    QString why;
                    while (running.load()) {
                        if (echoes) {
                            // The control for the database: associations busy with C-ECHO alone.
                            ++queries;
                            if (!a->echo(&why)) {
                                ++bad;
                                std::fprintf(stderr, "load: %s\n", qPrintable(why));
                                return;
                            }
                            continue;
                        }
                        const int got = a->find(*own, &why);
                        ++queries;
                        if (got != steps) {
                            ++bad;
                            std::fprintf(stderr, "load: %d of %d (%s)\n", got, steps, qPrintable(why));
                            return;
                        }
                    }
                });
            }
            std::printf("running\n");
        } else if (line == "spin") {
            // The control: processor time alone, as much as two threads niced like the server's
            // association threads take, and no worklist.
            running = true;
            for (int i = 0; i < 2; ++i) {
                threads.emplace_back([&] {
                    ::setpriority(PRIO_PROCESS, id_t(::syscall(SYS_gettid)), 5);
                    while (running.load(std::memory_order_relaxed)) {
                    }
                });
            }
            std::printf("running\n");
        } else if (line == "chatter") {
            // The control for the traffic: as many pairs of threads as associations, here in this
            // process, trading 200 bytes over loopback TCP about 330 times a second each (some 16 000
            // exchanges a second, like the lists' responses), the answering side at nice 5.
            running = true;
            const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            socklen_t length = sizeof address;
            ::bind(listener, reinterpret_cast<sockaddr *>(&address), length);
            ::listen(listener, associations);
            ::getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length);
            for (int i = 0; i < associations; ++i) {
                const int client = ::socket(AF_INET, SOCK_STREAM, 0);
                ::connect(client, reinterpret_cast<sockaddr *>(&address), length);
                const int server = ::accept(listener, nullptr, nullptr);
                threads.emplace_back([&, client] {
                    char message[200] = {};
                    while (running.load()) {
                        ::send(client, message, sizeof message, MSG_NOSIGNAL);
                        for (size_t got = 0; got < sizeof message;) {
                            const ssize_t n = ::recv(client, message, sizeof message - got, 0);
                            if (n <= 0)
                                break;
                            got += size_t(n);
                        }
                        std::this_thread::sleep_for(std::chrono::microseconds(3000));
                    }
                    ::close(client);
                });
                threads.emplace_back([server] {
                    ::setpriority(PRIO_PROCESS, id_t(::syscall(SYS_gettid)), 5);
                    char message[200];
                    ssize_t n = 0;
                    while ((n = ::recv(server, message, sizeof message, 0)) > 0)
                        ::send(server, message, size_t(n), MSG_NOSIGNAL);
                    ::close(server);
                });
            }
            ::close(listener);
            std::printf("running\n");
        } else if (line == "pause") {
            running = false;
            for (std::thread &thread : threads)
                thread.join();
            threads.clear();
            open.clear();
            std::printf("paused %ld %ld\n", queries.load(), bad.load());
        } else if (line == "quit") {
            break;
        }
        std::fflush(stdout);
    }
    return 0;
}

// ---- the measuring process ----

// A CT scanner's morning query: its modality and the day, every key it shows; `name` narrows it to
// patients of that name (the database is read for the whole day all the same).
QString writeQuery(const QTemporaryDir &dir, const QString &name = QString())
{
    const QString day = QDate::currentDate().toString(u"yyyyMMdd"_s);
    const QString stem = name.isEmpty() ? u"query"_s : u"named"_s;
    QFile file(dir.filePath(stem + u".dump"_s));
    file.open(QIODevice::WriteOnly);
    file.write((u"(0008,0050) SH []\n(0010,0010) PN ["_s + name + u"]\n(0010,0020) LO []\n(0010,0030) DA []\n(0010,0040) CS []\n"
                u"(0020,000d) UI []\n(0032,1060) LO []\n(0040,1001) SH []\n(0008,0090) PN []\n"
                u"(0040,0100) SQ\n(fffe,e000) -\n(0008,0060) CS [CT]\n(0040,0001) AE []\n(0040,0002) DA ["_s
                + day
                + u"]\n(0040,0003) TM []\n(0040,0009) SH []\n(0040,0007) LO []\n(0040,0011) SH []\n"
                  u"(fffe,e00d) -\n(fffe,e0dd) -\n"_s)
                   .toLatin1());
    file.close();
    const QString query = dir.filePath(stem + u".wl"_s);
    QProcess::execute(u"dump2dcm"_s, {u"--quiet"_s, file.fileName(), query});
    return query;
}

// The day's steps: appointments today on the CT (modality 1) for the first kDaySteps patients.
bool seedDay(const QString &path, QString *error)
{
    Database database;
    if (!database.open(path, error))
        return false;
    database.connection().transaction();
    database.execute(u"INSERT INTO tblModality (ModalityID, ModalityName, Room) VALUES (1, 'CT', 'Room 2')"_s, nullptr);
    QSqlQuery appointment = database.prepare(
        u"INSERT INTO tblAppointments (PATID, ModalityID, AppDate, StartTime, BodyPart, Duration, AccessionNumber)"
        u" VALUES (?, 1, ?, ?, 'Chest', 10, ?)"_s);
    const QString day = QDate::currentDate().toString(u"yyyy-MM-dd"_s);
    for (int i = 1; i <= kDaySteps; ++i) {
        appointment.addBindValue(i);
        appointment.addBindValue(day);
        appointment.addBindValue(QTime(7, 0).addSecs(30 * i).toString(u"HH:mm"_s));
        appointment.addBindValue(QString(u"ACC"_s + QString::number(i)));
        if (!Database::run(appointment, error))
            return false;
    }
    return database.connection().commit();
}

struct Request
{
    const char *name;
    QByteArray bytes;
};

// One request on a fresh connection, connect to the reply's last byte; -1 when no whole reply came.
double oneRequest(quint16 port, const QByteArray &request)
{
    const auto start = Clock::now();
    RawClient client(port);
    client.send(request);
    const qsizetype bytes = client.reply();
    const double ms = msSince(start);
    return bytes > 0 && !client.buffer().startsWith("ERROR|") ? ms : -1;
}

double percentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[std::min(values.size() - 1, size_t(p * double(values.size())))];
}

// CPU time (ms) a process has used so far, from /proc.
double cpuMs(qint64 pid)
{
    QFile stat(u"/proc/"_s + QString::number(pid) + u"/stat"_s);
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray text = stat.readAll();
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    // utime and stime are fields 14 and 15 of the line, 12 and 13 after the name.
    return (fields.value(11).toDouble() + fields.value(12).toDouble()) * 1000.0 / double(::sysconf(_SC_CLK_TCK));
}

class LoadProcess
{
public:
    bool start(const QStringList &wrapper, const QStringList &arguments)
    {
        QStringList all = wrapper;
        all << QCoreApplication::applicationFilePath() << arguments;
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(all.takeFirst(), all);
        return m_process.waitForStarted();
    }
    QByteArray command(const QByteArray &line)
    {
        m_process.write(line + '\n');
        m_process.waitForBytesWritten();
        while (!m_process.canReadLine()) {
            if (!m_process.waitForReadyRead(120000)) {
                std::fprintf(stderr, "the load process: %s (exit status %d, code %d)\n",
                             qPrintable(m_process.errorString()), int(m_process.exitStatus()), m_process.exitCode());
                return {};
            }
        }
        return m_process.readLine().trimmed();
    }
    void quit()
    {
        m_process.write("quit\n");
        m_process.waitForFinished();
    }
    qint64 pid() const { return m_process.processId(); }

private:
    QProcess m_process;
};

struct Phase
{
    std::vector<double> p50; // one per request kind
    std::vector<double> p99;
    int failed = 0;
    size_t samples = 0; // of each kind
};

Phase measure(quint16 port, const std::vector<Request> &requests)
{
    std::vector<std::vector<double>> ms(requests.size());
    Phase phase;
    const auto start = Clock::now();
    for (int round = 0; round < kMinRounds || msSince(start) < kPhaseMs; ++round) {
        for (size_t r = 0; r < requests.size(); ++r) {
            const double t = oneRequest(port, requests[r].bytes);
            if (t < 0)
                ++phase.failed;
            else
                ms[r].push_back(t);
        }
    }
    phase.samples = ms.front().size();
    for (const auto &values : ms) {
        phase.p50.push_back(percentile(values, 0.5));
        phase.p99.push_back(percentile(values, 0.99));
    }
    return phase;
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc >= 8 && std::strcmp(argv[1], "--load") == 0)
        return runLoad(argv);
    QCoreApplication app(argc, argv);
    const int pairs = argc > 1 ? std::max(5, std::atoi(argv[1])) : 6;

    bench::printHeadline(
        "command-port latency (TERMCOUNT, a 100-patient PATLIST search, NewID; a fresh connection each) with the"
        " worklist busy (A: one load process holding 50 associations, each asking a 1 000-step day in a loop)"
        " against idle (B); the load process shares the 2 processors with zelserver and this client, so its own"
        " CPU is in A: run as it comes, niced to 19, and pinned to processor 1; and a control whose A is no worklist"
        " but two threads spinning at the association threads' nice 5 (processor time alone), and one whose A is"
        " 50 thread pairs in the load process trading small messages over loopback TCP (traffic and wake-ups alone),"
        " one whose A is the 50 associations asking C-ECHO in a loop (the worklist's threads without the database),"
        " and one whose A is the 50 asking for a name no step has (the day read from the database, no responses)");

    QTemporaryDir dir;
    const QString databasePath = dir.filePath(u"department.sqlite"_s);
    QString error;
    if (!bench::fillPatients(databasePath, kPatients, &error) || !seedDay(databasePath, &error)) {
        std::fprintf(stderr, "seed: %s\n", qPrintable(error));
        return 1;
    }
    QFile sites(dir.filePath(u"sites"_s));
    sites.open(QIODevice::WriteOnly);
    sites.write("modality 1 CT CT_ROOM2\n");
    sites.close();
    const QString query = writeQuery(dir);
    const QString matchingNone = writeQuery(dir, u"NOBODY*"_s);

    const quint16 dicomPort = bench::freePort();
    QProcess program;
    const quint16 commandPort = bench::startWorklistServer(program, databasePath, dicomPort, kTitle, sites.fileName());
    if (commandPort == 0) {
        std::fprintf(stderr, "zelserver did not start\n");
        return 1;
    }

    const std::vector<Request> requests{
        {"TERMCOUNT", "CMDTermCount|" + QDate::currentDate().toString(u"yyyyMMdd"_s).toLatin1() + "|1/CMD"},
        {"PATLIST search (100 patients)", "CMDPATLIST|00012%|%/CMD"},
        {"NewID", "CMDNewID|tblDocuments/CMD"},
    };
    for (const Request &request : requests) {
        if (oneRequest(commandPort, request.bytes) < 0) {
            std::fprintf(stderr, "%s is not answered\n", request.name);
            return 1;
        }
    }

    struct Way
    {
        const char *name;
        QStringList wrapper;
        QByteArray start = "run";
        bool matchNone = false; // the query that the day's steps are read for but none matches
    };
    const std::vector<Way> ways{
        {"load as it comes", {}},
        {"load niced to 19", {u"nice"_s, u"-n"_s, u"19"_s}},
        {"load pinned to processor 1", {u"taskset"_s, u"-c"_s, u"1"_s}},
        {"control, no worklist: two spinning threads at nice 5", {}, "spin"},
        {"control, no worklist: 50 thread pairs trading 200 bytes over loopback", {}, "chatter"},
        {"control, no database: the 50 associations asking C-ECHO in a loop", {}, "echo"},
        {"control, no responses: the 50 associations asking for a name no step has", {}, "run", true},
    };
    int incomplete = 0;
    const QByteArray only = argc > 2 ? QByteArray(argv[2]) : QByteArray(); // the ways whose name holds it
    for (const Way &way : ways) {
        if (!QByteArray(way.name).contains(only))
            continue;
        LoadProcess load;
        if (!load.start(way.wrapper, {u"--load"_s, u"127.0.0.1"_s, QString::number(dicomPort), kTitle,
                                      way.matchNone ? matchingNone : query, QString::number(kAssociations),
                                      QString::number(way.matchNone ? 0 : kDaySteps)})) {
            std::fprintf(stderr, "the load process did not start\n");
            return 1;
        }
        std::vector<bench::Comparison> p50(requests.size());
        std::vector<bench::Comparison> p99(requests.size());
        long queries = 0;
        double busySeconds = 0;
        double loadSeconds = 0; // run to paused: the time the lists were read in
        size_t samples = 0;
        double loadCpuMs = 0;
        double serverCpuMs = 0;
        int failed = 0;
        for (int pair = 0; pair < pairs; ++pair) {
            // B: the worklist idle.
            const Phase idle = measure(commandPort, requests);
            // A: the worklist busy.
            const auto loadStart = Clock::now();
            if (load.command(way.start) != "running") {
                std::fprintf(stderr, "the load did not run\n");
                return 1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(300)); // every association reading
            const double loadBefore = cpuMs(load.pid());
            const double serverBefore = cpuMs(program.processId());
            const auto busyStart = Clock::now();
            const Phase busy = measure(commandPort, requests);
            busySeconds += msSince(busyStart) / 1000;
            loadCpuMs += cpuMs(load.pid()) - loadBefore;
            serverCpuMs += cpuMs(program.processId()) - serverBefore;
            const QList<QByteArray> paused = load.command("pause").split(' ');
            loadSeconds += msSince(loadStart) / 1000;
            samples += busy.samples + idle.samples;
            if (paused.value(0) != "paused") {
                std::fprintf(stderr, "the load did not pause\n");
                return 1;
            }
            queries += paused.value(1).toLong();
            incomplete += paused.value(2).toInt();
            failed += idle.failed + busy.failed;
            for (size_t r = 0; r < requests.size(); ++r) {
                p50[r].a.push_back(busy.p50[r]);
                p50[r].b.push_back(idle.p50[r]);
                p50[r].ratios.push_back(busy.p50[r] / idle.p50[r]);
                p99[r].a.push_back(busy.p99[r]);
                p99[r].b.push_back(idle.p99[r]);
                p99[r].ratios.push_back(busy.p99[r] / idle.p99[r]);
            }
        }
        load.quit();
        std::printf("== %s: %ld whole lists of %d steps (or echoes) in %.1f s (%.0f a second); CPU while busy: load"
                    " process %.0f%%, zelserver %.0f%% of one processor; %.0f requests of each kind a phase;"
                    " requests unanswered: %d\n",
                    way.name, queries, kDaySteps, loadSeconds, double(queries) / loadSeconds,
                    loadCpuMs / busySeconds / 10, serverCpuMs / busySeconds / 10,
                    double(samples) / double(2 * pairs), failed);
        for (size_t r = 0; r < requests.size(); ++r) {
            const QByteArray what = QByteArray(way.name) + ", " + QByteArray(requests[r].name) + ", ";
            bench::report(QByteArray(what + "p50").constData(), "worklist busy", "worklist idle", p50[r]);
            bench::report(QByteArray(what + "p99").constData(), "worklist busy", "worklist idle", p99[r]);
        }
        incomplete += failed;
    }
    std::printf("worklist lists incomplete or command requests unanswered: %d\n", incomplete);
    program.terminate();
    program.waitForFinished();
    return incomplete == 0 ? 0 : 1;
}
