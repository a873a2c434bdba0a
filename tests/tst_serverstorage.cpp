// The database file and the program: schema, demo seed, start and stop, user administration.

#include "support/serverfixture.h"

#include "commandcontext.h"
#include "commandregistry.h"
#include "commandrequest.h"
#include "database.h"
#include "databaselocation.h"
#include "demoseed.h"
#include "replywriter.h"
#include "serveroptions.h"
#include "sqlvaluelist.h"
#include "userstore.h"
#include "walcheckpointer.h"
#include "zelserver.h"

#include "link/replyhelpers.h"
#include "wire/wirecodec.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <utility>
#include <vector>

using namespace Qt::StringLiterals;

class TestServerStorage : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { ZEL_REQUIRE_TEST_DATABASE(); }
    void demoSeedIsPlausibleAndRepeatable();
    void newerSchemaIsRefused();
    void writeAheadLogIsCopiedBackBesideTheCommits();
    void executableListensAndEndsCleanlyOnSigterm();
    void executableAdministersUsers();
    void databaseLocationsAreRead_data();
    void databaseLocationsAreRead();
    void passwordOnTheCommandLineIsRefused();
};

void TestServerStorage::demoSeedIsPlausibleAndRepeatable()
{
    ServerFixture f;
    QVERIFY(f.start());
    QCOMPARE(f.scalar(u"SELECT COUNT(*) FROM tblPatienten"_s), DemoSeed::PatientCount);
    QCOMPARE(f.scalar(u"SELECT COUNT(*) FROM tblStudies"_s), DemoSeed::ExaminationCount);
    const qint64 procedureRows = f.scalar(u"SELECT COUNT(*) FROM tblStudyProcedures"_s);
    QVERIFY(procedureRows >= DemoSeed::ExaminationCount && procedureRows <= 3 * DemoSeed::ExaminationCount);
    QCOMPARE(f.scalar(u"SELECT COUNT(*) FROM tblStudies s WHERE NOT EXISTS"
                      u" (SELECT 1 FROM tblStudyProcedures p WHERE p.StudyNr = s.StudyNr)"_s),
             0);
    QVERIFY(f.scalar(u"SELECT COUNT(*) FROM tblUeberweiser WHERE Zel = 1"_s) >= 10);
    QVERIFY(f.scalar(u"SELECT COUNT(*) FROM tblDoctors"_s) >= 3);
    QVERIFY(f.scalar(u"SELECT COUNT(*) FROM tblICD9"_s) >= 20);
    QCOMPARE(f.scalar(u"SELECT COUNT(*) FROM tblModality"_s), 5);
    QVERIFY(f.scalar(u"SELECT COUNT(*) FROM tblBodyParts"_s) >= 10);
    QCOMPARE(f.scalar(u"SELECT COUNT(*) FROM tblUsers"_s), 4);
    // Enough free numbers that the new examination window does not warn.
    QVERIFY(f.scalar(u"SELECT COUNT(*) FROM tblXRay WHERE Status = 0"_s) >= 100);
    // No free number is one an examination already uses.
    QCOMPARE(f.scalar(u"SELECT COUNT(*) FROM tblXRay x JOIN tblStudies s ON s.StudyNr = x.XRayNumber"
                      u" WHERE x.Status = 0"_s),
             0);
    // Examinations of the last two years, in all seven departments.
    const QString twoYearsAgo = QDate::currentDate().addDays(-731).toString(Qt::ISODate);
    QCOMPARE(f.scalar(u"SELECT COUNT(*) FROM tblStudies WHERE StudyDate < '"_s + twoYearsAgo + u"'"_s), 0);
    QCOMPARE(f.scalar(u"SELECT COUNT(DISTINCT Department) FROM tblStudies"_s), 7);
    // Sex letter and race/sex position agree; folder numbers are unique and long enough.
    QCOMPARE(f.scalar(u"SELECT COUNT(*) FROM tblPatienten WHERE Rasse NOT BETWEEN 0 AND 5"
                      u" OR PATGeschlecht <> CASE Rasse % 2 WHEN 0 THEN 'M' ELSE 'F' END"_s),
             0);
    QCOMPARE(f.scalar(u"SELECT COUNT(DISTINCT PATID1) FROM tblPatienten WHERE LENGTH(PATID1) >= 8"_s),
             DemoSeed::PatientCount);
    QCOMPARE(DemoSeed::raceSexEntries().size(), 6);
    QCOMPARE(TestDatabase::integrity(f.server->database()), u"ok"_s);

    // Seeding again changes nothing in a filled database.
    f.server.reset();
    QVERIFY(f.start());
    QCOMPARE(f.scalar(u"SELECT COUNT(*) FROM tblPatienten"_s), DemoSeed::PatientCount);

    // The same department every time for the same day.
    const auto patientRows = [](Database &database) {
        QStringList rows;
        QSqlQuery query(database.connection());
        query.exec(u"SELECT PATID, PATID1, PATNachname, PATVorname, PATGebDatum, Rasse FROM tblPatienten ORDER BY PATID"_s);
        while (query.next())
            rows.append(query.value(1).toString() + query.value(2).toString() + query.value(3).toString()
                        + query.value(4).toString() + query.value(5).toString());
        return rows;
    };
    QTemporaryDir other;
    const TestDatabase first(other.filePath(u"a.db"_s));
    const TestDatabase second(other.filePath(u"b.db"_s));
    Database a;
    Database b;
    QVERIFY(a.open(first.location(), nullptr));
    QVERIFY(b.open(second.location(), nullptr));
    const QDate day(2008, 3, 5);
    QVERIFY(DemoSeed::fill(a, 1, nullptr, day));
    QVERIFY(DemoSeed::fill(b, 1, nullptr, day));
    QCOMPARE(patientRows(a), patientRows(b));
}

