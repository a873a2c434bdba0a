// zelserver on PostgreSQL against its floor, in one run on the same machine:
//
//  1. A 100 000-row PATLIST, connect to last byte: zelserver on PostgreSQL (A) against a floor that
//     runs the same SELECT through libpq in single-row mode and writes the same reply bytes onto a raw
//     socket (B), alternately; the first byte of each, for the goal of 20 ms, and zelserver's memory
//     above its start while the list goes out (the list must stream, not be held whole).
//  2. The 135-code 24-hour statistics walk over a department of 100 000 examinations, code after code
//     on one connection as the client asks, zelserver on PostgreSQL (A) against zelserver on SQLite
//     (B): once with the data unchanged, once after moving an examination of the period to another
//     department before every walk (a count the walk answers changes; checked). This one compares
//     the two databases, not a floor (bench_stats has the walk's floor).
//
// Both servers are the real zelserver program, on a file in a temporary folder and on a fresh
// database of the PostgreSQL cluster ZEL_TEST_PG names (scripts/bench.sh starts a throw-away one).
// The same rows go into both, made by the same SQL.

#include "abrun.h"
#include "database.h"
#include "dictationfloor.h"
#include "rawclient.h"
#include "databaselocation.h"
#include "handlers/patients.h"
#include "sqldialect.h"
#include "sqlitefloor.h"
#include "transaction.h"

#include <QCoreApplication>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <libpq-fe.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

using namespace Qt::StringLiterals;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kPatients = 100000;
constexpr int kExaminations = 100000;
constexpr int kStatPatients = 20000;

double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Sends the request and reads its whole reply; its size, 0 when the connection ended first.
qsizetype exchange(RawClient &client, const QByteArray &request)
{
    client.send(request);
    return client.reply();
}

// The real program; its command port is read from what it prints.
class Server
{
public:
    Server(const QString &db, const QString &files)
    {
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // zelserver against zelserver, the database the only difference: the logon gate, the same on
        // both sides, is left out, as the department's users are not part of the compared data.
        m_process.start(QStringLiteral(ZELSERVER_EXECUTABLE),
                        {u"--db"_s, db, u"--files"_s, files, u"--port"_s, u"0"_s, u"--logon-port"_s, u"0"_s,
                         u"--require-logon"_s, u"no"_s});
        QByteArray out;
        while (out.count('\n') < 2 && m_process.waitForReadyRead(60000))
            out += m_process.readAllStandardOutput();
        port = quint16(out.split('\n').value(0).mid(13).toUShort());
    }
    ~Server()
    {
        m_process.terminate();
        m_process.waitForFinished(10000);
    }
    quint16 port = 0;
    qint64 pid() const { return m_process.processId(); }

private:
    QProcess m_process;
};

// Statements of SQL both databases read alike, so both get the same rows.
constexpr QStringView kNumbers = u"WITH RECURSIVE n(x) AS (SELECT 0 UNION ALL SELECT x + 1 FROM n WHERE x < %1) ";
QString twoDigits(const QString &expression)
{
    return u"CASE WHEN "_s + expression + u" < 10 THEN '0' || CAST("_s + expression + u" AS TEXT) ELSE CAST("_s
           + expression + u" AS TEXT) END"_s;
}

