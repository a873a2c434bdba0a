// zelserver measured from outside against its floors, in one run. Every figure is a ratio of two
// timings taken here alternately (A B A B, bench/abrun.h):
//
//  1. A 100 000-row PATLIST through zelserver, connect to last byte, against a bare server that runs
//     the same SELECT through SQLite's C interface on a connection opened beforehand and writes the
//     same reply bytes onto a raw socket (the bytes are compared before anything is timed).
//  2. 1 000-row results of a pattern with a literal prefix (folder number, surname) from tables of
//     10 000, 100 000 and 1 000 000 patients, against the same bare server at each size.
//  3. NewID, a new connection per request as the client makes them, against a bare server that runs
//     the same statements in one write transaction (BEGIN IMMEDIATE ... COMMIT, the same
//     synchronous setting, so the same durability) per connection.
//  4. NewID from 16 clients at once against one client, and its 99th percentile latency while 20
//     logins and two whole-list searches run from other clients, against its latency alone.
//  5. The logon answer for an unknown user against a known user with a wrong password.
//
// `bench_server newid` runs only 3 and 4, on the 100 000-patient database.
//
// Clients are blocking POSIX sockets on their own threads, reading raw bytes with recv(); the server
// is the real zelserver program on a prepared database file.

#include "database.h"
#include "abrun.h"
#include "rawclient.h"
#include "patientrows.h"
#include "sqlitefloor.h"
#include "handlers/patients.h"
#include "transaction.h"
#include "userstore.h"

#include <QCoreApplication>
#include <QProcess>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QVariant>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

using namespace Qt::StringLiterals;
using Clock = std::chrono::steady_clock;

namespace {

double msSince(Clock::time_point start, Clock::time_point end = Clock::now())
{
    return std::chrono::duration<double, std::milli>(end - start).count();
}

using bench::median;

double percentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[std::min(values.size() - 1, size_t(p * double(values.size())))];
}


QByteArray logonAttempt(const QByteArray &user, const QByteArray &password)
{
    return "USERNAME" + user + "/USERNAMEPASSWORD" + password + "/PASSWORDPASSWRD2/PASSWRD2ANWENDUNGZELCLIENT"
           "/ANWENDUNGCOMPUTERBENCH/COMPUTER";
}

bool addUser(const QString &path, const QString &name, const QString &password, QString *error)
{
    Database database;
    if (!database.open(path, error))
        return false;
    UserStore users(database, 600000);
    return users.addUser(name, password, {true, true}, error);
}

// The real program on a database file; its ports are read from what it prints.
class Server
{
public:
    explicit Server(const QString &db)
    {
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral(ZELSERVER_EXECUTABLE),
                        {u"--db"_s, db, u"--port"_s, u"0"_s, u"--logon-port"_s, u"0"_s,
                         u"--max-connections-per-address"_s, u"64"_s});
        QByteArray out;
        while (out.count('\n') < 2 && m_process.waitForReadyRead(30000))
            out += m_process.readAllStandardOutput();
        const QList<QByteArray> lines = out.split('\n');
        if (lines.size() >= 2) {
            commandPort = lines.at(0).mid(13).toUShort();
            logonPort = lines.at(1).mid(11).toUShort();
        }
        // Served as a workstation is: once logged on.
        if (logonPort == 0 || !logOn(logonPort, "admin", "zeladmin"))
            std::fprintf(stderr, "cannot log on to zelserver\n");
    }
    ~Server()
    {
        m_process.terminate();
        m_process.waitForFinished(10000);
    }
    quint16 commandPort = 0;
    quint16 logonPort = 0;

private:
    QProcess m_process;
};

void report(const char *what, double value, const char *unit)
{
    std::printf("  %-78s %10.2f %s\n", what, value, unit);
}

// Prints whether a ratio that must be at least `goal` (a speed-up) is.
void reportAtLeast(const char *what, const bench::Comparison &c, double goal)
{
    std::printf("%s, %zu pairs A B A B\n", what, c.ratios.size());
    std::printf("  A %-60s %9.2f ms\n", "1 client", c.medianA());
    std::printf("  B %-60s %9.2f ms\n", "16 clients", c.medianB());
    std::printf("  ratio A/B median %.2f (spread %.2f-%.2f), goal >= %.2f: %s\n", c.medianRatio(), c.lowRatio(),
                c.highRatio(), goal, c.medianRatio() >= goal ? "met" : "NOT MET");
    std::fflush(stdout);
}

