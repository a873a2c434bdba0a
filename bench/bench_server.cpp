// zelserver measured from outside, against bare readers, in one run. Every figure is a ratio of two
// timings taken here, on the same machine at the same time:
//
//  1. A 100 000-row PATLIST through zelserver, request to last byte, against the same SELECT read with
//     Qt SQL and written straight onto a socket by one thread; and the time to its first byte.
//  2. A 1 000-row result of a pattern with a literal prefix (folder number, surname) from a
//     1 000 000-patient table, against the same result from a 10 000-patient table.
//  3. NewID latency (99th percentile) while 20 logins and 100 000-row searches run from other clients,
//     against its latency alone.
//  4. NewID requests per second from 16 clients at once, against one client.
//  5. The logon answer for an unknown user against a known user with a wrong password.
//
// Clients are blocking POSIX sockets on their own threads, reading raw bytes with recv(); the server
// is the real zelserver program on a prepared database file.

#include "database.h"
#include "rawclient.h"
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

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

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

bool fillPatients(const QString &path, int count, QString *error)
{
    Database database;
    if (!database.open(path, error))
        return false;
    Transaction transaction(database);
    QSqlQuery insert = database.prepare(u"INSERT INTO tblPatienten (PATID, PATID1, PATNachname, PATVorname,"
                                        u" PAT2Vorname, PATGebDatum, PATGeschlecht, Rasse)"
                                        u" VALUES (:id, :folder, :surname, :first, 'AB', '1970-01-31', 'F', 1)"_s);
    const int surnames = qMax(1, count / 1000);
    for (int i = 0; i < count; ++i) {
        insert.bindValue(u":id"_s, i + 1);
        insert.bindValue(u":folder"_s, u"%1"_s.arg(i, 7, 10, QChar(u'0')));
        insert.bindValue(u":surname"_s, u"Name%1"_s.arg(i % surnames, 3, 10, QChar(u'0')));
        insert.bindValue(u":first"_s, u"Given%1"_s.arg(i));
        if (!Database::run(insert, error))
            return false;
    }
    return transaction.commit(error);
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

// The same SELECT as the server's, read with Qt SQL on one thread and written straight onto the
// accepted socket: what serving a list costs without the server around it.
double bareQueryStreamed(const QString &path, qsizetype *bytes)
{
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
    ::listen(listener, 1);
    socklen_t len = sizeof addr;
    ::getsockname(listener, reinterpret_cast<sockaddr *>(&addr), &len);
    std::thread server([listener, path] {
        const int c = ::accept(listener, nullptr, nullptr);
        char request[256];
        [[maybe_unused]] const ssize_t got = ::recv(c, request, sizeof request, 0);
        Database database;
        database.open(path, nullptr, Database::Setup::Attach);
        const PatientSearchSql search = patientSearchSql(database.dialect(), u"%"_s, u"%"_s);
        QSqlQuery query(database.connection());
        query.setForwardOnly(true);
        query.prepare(search.sql);
        query.exec();
        QByteArray out = "CMDDATA\r\n";
        const auto flush = [c, &out] {
            for (qsizetype at = 0; at < out.size();) {
                const ssize_t n = ::send(c, out.constData() + at, size_t(out.size() - at), MSG_NOSIGNAL);
                if (n <= 0)
                    break;
                at += n;
            }
            out.clear();
        };
        while (query.next()) {
            for (int i = 0; i < 8; ++i) {
                if (i > 0)
                    out += '|';
                out += query.value(i).toString().toLatin1();
            }
            out += "\r\n";
            if (out.size() >= 65536)
                flush();
        }
        out += "/CMDDATA\r\n";
        flush();
        ::close(c);
    });
    RawClient client(ntohs(addr.sin_port));
    const auto start = Clock::now();
    client.send("CMDPATLIST|%|%/CMD");
    *bytes = client.reply();
    const double ms = msSince(start);
    server.join();
    ::close(listener);
    return ms;
}

void report(const char *what, double value, const char *unit)
{
    std::printf("  %-78s %10.2f %s\n", what, value, unit);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QString db100k = dir.filePath(u"100k.db"_s);
    const QString db10k = dir.filePath(u"10k.db"_s);
    const QString db1m = dir.filePath(u"1m.db"_s);
    QString error;
    std::printf("preparing databases (100 000, 10 000 and 1 000 000 patients)...\n");
    std::fflush(stdout);
    if (!fillPatients(db100k, 100000, &error) || !addUser(db100k, u"admin"_s, u"zeladmin"_s, &error)
        || !fillPatients(db10k, 10000, &error) || !fillPatients(db1m, 1000000, &error)) {
        std::fprintf(stderr, "cannot prepare: %s\n", qPrintable(error));
        return 1;
    }

    std::printf("zelserver, ratios from this run:\n");
    {
        // 1. The whole list.
        Server server(db100k);
        std::vector<double> total;
        std::vector<double> first;
        std::vector<double> bare;
        qsizetype bytes = 0;
        qsizetype bareBytes = 0;
        for (int round = 0; round < 5; ++round) {
            RawClient client(server.commandPort);
            const auto start = Clock::now();
            client.send("CMDPATLIST|%|%/CMD");
            bytes = client.reply();
            total.push_back(msSince(start));
            first.push_back(msSince(start, client.firstByte));
            bare.push_back(bareQueryStreamed(db100k, &bareBytes));
        }
        std::printf("  100 000-row PATLIST (%lld bytes; bare %lld bytes), medians of 5:\n", qlonglong(bytes),
                    qlonglong(bareBytes));
        report("zelserver, request to last byte", median(total), "ms");
        report("bare SELECT streamed onto a socket, request to last byte", median(bare), "ms");
        report("ratio zelserver / bare (must be <= 1.2)", median(total) / median(bare), "x");
        report("zelserver, request to first byte (must be <= 20 ms)", median(first), "ms");

        // 3. NewID latency alone and under load.
        const auto newIdLatencies = [&server](int count) {
            std::vector<double> ms;
            RawClient client(server.commandPort);
            for (int i = 0; i < count; ++i) {
                const auto start = Clock::now();
                client.send("CMDNewID|tblStudies/CMD");
                client.reply();
                ms.push_back(msSince(start));
            }
            return ms;
        };
        const std::vector<double> alone = newIdLatencies(2000);
        std::atomic<bool> stop{false};
        std::atomic<int> logins{0};
        std::atomic<int> searches{0};
        std::vector<std::thread> load;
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
        load.emplace_back([&] {
            while (!stop) {
                RawClient search(server.commandPort, "127.0.0.5");
                search.send("CMDPATLIST|%|%/CMD");
                if (search.reply() > 0)
                    ++searches;
            }
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(300)); // the load under way
        std::vector<double> loaded;
        const auto loadStart = Clock::now();
        while (msSince(loadStart) < 4000) {
            const std::vector<double> some = newIdLatencies(500);
            loaded.insert(loaded.end(), some.begin(), some.end());
        }
        stop = true;
        for (auto &thread : load)
            thread.join();
        std::printf("  NewID latency, 2 000 requests alone, %d under load (%d logins and %d whole-list searches"
                    " meanwhile):\n", int(loaded.size()), logins.load(), searches.load());
        report("alone, median", median(alone), "ms");
        report("alone, 99th percentile", percentile(alone, 0.99), "ms");
        report("under load, median", median(loaded), "ms");
        report("under load, 99th percentile", percentile(loaded, 0.99), "ms");
        report("ratio p99 under load / p99 alone (must be <= 10)", percentile(loaded, 0.99) / percentile(alone, 0.99),
               "x");

        // 4. NewID throughput.
        const auto throughput = [&server](int clients) {
            std::atomic<int> done{0};
            std::atomic<bool> over{false};
            std::vector<std::thread> threads;
            const auto start = Clock::now();
            for (int i = 0; i < clients; ++i) {
                threads.emplace_back([&] {
                    RawClient client(server.commandPort);
                    while (!over) {
                        client.send("CMDNewID|tblDocuments/CMD");
                        if (client.reply() > 0)
                            ++done;
                    }
                });
            }
            std::this_thread::sleep_for(std::chrono::seconds(2));
            over = true;
            for (auto &thread : threads)
                thread.join();
            return done.load() / (msSince(start) / 1000.0);
        };
        const double one = throughput(1);
        const double sixteen = throughput(16);
        std::printf("  NewID requests per second, each client one request at a time, 2 s each:\n");
        report("1 client", one, "/s");
        report("16 clients", sixteen, "/s");
        report("ratio 16 clients / 1 client (must be >= 2)", sixteen / one, "x");

        // 5. Logon answers for a name that does not exist and for a wrong password.
        // Fewer wrong guesses than the server lets pass before it slows a user and an address down,
        // each from an address of its own, the two kinds taking turns.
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
        const double unknown = median(unknownMs);
        const double wrong = median(wrongMs);
        std::printf("  logon answer time, medians of 3 (work factor 600 000 rounds):\n");
        report("unknown user", unknown, "ms");
        report("known user, wrong password", wrong, "ms");
        report("ratio unknown / wrong password (1 means the timing tells nothing)", unknown / wrong, "x");
    }

    // 2. Searches by prefix.
    const auto searchTime = [](const QString &db, const QByteArray &request, int *rows) {
        Server server(db);
        std::vector<double> ms;
        for (int i = 0; i < 15; ++i) {
            RawClient client(server.commandPort);
            const auto start = Clock::now();
            client.send(request);
            client.reply();
            ms.push_back(msSince(start));
            *rows = int(client.buffer().count("\r\n")) - 2;
        }
        return median(ms);
    };
    int rows[4] = {};
    const double folderSmall = searchTime(db10k, "CMDPATLIST|0000%|%/CMD", &rows[0]);
    const double surnameSmall = searchTime(db10k, "CMDPATLIST|%|name007%/CMD", &rows[1]);
    const double folderLarge = searchTime(db1m, "CMDPATLIST|0123%|%/CMD", &rows[2]);
    const double surnameLarge = searchTime(db1m, "CMDPATLIST|%|name123%/CMD", &rows[3]);
    std::printf("  1 000-row results by prefix, medians of 15 (rows: %d, %d, %d, %d):\n", rows[0], rows[1], rows[2],
                rows[3]);
    report("folder number prefix, 10 000 patients", folderSmall, "ms");
    report("folder number prefix, 1 000 000 patients", folderLarge, "ms");
    report("ratio 1 000 000 / 10 000 (must be <= 3)", folderLarge / folderSmall, "x");
    report("surname prefix, 10 000 patients", surnameSmall, "ms");
    report("surname prefix, 1 000 000 patients", surnameLarge, "ms");
    report("ratio 1 000 000 / 10 000 (must be <= 3)", surnameLarge / surnameSmall, "x");
    return 0;
}