bool fill(const QString &location, const QStringList &statements)
{
    Database database;
    QString error;
    if (!database.open(location, &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return false;
    }
    Transaction transaction(database);
    for (const QString &statement : statements) {
        if (!database.execute(statement, &error)) {
            std::fprintf(stderr, "%s: %s\n", qPrintable(statement.left(60)), qPrintable(error));
            return false;
        }
    }
    if (!transaction.commit(&error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return false;
    }
    // What a database that has been in use for a while knows about its tables.
    return database.execute(u"ANALYZE"_s, &error);
}

QStringList patientRows()
{
    return {kNumbers.toString().arg(kPatients - 1)
            + u"INSERT INTO tblPatienten (PATID, PATID1, PATNachname, PATVorname, PAT2Vorname, PATGebDatum,"
              u" PATGeschlecht, Rasse) SELECT x + 1, CAST(1000000 + x AS TEXT), 'Name' || CAST(x % 100 AS TEXT),"
              u" 'Given' || CAST(x AS TEXT), 'AB', '1970-01-31', 'F', 1 FROM n"_s};
}

QStringList departmentRows()
{
    QStringList rows;
    const QStringList races = {u"White Male"_s, u"White Female"_s, u"Coloured Male"_s,
                               u"Coloured Female"_s, u"Black Male"_s, u"Black Female"_s};
    for (int i = 0; i < races.size(); ++i)
        rows.append(u"INSERT INTO tblRaceGroups (Rasse, Entry) VALUES (%1, '%2')"_s.arg(i).arg(races.at(i)));
    rows.append(kNumbers.toString().arg(19) + u"INSERT INTO tblICD9 (ICD9ID, ICD9Code, ICD9Description, SpInvHead, SpInv)"
                                   u" SELECT x + 1, '87.' || CAST(x AS TEXT), 'Procedure ' || CAST(x AS TEXT),"
                                   u" 1 + x % 6, 1 + x % 2 FROM n"_s);
    rows.append(kNumbers.toString().arg(kStatPatients - 1)
                + u"INSERT INTO tblPatienten (PATID, PATID1, PATNachname, Rasse) SELECT x + 1,"
                  u" CAST(2000000 + x AS TEXT), 'Stat', x % 7 FROM n"_s);
    rows.append(kNumbers.toString().arg(kExaminations - 1)
                + u"INSERT INTO tblStudies (StudyID, StudyNr, PATID, StudyDate, Department, OfficeHours,"
                  u" HospitalPrivate, InOutPatient, StudyUID) SELECT x + 1, 100000 + x, 1 + x % %1,"
                  u" CASE WHEN x % 2 = 0 THEN '2007-' ELSE '2008-' END || "_s.arg(kStatPatients)
                + twoDigits(u"(1 + x % 12)"_s) + u" || '-' || "_s + twoDigits(u"(1 + x % 28)"_s)
                + u", x % 7, x % 2, (x / 2) % 2, x % 3, '2.25.' || CAST(x AS TEXT) FROM n"_s);
    rows.append(u"INSERT INTO tblStudyProcedures (StudyNr, ICD9ID, StudyID) SELECT StudyNr, 1 + StudyID % 20, StudyID"
                u" FROM tblStudies"_s);
    return rows;
}

// The codes of the 24-hour report: the two tables, the procedures, the Lodox rows.
QList<int> walkCodes()
{
    QList<int> codes;
    for (int c = 1; c <= 112; ++c)
        codes.append(c);
    for (int c = 225; c <= 230; ++c)
        codes.append(c);
    for (int c = 414; c <= 430; ++c)
        codes.append(c);
    return codes;
}

// The list's floor: one libpq connection, opened before anything is timed, runs zelserver's own
// SELECT for the request's patterns in single-row mode (the rows leave as they come, nothing is held
// whole) and writes each as a record onto the raw socket: whole numbers and texts as PostgreSQL
// gives them (the benchmark's data is plain ASCII), NULL empty.
class PostgresFloor
{
public:
    explicit PostgresFloor(const QString &url)
    {
        const std::optional<DatabaseLocation> where = DatabaseLocation::parse(url, nullptr);
        if (!where)
            return;
        QByteArray info = "dbname=" + where->databaseName.toUtf8() + " user=" + where->user.toUtf8();
        if (!where->host.isEmpty())
            info += " host=" + where->host.toUtf8();
        if (where->port > 0)
            info += " port=" + QByteArray::number(where->port);
        m_conn = PQconnectdb(info.constData());
        if (PQstatus(m_conn) != CONNECTION_OK)
            std::fprintf(stderr, "the floor cannot connect: %s", PQerrorMessage(m_conn));
    }
    ~PostgresFloor() { PQfinish(m_conn); }
    PostgresFloor(const PostgresFloor &) = delete;
    PostgresFloor &operator=(const PostgresFloor &) = delete;

    bool ok() const { return PQstatus(m_conn) == CONNECTION_OK; }

    bench::RawFloorServer::Handler listHandler()
    {
        return [this](int fd, const QByteArray &request) {
            const QList<QByteArray> parts = request.chopped(4).split('|');
            const PatientSearchSql search = patientSearchSql(SqlDialect(SqlDialect::Kind::PostgreSQL),
                                                             QString::fromLatin1(parts.value(1)),
                                                             QString::fromLatin1(parts.value(2)));
            // The handler's named placeholders as libpq's numbered ones.
            QString sql = search.sql;
            std::vector<QByteArray> values;
            for (const auto &[placeholder, value] : search.values) {
                values.push_back(value.toUtf8());
                sql.replace(placeholder, u"$"_s + QString::number(values.size()));
            }
            std::vector<const char *> pointers;
            for (const QByteArray &value : values)
                pointers.push_back(value.constData());
            const QByteArray text = sql.toUtf8();
            PQsendQueryParams(m_conn, text.constData(), int(pointers.size()), nullptr, pointers.data(), nullptr,
                              nullptr, 0);
            PQsetSingleRowMode(m_conn);
            bench::PieceSender sender(fd);
            QByteArray out = "CMDDATA\r\n";
            while (PGresult *result = PQgetResult(m_conn)) {
                if (PQresultStatus(result) == PGRES_SINGLE_TUPLE) {
                    const int columns = PQnfields(result);
                    for (int i = 0; i < columns; ++i) {
                        if (i > 0)
                            out += '|';
                        if (!PQgetisnull(result, 0, i))
                            out.append(PQgetvalue(result, 0, i), PQgetlength(result, 0, i));
                    }
                    out += "\r\n";
                    if (out.size() >= 64 * 1024) {
                        sender.send(std::move(out));
                        out = QByteArray();
                    }
                }
                PQclear(result);
            }
            out += "/CMDDATA\r\n";
            sender.last(out);
        };
    }

private:
    PGconn *m_conn = nullptr;
};

double mib(qint64 kib)
{
    return double(kib) / 1024.0;
}

// 1. The whole list on PostgreSQL, zelserver against the floor.
bool measureList(const QString &patients, const QString &files)
{
    constexpr int kPairs = 9;
    constexpr double kFirstByteGoalMs = 20;
    Server server(patients, files);
    PostgresFloor postgres(patients);
    if (server.port == 0 || !postgres.ok())
        return false;
    bench::RawFloorServer floor(postgres.listHandler());
    const QByteArray whole = "CMDPATLIST|%|%/CMD";
    QByteArray served;
    QByteArray bare;
    {
        RawClient a(server.port);
        a.send(whole);
        a.reply();
        served = a.buffer();
        RawClient b(floor.port);
        b.send(whole);
        b.reply();
        bare = b.buffer();
    }
    if (served != bare || served.count("\r\n") != kPatients + 2) {
        std::fprintf(stderr, "the floor's reply (%lld bytes) is not zelserver's (%lld bytes)\n", qlonglong(bare.size()),
                     qlonglong(served.size()));
        return false;
    }
    std::vector<double> firstA;
    std::vector<double> firstB;
    qint64 peakKiB = 0;
    const auto run = [&](quint16 port, std::vector<double> &first, bool watch) {
        std::optional<dictationbench::PeakAbove> peak;
        if (watch)
            peak.emplace(server.pid());
        const Clock::time_point start = Clock::now();
        RawClient client(port);
        client.send(whole);
        client.reply();
        const double ms = msSince(start);
        first.push_back(std::chrono::duration<double, std::milli>(client.firstByte - start).count());
        if (peak)
            peakKiB = std::max(peakKiB, peak->kib());
        return ms;
    };
    const bench::Comparison list = bench::alternate(
        kPairs, [&] { return run(server.port, firstA, true); }, [&] { return run(floor.port, firstB, false); });
    bench::report("100 000-row PATLIST on PostgreSQL, connect to last byte", "zelserver",
                  "libpq in single-row mode onto a raw socket", list);
    const double firstMs = bench::median(firstA);
    std::printf("  first byte: zelserver %.2f ms, floor %.2f ms (medians); goal zelserver <= %.0f ms: %s\n", firstMs,
                bench::median(firstB), kFirstByteGoalMs, firstMs <= kFirstByteGoalMs ? "met" : "NOT MET");
    if (peakKiB < 0)
        std::printf("  zelserver's memory above its start: cannot be measured (clear_refs not writable)\n");
    else
        std::printf("  zelserver's memory above its start while the list goes out, the most of %d: %.2f MB"
                    " (the reply is %.2f MB)\n",
                    kPairs, mib(peakKiB), double(served.size()) / (1024.0 * 1024.0));
    return true;
}

// 2. The walk, zelserver on PostgreSQL against zelserver on SQLite.
bool measureWalks(const QString &pgDepartment, const QString &sqliteDepartment, const QString &files)
{
    Server pg(pgDepartment, files);
    Server lite(sqliteDepartment, files);
    if (pg.port == 0 || lite.port == 0)
        return false;
    Database pgChanger;
    Database liteChanger;
    QString error;
    if (!pgChanger.open(pgDepartment, &error, Database::Setup::Attach)
        || !liteChanger.open(sqliteDepartment, &error, Database::Setup::Attach)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return false;
    }
    const QList<int> codes = walkCodes();
    const auto walk = [&codes](quint16 port, QByteArray *answers) {
        RawClient client(port);
        answers->clear();
        const Clock::time_point start = Clock::now();
        for (int code : codes) {
            exchange(client, "CMDStat" + QByteArray::number(code).rightJustified(3, '0') + "|20080101|20081231|0/CMD");
            *answers += client.buffer();
            if (client.buffer().startsWith("ERROR"))
                std::fprintf(stderr, "code %d: %s", code, client.buffer().constData());
        }
        return msSince(start);
    };
    QByteArray pgAnswers;
    QByteArray liteAnswers;
    walk(pg.port, &pgAnswers); // warms the caches
    walk(lite.port, &liteAnswers);
    if (pgAnswers != liteAnswers) {
        std::fprintf(stderr, "the two databases answer the walk differently\n");
        return false;
    }
    const bench::Comparison unchanged = bench::alternate(
        7, [&] { return walk(pg.port, &pgAnswers); }, [&] { return walk(lite.port, &liteAnswers); });
    bench::report("135-code walk, data unchanged", "zelserver on PostgreSQL", "zelserver on SQLite", unchanged);
    // The change moves an examination of the period to another department, which the walk's own
    // codes count, so no kept answer can pass for the new one.
    int round = 0;
    const auto changedWalk = [&](Database &changer, quint16 port, QByteArray *answers) {
        const QByteArray before = *answers;
        QString failure;
        if (!changer.execute(u"UPDATE tblStudies SET Department = (Department + 1) % 7 WHERE StudyID = %1"_s.arg(2 * (round / 2) + 2),
                             &failure))
            std::fprintf(stderr, "%s\n", qPrintable(failure));
        ++round;
        const double ms = walk(port, answers);
        if (*answers == before)
            std::fprintf(stderr, "the change before a walk changed no count of the walk\n");
        return ms;
    };
    const bench::Comparison changed = bench::alternate(
        7, [&] { return changedWalk(pgChanger, pg.port, &pgAnswers); },
        [&] { return changedWalk(liteChanger, lite.port, &liteAnswers); });
    bench::report("135-code walk, a change before each walk", "zelserver on PostgreSQL", "zelserver on SQLite", changed);
    return pgAnswers == liteAnswers || (std::fprintf(stderr, "the last walks' answers differ\n"), false);
}

// A fresh database on the cluster; its URL, or nothing.
QString createPostgresDatabase(const QString &cluster, const QString &name)
{
    const std::optional<DatabaseLocation> parts = DatabaseLocation::parse(cluster, nullptr);
    if (!parts)
        return {};
    const QString connection = u"bench-maintenance"_s;
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QPSQL"_s, connection);
        db.setHostName(parts->host);
        if (parts->port > 0)
            db.setPort(parts->port);
        db.setUserName(parts->user);
        db.setDatabaseName(parts->databaseName);
        if (db.open()) {
            QSqlQuery query(db);
            query.exec(u"DROP DATABASE IF EXISTS "_s + name + u" WITH (FORCE)"_s);
            ok = query.exec(u"CREATE DATABASE "_s + name + u" TEMPLATE template0 ENCODING 'UTF8'"_s);
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(connection);
    return ok ? cluster.left(cluster.indexOf(u'/', cluster.indexOf(u"://"_s) + 3) + 1) + name : QString();
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    bench::printHeadline("zelserver on PostgreSQL against libpq in single-row mode onto a raw socket (the list),"
                         " and against zelserver on SQLite (the statistics walk)");
    const QString cluster = qEnvironmentVariable("ZEL_TEST_PG");
    if (cluster.isEmpty() || !QSqlDatabase::isDriverAvailable(u"QPSQL"_s)) {
        std::printf("bench_postgres: skipped, no PostgreSQL (ZEL_TEST_PG names none; scripts/bench.sh starts one)\n");
        return 0;
    }
    QTemporaryDir dir;
    const QString files = dir.filePath(u"files"_s);
    const QString sqliteDepartment = dir.filePath(u"department.sqlite"_s);
    const QString pgPatients = createPostgresDatabase(cluster, u"zelbench_patients"_s);
    const QString pgDepartment = createPostgresDatabase(cluster, u"zelbench_department"_s);
    if (pgPatients.isEmpty() || pgDepartment.isEmpty()) {
        std::fprintf(stderr, "bench_postgres: cannot create the databases on %s\n", qPrintable(cluster));
        return 1;
    }
    std::printf("preparing 100 000 patients and a department of 100 000 examinations on each database...\n");
    if (!fill(pgPatients, patientRows())
        || !fill(sqliteDepartment, departmentRows()) || !fill(pgDepartment, departmentRows()))
        return 1;
    if (!measureList(pgPatients, files) || !measureWalks(pgDepartment, sqliteDepartment, files))
        return 1;
    return 0;
}
