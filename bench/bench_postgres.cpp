// zelserver on PostgreSQL against zelserver on SQLite, in one run on the same machine, as ratios
// (PostgreSQL / SQLite; above 1 is slower):
//
//  1. A 100 000-row PATLIST, request to last byte (medians of 5).
//  2. The 135-code 24-hour statistics walk over a department of 100 000 examinations, code after code
//     on one connection as the client asks: once with the data unchanged, once after moving an
//     examination of the period to another department before every walk (a count the walk answers
//     changes; checked). Medians of 7.
//
// Both servers are the real zelserver program, on a file in a temporary folder and on a fresh
// database of the PostgreSQL cluster ZEL_TEST_PG names (scripts/bench.sh starts a throw-away one).
// The same rows go into both, made by the same SQL.

#include "database.h"
#include "rawclient.h"
#include "databaselocation.h"
#include "transaction.h"

#include <QCoreApplication>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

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

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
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

struct Figures
{
    double list = 0;
    qsizetype listBytes = 0;
    double walkUnchanged = 0;
    double walkChanged = 0;
};

bool measure(const QString &patients, const QString &department, const QString &files, Figures *f)
{
    {
        Server server(patients, files);
        if (server.port == 0)
            return false;
        std::vector<double> times;
        for (int round = 0; round < 6; ++round) {
            RawClient client(server.port);
            const Clock::time_point start = Clock::now();
            f->listBytes = exchange(client, "CMDPATLIST|%|%/CMD");
            if (round > 0) // the first one warms the caches
                times.push_back(msSince(start));
        }
        f->list = median(times);
    }
    Server server(department, files);
    if (server.port == 0)
        return false;
    Database changer;
    QString error;
    if (!changer.open(department, &error, Database::Setup::Attach)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return false;
    }
    const QList<int> codes = walkCodes();
    QByteArray answers; // the replies of the last walk
    const auto walk = [&] {
        RawClient client(server.port);
        answers.clear();
        const Clock::time_point start = Clock::now();
        for (int code : codes) {
            exchange(client, "CMDStat" + QByteArray::number(code).rightJustified(3, '0') + "|20080101|20081231|0/CMD");
            answers += client.buffer();
            if (client.buffer().startsWith("ERROR"))
                std::fprintf(stderr, "code %d: %s", code, client.buffer().constData());
        }
        return msSince(start);
    };
    std::vector<double> unchanged;
    std::vector<double> changed;
    walk(); // warms the caches
    for (int round = 0; round < 7; ++round)
        unchanged.push_back(walk());
    // The change moves an examination of the period to another department, which the walk's own
    // codes count, so no cached answer can pass for the new one.
    for (int round = 0; round < 7; ++round) {
        const QByteArray before = answers;
        if (!changer.execute(u"UPDATE tblStudies SET Department = (Department + 1) % 7 WHERE StudyID = %1"_s.arg(2 * round + 2),
                             &error))
            std::fprintf(stderr, "%s\n", qPrintable(error));
        changed.push_back(walk());
        if (answers == before)
            std::fprintf(stderr, "the change before walk %d changed no count of the walk\n", round);
    }
    f->walkUnchanged = median(unchanged);
    f->walkChanged = median(changed);
    return true;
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

void row(const char *what, double sqlite, double postgres, const char *unit)
{
    std::printf("  %-48s %10.1f %10.1f %s  ratio %.2f\n", what, sqlite, postgres, unit, sqlite > 0 ? postgres / sqlite : 0);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QString cluster = qEnvironmentVariable("ZEL_TEST_PG");
    if (cluster.isEmpty() || !QSqlDatabase::isDriverAvailable(u"QPSQL"_s)) {
        std::printf("bench_postgres: skipped, no PostgreSQL (ZEL_TEST_PG names none; scripts/bench.sh starts one)\n");
        return 0;
    }
    QTemporaryDir dir;
    const QString files = dir.filePath(u"files"_s);
    const QString sqlitePatients = dir.filePath(u"patients.sqlite"_s);
    const QString sqliteDepartment = dir.filePath(u"department.sqlite"_s);
    const QString pgPatients = createPostgresDatabase(cluster, u"zelbench_patients"_s);
    const QString pgDepartment = createPostgresDatabase(cluster, u"zelbench_department"_s);
    if (pgPatients.isEmpty() || pgDepartment.isEmpty()) {
        std::fprintf(stderr, "bench_postgres: cannot create the databases on %s\n", qPrintable(cluster));
        return 1;
    }
    std::printf("preparing 100 000 patients and a department of 100 000 examinations on each database...\n");
    if (!fill(sqlitePatients, patientRows()) || !fill(pgPatients, patientRows())
        || !fill(sqliteDepartment, departmentRows()) || !fill(pgDepartment, departmentRows()))
        return 1;
    Figures sqlite;
    Figures postgres;
    if (!measure(sqlitePatients, sqliteDepartment, files, &sqlite) || !measure(pgPatients, pgDepartment, files, &postgres))
        return 1;
    std::printf("zelserver on PostgreSQL against SQLite, from this run:%58s\n", "");
    std::printf("  %-48s %10s %10s\n", "", "SQLite", "PostgreSQL");
    row("100 000-row PATLIST, request to last byte", sqlite.list, postgres.list, "ms");
    std::printf("    (reply bytes: SQLite %lld, PostgreSQL %lld)\n", qlonglong(sqlite.listBytes), qlonglong(postgres.listBytes));
    row("135-code walk, data unchanged", sqlite.walkUnchanged, postgres.walkUnchanged, "ms");
    row("135-code walk, a change before each walk", sqlite.walkChanged, postgres.walkChanged, "ms");
    return 0;
}