void TestServerStorage::writeAheadLogIsCopiedBackBesideTheCommits()
{
    if (TestDatabase::onPostgres())
        QSKIP("SQLite's log only");
    QTemporaryDir dir;
    const QString file = dir.filePath(u"log.db"_s);
    // What is left in the log after `commits` commits of a page each: (pages in it, pages copied back).
    const auto logAfter = [&file](int commits) {
        Database database;
        QString error;
        if (!database.open(file, &error))
            return std::pair(-1, -1);
        database.execute(u"CREATE TABLE IF NOT EXISTS t (v BLOB)"_s, &error);
        for (int i = 0; i < commits; ++i)
            database.runSmall(u"INSERT INTO t (v) VALUES (zeroblob(3000))"_s, {}, nullptr, &error);
        // Another connection only looks: a passive checkpoint that finds nothing to copy.
        QSqlQuery look(database.connection());
        look.exec(u"PRAGMA wal_checkpoint(PASSIVE)"_s);
        return look.next() ? std::pair(look.value(1).toInt(), look.value(2).toInt()) : std::pair(-2, -2);
    };

    // No checkpointer: the connection copies its log back at commit, as SQLite does by itself, so the
    // log never holds much more than a checkpoint's worth.
    const auto alone = logAfter(3 * WalCheckpointer::kPages);
    QVERIFY2(alone.first >= 0 && alone.first < 2 * WalCheckpointer::kPages, qPrintable(QString::number(alone.first)));

    // With one running, the commits leave it to its thread, which copies the log back meanwhile.
    WalCheckpointer checkpointer;
    QString error;
    QVERIFY2(checkpointer.start(file, &error), qPrintable(error));
    const auto beside = logAfter(3 * WalCheckpointer::kPages);
    QVERIFY(checkpointer.checkpointsRun() > 0);
    QVERIFY2(beside.first >= 0 && beside.first <= WalCheckpointer::kMostPages + WalCheckpointer::kPages / 2,
             qPrintable(QString::number(beside.first)));

    // A reader that holds the log where it is cannot keep it growing without end: past the most it
    // may hold, the committing connection copies it back itself once the reader has let go.
    {
        Database reader;
        QVERIFY2(reader.open(file, &error), qPrintable(error));
        QSqlQuery held(reader.connection());
        QVERIFY(held.exec(u"SELECT v FROM t"_s) && held.next()); // its snapshot stays until finished
        Database writer;
        QVERIFY2(writer.open(file, &error), qPrintable(error));
        for (int i = 0; i < WalCheckpointer::kMostPages + WalCheckpointer::kPages; ++i)
            QVERIFY(writer.runSmall(u"INSERT INTO t (v) VALUES (zeroblob(3000))"_s, {}, nullptr, &error));
        held.finish();
        for (int i = 0; i < 10; ++i)
            QVERIFY(writer.runSmall(u"INSERT INTO t (v) VALUES (zeroblob(3000))"_s, {}, nullptr, &error));
    }
    const auto after = logAfter(WalCheckpointer::kPages / 2);
    QVERIFY2(after.first >= 0 && after.first < 2 * WalCheckpointer::kPages, qPrintable(QString::number(after.first)));
    checkpointer.stop();
}

void TestServerStorage::newerSchemaIsRefused()
{
    QTemporaryDir dir;
    const TestDatabase future(dir.filePath(u"future.db"_s));
    const QString path = future.location();
    {
        Database database;
        QVERIFY(database.open(path, nullptr));
        QVERIFY(database.execute(database.dialect().writeVersion(99), nullptr));
    }
    Database database;
    QString error;
    QVERIFY(!database.open(path, &error));
    QVERIFY2(error.contains(u"99"_s), qPrintable(error));
    QVERIFY(!database.isOpen());
}