// The request's two patterns, "CMDPATLIST|folder|surname/CMD".
std::pair<QString, QString> listPatterns(const QByteArray &request)
{
    const QList<QByteArray> parts = request.chopped(4).split('|');
    return {QString::fromLatin1(parts.value(1)), QString::fromLatin1(parts.value(2))};
}

// The list floor: the server's own SELECT for the request's patterns, bound and stepped through the
// C interface, the rows written as records.
bench::RawFloorServer::Handler listFloor(bench::SqliteConnection &sqlite)
{
    return [&sqlite](int fd, const QByteArray &request) {
        const auto [folder, surname] = listPatterns(request);
        const PatientSearchSql search = patientSearchSql(SqlDialect(SqlDialect::Kind::SQLite), folder, surname);
        sqlite3_stmt *statement = sqlite.statement(search.sql);
        for (const auto &[placeholder, value] : search.values) {
            const QByteArray name = placeholder.toUtf8();
            const QByteArray text = value.toUtf8();
            sqlite3_bind_text(statement, sqlite3_bind_parameter_index(statement, name.constData()), text.constData(),
                              int(text.size()), SQLITE_TRANSIENT);
        }
        bench::streamRows(fd, statement);
    };
}

// The NewID floor: the handler's statements for tblDocuments in one write transaction.
bench::RawFloorServer::Handler newIdFloor(bench::SqliteConnection &sqlite)
{
    return [&sqlite](int fd, const QByteArray &) {
        const auto number = [&sqlite](const char *sql, auto bind) {
            sqlite3_stmt *statement = sqlite.statement(QString::fromLatin1(sql));
            bind(statement);
            const qint64 value = sqlite3_step(statement) == SQLITE_ROW ? sqlite3_column_int64(statement, 0) : 0;
            sqlite3_reset(statement);
            return value;
        };
        const auto bindTable = [](sqlite3_stmt *statement) {
            sqlite3_bind_text(statement, 1, "tblDocuments", -1, SQLITE_STATIC);
        };
        number("BEGIN IMMEDIATE", [](sqlite3_stmt *) {});
        const qint64 last = number("SELECT LastID FROM tblNewID WHERE TableName = ?1", bindTable);
        const qint64 highest = number("SELECT MAX(DocID) FROM tblDocuments WHERE DocID <= ?1",
                                      [](sqlite3_stmt *statement) { sqlite3_bind_int64(statement, 1, 2147483647); });
        const qint64 next = std::max(last, highest) + 1;
        number("INSERT INTO tblNewID (TableName, LastID) VALUES (?1, ?2)"
               " ON CONFLICT (TableName) DO UPDATE SET LastID = excluded.LastID",
               [next](sqlite3_stmt *statement) {
                   sqlite3_bind_text(statement, 1, "tblDocuments", -1, SQLITE_STATIC);
                   sqlite3_bind_int64(statement, 2, next);
               });
        number("COMMIT", [](sqlite3_stmt *) {});
        const QByteArray reply = "CMDDATA\r\n" + QByteArray::number(next) + "\r\n/CMDDATA\r\n";
        bench::sendAll(fd, reply.constData(), size_t(reply.size()));
    };
}

// One request on a connection of its own, connect to last byte; the reply is kept in `bytes`.
double oneRequest(quint16 port, const QByteArray &request, QByteArray *bytes = nullptr)
{
    const auto start = Clock::now();
    RawClient client(port);
    client.send(request);
    client.reply();
    const double ms = msSince(start);
    if (bytes)
        *bytes = client.buffer();
    return ms;
}

double requests(quint16 port, const QByteArray &request, int count)
{
    const auto start = Clock::now();
    for (int i = 0; i < count; ++i) {
        RawClient client(port);
        client.send(request);
        client.reply();
    }
    return msSince(start);
}

// `count` NewID requests from `clients` threads at once, each a connection of its own.
double newIdsFrom(quint16 port, int clients, int count)
{
    std::vector<std::thread> threads;
    const auto start = Clock::now();
    for (int i = 0; i < clients; ++i)
        threads.emplace_back([port, per = count / clients] { requests(port, "CMDNewID|tblDocuments/CMD", per); });
    for (auto &thread : threads)
        thread.join();
    return msSince(start);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const bool onlyNewId = app.arguments().contains(u"newid"_s);
    QTemporaryDir dir;
    const QString db100k = dir.filePath(u"100k.db"_s);
    const QString db10k = dir.filePath(u"10k.db"_s);
    const QString db1m = dir.filePath(u"1m.db"_s);
    QString error;
    bench::printHeadline("zelserver (A) against bare servers (B) that answer the same requests from the same file"
                         " through SQLite's C interface onto a raw socket; NewID 1 client (A) against 16 (B);"
                         " NewID p99 under load (A) against alone (B)");
    std::printf("preparing databases (100 000, 10 000 and 1 000 000 patients)...\n");
    std::fflush(stdout);
    if (!bench::fillPatients(db100k, 100000, &error) || !addUser(db100k, u"admin"_s, u"zeladmin"_s, &error)
        || (!onlyNewId
            && (!bench::fillPatients(db10k, 10000, &error) || !addUser(db10k, u"admin"_s, u"zeladmin"_s, &error)
        || !bench::fillPatients(db1m, 1000000, &error) || !addUser(db1m, u"admin"_s, u"zeladmin"_s, &error)))) {
        std::fprintf(stderr, "cannot prepare: %s\n", qPrintable(error));
        return 1;
    }

    {
        // 1. The whole list.
        Server server(db100k);
        bench::SqliteConnection sqlite(db100k);
        bench::RawFloorServer floor(listFloor(sqlite));
        const QByteArray whole = "CMDPATLIST|%|%/CMD";
        QByteArray served;
        QByteArray bare;
        oneRequest(server.commandPort, whole, &served);
        oneRequest(floor.port, whole, &bare);
        if (served != bare || served.count("\r\n") != 100002) {
            std::fprintf(stderr, "the floor's reply (%lld bytes) is not zelserver's (%lld bytes)\n",
                         qlonglong(bare.size()), qlonglong(served.size()));
            return 1;
        }
        std::vector<double> first;
        const bench::Comparison list = onlyNewId ? bench::Comparison{} : bench::alternate(
            15,
            [&] {
                const auto start = Clock::now();
                RawClient client(server.commandPort);
                client.send(whole);
                client.reply();
                first.push_back(msSince(start, client.firstByte));
                return msSince(start);
            },
            [&] { return oneRequest(floor.port, whole); });
        if (!onlyNewId) {
            bench::report("100 000-row PATLIST, connect to last byte", "zelserver", "C interface onto a raw socket",
                          list, 1.3);
            report("zelserver, connect to first byte, median", median(first), "ms");
        }

        // 3. NewID, a connection per request.
        bench::SqliteConnection writer(db100k);
        bench::RawFloorServer idFloor(newIdFloor(writer));
        const QByteArray newId = "CMDNewID|tblDocuments/CMD";
        QByteArray check;
        oneRequest(idFloor.port, newId, &check);
        const qint64 floorId = check.split('\n').value(1).trimmed().toLongLong();
        oneRequest(server.commandPort, newId, &check);
        if (floorId <= 0 || check.split('\n').value(1).trimmed().toLongLong() != floorId + 1) {
            std::fprintf(stderr, "NewID of the floor and zelserver do not count together: %s\n", check.constData());
            return 1;
        }
        constexpr int kIds = 400;
        const bench::Comparison ids = bench::alternate(
            7, [&] { return requests(server.commandPort, newId, kIds); },
            [&] { return requests(idFloor.port, newId, kIds); });
        bench::report("400 NewID, one client, a new connection per request", "zelserver",
                      "C interface, same transaction and synchronous setting", ids, 1 / 0.6);
        std::printf("  throughput: zelserver %.0f/s, floor %.0f/s (goal: zelserver >= 0.6 x floor)\n",
                    kIds / ids.medianA() * 1000, kIds / ids.medianB() * 1000);

        // 4. 16 clients against one.
        constexpr int kSpread = 800;
        const bench::Comparison spread = bench::alternate(
            7, [&] { return newIdsFrom(server.commandPort, 1, kSpread); },
            [&] { return newIdsFrom(server.commandPort, 16, kSpread); });
        reportAtLeast("800 NewID on a connection each, 1 client (A) against 16 clients at once (B)", spread, 2);

        // NewID latency alone and under load: the load starts and stops for every pair. The searches
        // come from workstations where someone has logged on, or they would be turned away at once.
        for (const char *from : {"127.0.0.5", "127.0.0.6"}) {
            if (!logOn(server.logonPort, "admin", "zeladmin", from)) {
                std::fprintf(stderr, "cannot log on from %s\n", from);
                return 1;
            }
        }
        std::atomic<int> logins{0};
        std::atomic<int> searches{0};
        const auto latencyP99 = [&](bool loaded) {
            std::atomic<bool> stop{false};
            std::vector<std::thread> load;
            if (loaded) {
                for (int i = 0; i < 20; ++i) {
                    load.emplace_back([&, i] {
                        const QByteArray from = "127.0.0." + QByteArray::number(10 + i);
                        while (!stop) {
                            RawClient logon(server.logonPort, from.constData());
                            logon.send(logonAttempt("admin", "zeladmin"));
                            if (logon.answer().toInt() > 0)
                                ++logins;
                        }
                    });
                }
                for (int i = 0; i < 2; ++i) {
                    load.emplace_back([&, i] {
                        const QByteArray from = "127.0.0." + QByteArray::number(5 + i);
                        while (!stop) {
                            RawClient search(server.commandPort, from.constData());
                            search.send(whole);
                            if (search.reply() > 0 && search.buffer().endsWith("/CMDDATA\r\n"))
                                ++searches;
                        }
                    });
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(300)); // the load under way
            }
            std::vector<double> ms;
            for (int i = 0; i < 400; ++i)
                ms.push_back(oneRequest(server.commandPort, newId));
            stop = true;
            for (auto &thread : load)
                thread.join();
            return percentile(ms, 0.99);
        };
        const bench::Comparison latency = bench::alternate(5, [&] { return latencyP99(true); },
                                                           [&] { return latencyP99(false); });
        std::printf("(%d logins and %d whole-list searches ran during the loaded runs)\n", logins.load(),
                    searches.load());
        bench::report("NewID p99 of 400, a connection each", "under 20 looping logins and 2 whole-list searches",
                      "alone", latency, 5);

        // 5. Logon answers for a name that does not exist and for a wrong password (not a floor: a
        // ratio near 1 says the timing tells nothing). Fewer wrong guesses than the server lets pass
        // before it slows a user and an address down, each from an address of its own.
        std::vector<double> unknownMs;
        std::vector<double> wrongMs;
        for (int i = 0; i < 3; ++i) {
            for (const bool known : {false, true}) {
                const QByteArray from = "127.0.1." + QByteArray::number(2 * i + int(known) + 1);
                RawClient logon(server.logonPort, from.constData());
                const auto start = Clock::now();
                logon.send(logonAttempt(known ? QByteArray("admin") : QByteArray("nobody" + QByteArray::number(i)), "guess"));
                logon.answer();
                (known ? wrongMs : unknownMs).push_back(msSince(start));
            }
        }
        std::printf("logon answer time, medians of 3 (work factor 600 000 rounds):\n");
        report("unknown user", median(unknownMs), "ms");
        report("known user, wrong password", median(wrongMs), "ms");
        report("ratio unknown / wrong password (1 means the timing tells nothing)", median(unknownMs) / median(wrongMs),
               "x");
    }

    if (onlyNewId)
        return 0;
    // 2. 1 000-row searches by prefix at every table size.
    struct Size
    {
        const char *what;
        QString db;
        QByteArray folder;
        QByteArray surname;
    };
    const Size sizes[] = {{"10 000", db10k, "CMDPATLIST|0000%|%/CMD", "CMDPATLIST|%|name007%/CMD"},
                          {"100 000", db100k, "CMDPATLIST|0012%|%/CMD", "CMDPATLIST|%|name042%/CMD"},
                          {"1 000 000", db1m, "CMDPATLIST|0123%|%/CMD", "CMDPATLIST|%|name123%/CMD"}};
    for (const Size &size : sizes) {
        Server server(size.db);
        bench::SqliteConnection sqlite(size.db);
        bench::RawFloorServer floor(listFloor(sqlite));
        for (const QByteArray &request : {size.folder, size.surname}) {
            QByteArray served;
            QByteArray bare;
            oneRequest(server.commandPort, request, &served);
            oneRequest(floor.port, request, &bare);
            if (served != bare || served.count("\r\n") != 1002) {
                std::fprintf(stderr, "%s: the floor's reply is not zelserver's, or not 1 000 rows\n", request.constData());
                return 1;
            }
            const bench::Comparison search = bench::alternate(
                7, [&] { return requests(server.commandPort, request, 20); },
                [&] { return requests(floor.port, request, 20); });
            const QByteArray what = "20 x 1 000-row " + QByteArray(request.contains("|%|") ? "surname" : "folder number")
                                    + " prefix search, " + size.what + " patients";
            bench::report(what.constData(), "zelserver", "C interface onto a raw socket", search, 1.3);
        }
    }
    return 0;
}