void TestServerStorage::executableListensAndEndsCleanlyOnSigterm()
{
    QTemporaryDir dir;
    const TestDatabase database(dir.filePath(u"zel.db"_s));
    QProcess process;
    process.start(QStringLiteral(ZELSERVER_EXECUTABLE),
                  database.serverArguments()
                      + QStringList{u"--port"_s, u"0"_s, u"--logon-port"_s, u"0"_s, u"--seed"_s, u"demo"_s,
                                    u"--iterations"_s, u"500"_s});
    QVERIFY(process.waitForStarted());
    QByteArray output;
    QTRY_VERIFY_WITH_TIMEOUT((output += process.readAllStandardOutput()).count('\n') >= 2, kServerWaitMs);
    const QList<QByteArray> lines = output.trimmed().split('\n');
    QCOMPARE(lines.size(), 2);
    QVERIFY(lines.at(0).startsWith("command port "));
    QVERIFY(lines.at(1).startsWith("logon port "));
    const quint16 commandPort = lines.at(0).mid(13).toUShort();
    const quint16 logonPort = lines.at(1).mid(11).toUShort();
    QVERIFY(commandPort > 0 && logonPort > 0 && commandPort != logonPort);

    // The program serves commands from here once a user has logged on here.
    ServerPeer logon(logonPort);
    QVERIFY(logon.waitConnected());
    logon.send(logonAttempt(u"admin"_s, u"zeladmin"_s));
    const QByteArray id = logon.nextAnswer();
    QVERIFY2(id.toInt() > 0, id.constData());
    ServerPeer command(commandPort);
    QVERIFY(command.waitConnected());
    QCOMPARE(command.exchange("CMDNewID|tblPatienten/CMD"), numberReply(DemoSeed::PatientCount + 1));

    process.terminate(); // SIGTERM, with clients still connected
    QVERIFY(process.waitForFinished(kServerWaitMs));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);
    QVERIFY(command.waitClosed());
}

void TestServerStorage::executableAdministersUsers()
{
    QTemporaryDir dir;
    const TestDatabase location(dir.filePath(u"zel.db"_s));
    const QString db = location.location();
    const auto run = [&db](const QStringList &arguments) {
        QProcess process;
        process.start(QStringLiteral(ZELSERVER_EXECUTABLE), QStringList{u"--db"_s, db, u"--iterations"_s, u"500"_s} + arguments);
        if (!process.waitForFinished(kServerWaitMs) || process.exitStatus() != QProcess::NormalExit)
            return -1;
        return process.exitCode();
    };
    QCOMPARE(run({u"--add-user"_s, u"bob"_s, u"--password"_s, u"pw-1"_s, u"--rights"_s, u"utilities"_s}), 0);
    QCOMPARE(run({u"--add-user"_s, u"bob"_s, u"--password"_s, u"again"_s}), 1);
    QCOMPARE(run({u"--add-user"_s, u"eve"_s, u"--rights"_s, u"everything"_s}), 2);
    QCOMPARE(run({u"--set-password"_s, u"bob"_s, u"pw-2"_s}), 0);
    QCOMPARE(run({u"--set-rights"_s, u"bob"_s, u"statistics,utilities"_s}), 0);
    QCOMPARE(run({u"--set-rights"_s, u"nobody"_s, u"none"_s}), 1);

    Database database;
    QVERIFY(database.open(db, nullptr));
    UserStore users(database, 1);
    UserRecord bob;
    QCOMPARE(users.find(u"bob"_s, &bob), UserStore::Lookup::Found);
    QVERIFY(users.verify(bob, u"pw-2"_s));
    QVERIFY(!users.verify(bob, u"pw-1"_s));
    QVERIFY(bob.rights.utilities && bob.rights.statistics);
    QCOMPARE(bob.digest.iterations, 500);
    UserRecord eve;
    QCOMPARE(users.find(u"eve"_s, &eve), UserStore::Lookup::Missing);
}

void TestServerStorage::databaseLocationsAreRead_data()
{
    QTest::addColumn<QString>("text");
    // kind|host|port (or ports)|name|user|options, or "error:" and a word of it
    QTest::addColumn<QString>("parts");
    QTest::newRow("file") << u"/srv/zel/department.sqlite"_s << u"SQLite|||||"_s;
    QTest::newRow("server and port") << u"postgresql://zel@db.ward.local:5433/department"_s
                                     << u"PostgreSQL|db.ward.local|5433|department|zel|"_s;
    QTest::newRow("default port, short scheme") << u"postgres://zel@10.0.0.5/zel"_s << u"PostgreSQL|10.0.0.5|-1|zel|zel|"_s;
    QTest::newRow("socket folder") << u"postgresql://zel@%2Fvar%2Frun%2Fpostgresql/zel"_s
                                   << u"PostgreSQL|/var/run/postgresql|-1|zel|zel|"_s;
    QTest::newRow("IPv6 address") << u"postgresql://zel@[::1]:5432/zel"_s << u"PostgreSQL|::1|5432|zel|zel|"_s;
    QTest::newRow("libpq parameters") << u"postgresql://zel@db/zel?sslmode=require&connect_timeout=5"_s
                                      << u"PostgreSQL|db|-1|zel|zel|sslmode='require';connect_timeout='5'"_s;
    QTest::newRow("primary and standby") << u"postgresql://zel@db1:5432,db2:5433/zel?target_session_attrs=read-write"_s
                                         << u"PostgreSQL|db1,db2|5432,5433|zel|zel|target_session_attrs='read-write'"_s;
    QTest::newRow("hosts on the default port but one") << u"postgresql://zel@db1,[::1]:6000,%2Frun%2Fpg/zel"_s
                                                       << u"PostgreSQL|db1,::1,/run/pg|,6000,|zel|zel|"_s;
    QTest::newRow("hosts on the default port") << u"postgresql://zel@db1,db2/zel"_s << u"PostgreSQL|db1,db2|-1|zel|zel|"_s;
    QTest::newRow("empty entry in the hosts") << u"postgresql://zel@db1,,db2/zel"_s << u"error:empty entry"_s;
    QTest::newRow("bad port of a second host") << u"postgresql://zel@db1:5432,db2:0/zel"_s << u"error:port"_s;
    QTest::newRow("password in the user part") << u"postgresql://zel:secret@db/zel"_s << u"error:ZEL_PG_PASSWORD"_s;
    QTest::newRow("password as a parameter") << u"postgresql://zel@db/zel?password=secret"_s << u"error:ZEL_PG_PASSWORD"_s;
    QTest::newRow("no database") << u"postgresql://zel@db:5432"_s << u"error:names no database"_s;
    QTest::newRow("port not a number") << u"postgresql://zel@db:54x/zel"_s << u"error:port"_s;
    QTest::newRow("host given twice") << u"postgresql://zel@db/zel?host=other"_s << u"error:URL itself"_s;
    QTest::newRow("parameter that is no keyword") << u"postgresql://zel@db/zel?a%20b=1"_s << u"error:libpq keyword"_s;
}

void TestServerStorage::databaseLocationsAreRead()
{
    QFETCH(QString, text);
    QFETCH(QString, parts);
    QString error;
    const std::optional<DatabaseLocation> location = DatabaseLocation::parse(text, &error);
    if (parts.startsWith(u"error:"_s)) {
        QVERIFY(!location);
        QVERIFY2(error.contains(parts.mid(6)), qPrintable(error));
        QVERIFY2(!error.contains(u"secret"_s), qPrintable(error));
        return;
    }
    QVERIFY2(location, qPrintable(error));
    const QString kind = location->kind == DatabaseLocation::Kind::SQLite ? u"SQLite"_s : u"PostgreSQL"_s;
    const QString seen = location->kind == DatabaseLocation::Kind::SQLite
                             ? kind + u"|||||"_s
                             : QStringList{kind, location->host,
                                           location->portList.isEmpty() ? QString::number(location->port)
                                                                        : location->portList,
                                           location->databaseName, location->user, location->connectOptions}
                                   .join(u'|');
    QCOMPARE(seen, parts);
    if (location->kind == DatabaseLocation::Kind::SQLite)
        QCOMPARE(location->file, text);
}

// A password on the command line is seen by every user of the machine: zelserver refuses it, says
// where a password goes, and does not repeat it.
void TestServerStorage::passwordOnTheCommandLineIsRefused()
{
    QProcess process;
    process.start(QStringLiteral(ZELSERVER_EXECUTABLE), {u"--db"_s, u"postgresql://zel:s3cret@127.0.0.1:1/zel"_s,
                                                         u"--port"_s, u"0"_s, u"--logon-port"_s, u"0"_s});
    QVERIFY(process.waitForFinished(kServerWaitMs));
    QCOMPARE(process.exitCode(), 2);
    const QByteArray said = process.readAllStandardError() + process.readAllStandardOutput();
    QVERIFY2(said.contains("ZEL_PG_PASSWORD"), said.constData());
    QVERIFY2(!said.contains("s3cret"), said.constData());
}

QTEST_GUILESS_MAIN(TestServerStorage)
#include "tst_serverstorage.moc"
