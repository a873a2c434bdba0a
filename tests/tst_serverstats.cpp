// The statistics codes of zelserver: what each code counts, over a small department whose every
// count is known, its errors, that a walk's cached summary never outlives a change of the data, and
// that the counts the database keeps for them follow every write: after a random run of inserts,
// updates and deletes they equal a count from the tables, and so do the replies.

#include "database.h"
#include "schema.h"
#include "statcounts.h"

#include "support/serverfixture.h"

#include <QProcess>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QVariant>

using namespace Qt::StringLiterals;

namespace {

// One connection that asks one code after another, as a walk does.
struct Walker : ServerPeer
{
    using ServerPeer::ServerPeer;

    // The number a code answers; -1 for anything else.
    qint64 count(const QByteArray &code, const QByteArray &arguments = "20080301|20080331|0")
    {
        return replyNumber(exchange("CMDStat" + code + '|' + arguments + "/CMD"));
    }
};

// A department for random writes: race/sex positions in every race group and one in none, procedure
// codes in the special categories and outside them.
const QStringList kRandomDepartment = {
    u"INSERT INTO tblRaceGroups (Rasse, Entry) VALUES (0, 'White Male'), (1, 'White Female'),"
    u" (2, 'Coloured Male'), (3, 'Coloured Female'), (4, 'Black Male'), (5, 'Black Female'), (6, 'Other')"_s,
    u"INSERT INTO tblICD9 (ICD9ID, ICD9Code, ICD9Description, SpInvHead, SpInv) VALUES"
    u" (1, '87.77', 'Cystogram', 2, 1), (2, '87.44', 'Chest X-ray PA', NULL, NULL),"
    u" (3, '88.78', 'Ultrasound OB', 4, 2), (4, '87.73', 'Intravenous pyelogram', 2, 1),"
    u" (5, '99.99', 'Out of range', 7, 1), (6, '88.01', 'Abdomen CT', 4, 2)"_s,
};

// StudyDate values: days of two months and their neighbours, with and without a time of day, and
// forms no client sends but a tool might store (no day, a day out of range, a one-digit day or month).
const char *const kDates[] = {"2008-02-28", "2008-02-29", "2008-03-01", "2008-03-01 00:00", "2008-03-15",
                              "2008-03-31 23:59", "2008-04-01", "2008-04-30", "2008-12-31", "2009-01-01",
                              "2008-03", "2008-03-00", "2008-03-5", "2008-3-05", "2008-02-30", "2008-03-32"};

// The statistics of a period counted straight from the tables: every examination or procedure row
// of the period that meets a condition.
QString examCount(const QString &from, const QString &to, const QString &condition)
{
    return u"SELECT COUNT(*) FROM tblStudies s LEFT JOIN tblPatienten p ON p.PATID = s.PATID WHERE s.StudyDate >= '"_s
           + from + u"' AND s.StudyDate < '"_s + to + u"' AND "_s + condition;
}

QString procedureCount(const QString &from, const QString &to, const QString &condition)
{
    return u"SELECT COUNT(*) FROM tblStudyProcedures sp JOIN tblStudies s ON s.StudyID = sp.StudyID"
           u" LEFT JOIN tblPatienten p ON p.PATID = s.PATID LEFT JOIN tblICD9 i ON i.ICD9ID = sp.ICD9ID"
           u" WHERE s.StudyDate >= '"_s + from + u"' AND s.StudyDate < '"_s + to + u"' AND "_s + condition;
}

QString race(const char *group)
{
    return u"p.Rasse IN (SELECT Rasse FROM tblRaceGroups WHERE Entry LIKE '"_s + QLatin1StringView(group) + u" %')"_s;
}

} // namespace

class TestServerStats : public QObject
{
    Q_OBJECT

private slots:
    // A department of six examinations whose every count is known: four in March 2008 (one on each
    // race group and one without), one in February and one in April.
    void initTestCase()
    {
        ZEL_REQUIRE_TEST_DATABASE();
        m_fixture = std::make_unique<ServerFixture>(QStringList{
            u"INSERT INTO tblRaceGroups (Rasse, Entry) VALUES (0, 'White Male'), (1, 'White Female'),"
            u" (2, 'Coloured Male'), (3, 'Coloured Female'), (4, 'Black Male'), (5, 'Black Female')"_s,
            u"INSERT INTO tblPatienten (PATID, PATID1, PATNachname, Rasse) VALUES (1, '1001', 'White', 0),"
            u" (2, '1002', 'Coloured', 3), (3, '1003', 'Black', 5), (4, '1004', 'Unknown', NULL),"
            u" (5, '1005', 'Elsewhere', 9)"_s,
            u"INSERT INTO tblICD9 (ICD9ID, ICD9Code, ICD9Description, SpInvHead, SpInv) VALUES"
            u" (1, '87.77', 'Cystogram', 2, 1), (2, '87.44', 'Chest X-ray PA', NULL, NULL),"
            u" (3, '88.78', 'Ultrasound|OB', 4, 2), (4, '87.73', 'Intravenous pyelogram', 2, 1),"
            u" (5, '99.99', 'Out of range', 7, 1)"_s,
            // StudyID, patient, date, department, office hours, hospital/private, in/out/staff
            u"INSERT INTO tblStudies (StudyID, StudyNr, PATID, StudyDate, Department, OfficeHours, HospitalPrivate,"
            u" InOutPatient) VALUES"
            u" (1, 501, 1, '2008-03-01', 0, 0, 0, 0),"
            u" (2, 502, 2, '2008-03-31 10:00', 0, 1, 1, 1),"
            u" (3, 503, 3, '2008-03-15', 6, 0, 0, 2),"
            u" (4, 504, 4, '2008-03-10', 0, 0, 1, 0),"
            u" (5, 505, 5, '2008-02-29', 0, 0, 0, 0),"
            u" (6, 506, 1, '2008-04-01', 0, 0, 0, 1)"_s,
            u"INSERT INTO tblStudyProcedures (StudyNr, ICD9ID, StudyID) VALUES (501, 1, 1), (501, 2, 1),"
            u" (502, 1, 2), (503, 3, 3), (505, 1, 5), (501, 5, 1)"_s,
        });
        QVERIFY(m_fixture->start());
    }

    void codesCountTheirCells_data()
    {
        QTest::addColumn<QByteArray>("code");
        QTest::addColumn<QByteArray>("arguments");
        QTest::addColumn<qint64>("expected");
        const QByteArray march = "20080301|20080331|0";
        const QByteArray marchAfter = "20080301|20080331|1";
        const QByteArray year = "20080101|20081231|0";
        // 24 hours, table 1: Xray White H, Coloured P, Total H and P; the Total row; Lodox Black H.
        QTest::newRow("Xray White H") << "001"_ba << march << qint64(1);
        QTest::newRow("Xray Coloured P") << "004"_ba << march << qint64(1);
        QTest::newRow("Xray Black H") << "005"_ba << march << qint64(0);
        QTest::newRow("Xray Total H") << "007"_ba << march << qint64(1);
        QTest::newRow("Xray Total P, with a patient of no race") << "008"_ba << march << qint64(2);
        QTest::newRow("Total row Black H") << "0053"_ba << march << qint64(1);
        QTest::newRow("Total row Total H") << "0055"_ba << march << qint64(2);
        QTest::newRow("Total row Total P") << "0056"_ba << march << qint64(2);
        QTest::newRow("Lodox Black H") << "00418"_ba << march << qint64(1);
        // Table 2: in, out, staff.
        QTest::newRow("Xray In H") << "0057"_ba << march << qint64(1);
        QTest::newRow("Xray In P") << "0058"_ba << march << qint64(1);
        QTest::newRow("Xray Out P") << "0060"_ba << march << qint64(1);
        QTest::newRow("Xray Total P") << "0064"_ba << march << qint64(2);
        QTest::newRow("Lodox Staff H") << "00426"_ba << march << qint64(1);
        QTest::newRow("Total row In P") << "00106"_ba << march << qint64(1);
        // Table 3: procedure rows.
        QTest::newRow("Xray procedures") << "00225"_ba << march << qint64(4);
        QTest::newRow("Lodox procedures") << "00430"_ba << march << qint64(1);
        // The flag is stale outside the shift codes and ignored there.
        QTest::newRow("24 hours with flag 1") << "001"_ba << marchAfter << qint64(1);
        // Day time and after hours.
        QTest::newRow("day Xray White H") << "00113"_ba << march << qint64(1);
        QTest::newRow("after Xray White H") << "00113"_ba << marchAfter << qint64(0);
        QTest::newRow("day Xray Coloured P") << "00116"_ba << march << qint64(0);
        QTest::newRow("after Xray Coloured P") << "00116"_ba << marchAfter << qint64(1);
        QTest::newRow("day Xray procedures") << "00231"_ba << march << qint64(3);
        QTest::newRow("after Xray procedures") << "00231"_ba << marchAfter << qint64(1);
        QTest::newRow("day Lodox Black H") << "00435"_ba << march << qint64(1);
        QTest::newRow("day Lodox Staff H") << "00443"_ba << march << qint64(1);
        QTest::newRow("after Lodox procedures") << "00447"_ba << marchAfter << qint64(0);
        QTest::newRow("day Lodox procedures") << "00447"_ba << march << qint64(1);
        // Annual: race columns Pvt before Hosp, admission columns, patients and examinations.
        QTest::newRow("March White Hosp") << "00250"_ba << year << qint64(1);
        QTest::newRow("March White Pvt") << "00249"_ba << year << qint64(0);
        QTest::newRow("March Coloured Pvt") << "00251"_ba << year << qint64(1);
        QTest::newRow("March Black Hosp") << "00254"_ba << year << qint64(1);
        QTest::newRow("February Inpats Hosp") << "00315"_ba << year << qint64(1);
        QTest::newRow("March Inpats Pvt") << "00319"_ba << year << qint64(1);
        QTest::newRow("March Outpats Pvt") << "00321"_ba << year << qint64(1);
        QTest::newRow("March Staff") << "00323"_ba << year << qint64(1);
        QTest::newRow("April Outpats Hosp") << "00327"_ba << year << qint64(1);
        QTest::newRow("February patients") << "00371"_ba << year << qint64(1);
        QTest::newRow("March patients") << "00373"_ba << year << qint64(4);
        QTest::newRow("March examinations") << "00374"_ba << year << qint64(5);
        QTest::newRow("April examinations") << "00376"_ba << year << qint64(0);
        QTest::newRow("December examinations") << "00392"_ba << year << qint64(0);
        // Special categories: report 1 heading 2, report 2 heading 4; a heading out of range is in none.
        QTest::newRow("Genito-Urinary Tract") << "00395"_ba << march << qint64(2);
        QTest::newRow("Biliary System") << "00394"_ba << march << qint64(0);
        QTest::newRow("Other (heading 5)") << "00398"_ba << march << qint64(0);
        QTest::newRow("Ultrasound") << "00403"_ba << march << qint64(1);
        // Single procedure: the code as given, trimmed; unknown and empty codes count nothing.
        QTest::newRow("single procedure") << "00393"_ba << "20080301|20080331|87.77"_ba << qint64(2);
        QTest::newRow("single procedure with blanks") << "00393"_ba << "20080301|20080331| 87.77 "_ba << qint64(2);
        QTest::newRow("single unknown procedure") << "00393"_ba << "20080301|20080331|00.00"_ba << qint64(0);
        QTest::newRow("single empty procedure") << "00393"_ba << "20080301|20080331|"_ba << qint64(0);
        // Open and reversed periods.
        QTest::newRow("no start") << "007"_ba << "|20080331|0"_ba << qint64(2);
        QTest::newRow("no end") << "007"_ba << "20080301||0"_ba << qint64(2);
        QTest::newRow("end before start") << "007"_ba << "20080331|20080301|0"_ba << qint64(0);
    }

    void codesCountTheirCells()
    {
        QFETCH(QByteArray, code);
        QFETCH(QByteArray, arguments);
        QFETCH(qint64, expected);
        Walker walker(f().port());
        QVERIFY(walker.waitConnected());
        QCOMPARE(walker.count(code, arguments), expected);
    }

    // Both spellings of the keyword reach the codes.
    void keywordIsReadInEitherCase()
    {
        Walker walker(f().port());
        QVERIFY(walker.waitConnected());
        QCOMPARE(walker.exchange("CMDSTAT00395|20080301|20080331|0/CMD"), "CMDDATA\r\n2\r\n/CMDDATA\r\n"_ba);
        QCOMPARE(walker.exchange("CMDStat00395|20080301|20080331|0/CMD"), "CMDDATA\r\n2\r\n/CMDDATA\r\n"_ba);
    }

    // A detail list: a record per procedure with its count, by description, its "|" made a blank;
    // an empty one is a records block without records, never a bare number.
    void detailListsNameTheirProcedures()
    {
        Walker walker(f().port());
        QVERIFY(walker.waitConnected());
        QCOMPARE(walker.exchange("CMDStat00405|20080301|20080331|0/CMD"), "CMDDATA\r\nCystogram|2\r\n/CMDDATA\r\n"_ba);
        QCOMPARE(walker.exchange("CMDStat00413|20080301|20080331|0/CMD"), "CMDDATA\r\nUltrasound OB|1\r\n/CMDDATA\r\n"_ba);
        QCOMPARE(walker.exchange("CMDStat00404|20080301|20080331|0/CMD"), "CMDDATA\r\n/CMDDATA\r\n"_ba);
        // Over the whole year the other procedure of the category joins, in description order.
        QVERIFY(f().execute(u"INSERT INTO tblStudyProcedures (StudyNr, ICD9ID, StudyID) VALUES (504, 4, 4)"_s));
        QCOMPARE(walker.exchange("CMDStat00405|20080101|20081231|0/CMD"),
                 "CMDDATA\r\nCystogram|3\r\nIntravenous pyelogram|1\r\n/CMDDATA\r\n"_ba);
        QCOMPARE(walker.count("00395", "20080101|20081231|0"), 4);
        QVERIFY(f().execute(u"DELETE FROM tblStudyProcedures WHERE ICD9ID = 4"_s));
    }

    void badRequestsGetErrorReplies_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::newRow("unknown code") << "CMDStat00500|20080301|20080331|0/CMD"_ba;
        QTest::newRow("code 0") << "CMDStat000|20080301|20080331|0/CMD"_ba;
        QTest::newRow("no code") << "CMDStat|20080301|20080331|0/CMD"_ba;
        QTest::newRow("no such day") << "CMDStat001|20080231|20080331|0/CMD"_ba;
        QTest::newRow("not a date") << "CMDStat001|March|20080331|0/CMD"_ba;
        QTest::newRow("shift flag 2") << "CMDStat00113|20080301|20080331|2/CMD"_ba;
        QTest::newRow("no shift flag") << "CMDStat00113|20080301|20080331/CMD"_ba;
    }

    void badRequestsGetErrorReplies()
    {
        QFETCH(QByteArray, request);
        Walker walker(f().port());
        QVERIFY(walker.waitConnected());
        QVERIFY(walker.exchange(request).startsWith("ERROR|"));
        // The connection goes on serving the walk.
        QCOMPARE(walker.count("001"), 1);
    }

    // A walk's codes share one summary of the period, but a change of the data between two codes,
    // on the server's own connection or another, is counted at once.
    void changedDataIsCountedAtOnce()
    {
        Walker walker(f().port());
        QVERIFY(walker.waitConnected());
        QCOMPARE(walker.count("001"), 1);
        QVERIFY(f().execute(u"INSERT INTO tblStudies (StudyID, StudyNr, PATID, StudyDate, Department) VALUES (20, 520, 1, '2008-03-05', 0)"_s));
        QCOMPARE(walker.count("001"), 2);
        {
            Database other;
            QVERIFY(other.open(f().database.location(), nullptr, Database::Setup::Attach));
            QVERIFY(other.execute(u"UPDATE tblStudies SET HospitalPrivate = 1 WHERE StudyID = 20"_s, nullptr));
        }
        QCOMPARE(walker.count("001"), 1);
        QCOMPARE(walker.count("002"), 1);
        QVERIFY(f().execute(u"DELETE FROM tblStudies WHERE StudyID = 20"_s));
        QCOMPARE(walker.count("002"), 0);
    }

    // The race columns follow the server's mirror of the race/sex list.
    void raceColumnsFollowTheMirror()
    {
        Walker walker(f().port());
        QVERIFY(walker.waitConnected());
        QCOMPARE(walker.count("001"), 1);
        QVERIFY(f().execute(u"UPDATE tblRaceGroups SET Entry = 'Black Male' WHERE Rasse = 0"_s));
        QCOMPARE(walker.count("001"), 0);
        QCOMPARE(walker.count("005"), 1);
        // A line whose first word is no race group leaves its patients in the totals only.
        QVERIFY(f().execute(u"UPDATE tblRaceGroups SET Entry = 'Other' WHERE Rasse = 0"_s));
        QCOMPARE(walker.count("005"), 0);
        QCOMPARE(walker.count("007"), 1);
        QVERIFY(f().execute(u"UPDATE tblRaceGroups SET Entry = 'White Male' WHERE Rasse = 0"_s));
        QCOMPARE(walker.count("001"), 1);
    }

    // A seeded random run of writes through the test's own connection, as a tool or a second server
    // would make them; after every part of it the counts the database keeps equal a count from the
    // tables, and the replies of a table of codes equal a plain count over several periods.
    void keptCountsFollowRandomWrites()
    {
        ServerFixture fixture(kRandomDepartment);
        QVERIFY(fixture.start());
        Walker walker(fixture.port());
        QVERIFY(walker.waitConnected());
        QRandomGenerator random(20080301);
        int nextStudy = 1;
        int nextPatient = 1;
        const auto pick = [&random](int below) { return below > 0 ? int(random.bounded(below)) : 0; };
        const auto someStudy = [&] { return QString::number(1 + pick(nextStudy)); };
        const auto somePatient = [&]() -> QString {
            return pick(8) == 0 ? u"NULL"_s : QString::number(1 + pick(nextPatient - 1 > 0 ? nextPatient - 1 : 1));
        };
        const auto someRace = [&]() -> QString { return pick(5) == 0 ? u"NULL"_s : QString::number(pick(8)); };
        const auto someDate = [&]() -> QString {
            return pick(20) == 0 ? u"NULL"_s
                                 : u'\'' + QLatin1StringView(kDates[pick(int(std::size(kDates)))]) + u'\'';
        };
        const auto noProcedures = [](const QString &study) -> QString {
            return u" AND NOT EXISTS (SELECT 1 FROM tblStudyProcedures WHERE StudyID = "_s + study + u')';
        };
        for (int i = 0; i < 12; ++i) {
            QVERIFY(fixture.execute(u"INSERT INTO tblPatienten (PATID, PATID1, PATNachname, Rasse) VALUES ("_s
                                    + QString::number(nextPatient) + u", 'F"_s + QString::number(nextPatient)
                                    + u"', 'Patient', "_s + someRace() + u')'));
            ++nextPatient;
        }
        for (int part = 0; part < 6; ++part) {
            for (int step = 0; step < 60; ++step) {
                QString sql;
                const QString study = someStudy();
                const QString withoutProcedures = noProcedures(study);
                switch (pick(14)) {
                case 0:
                case 1:
                case 2:
                    sql = u"INSERT INTO tblStudies (StudyID, StudyNr, PATID, StudyDate, Department, OfficeHours,"
                          u" HospitalPrivate, InOutPatient) VALUES ("_s
                          + QString::number(nextStudy) + u", "_s + QString::number(500 + nextStudy) + u", "_s
                          + somePatient() + u", "_s + someDate() + u", "_s + QString::number(pick(7)) + u", "_s
                          + QString::number(pick(2)) + u", "_s + QString::number(pick(2)) + u", "_s
                          + QString::number(pick(3)) + u')';
                    ++nextStudy;
                    break;
                case 3: // to another day, month or year, or out of every period
                    sql = u"UPDATE tblStudies SET StudyDate = "_s + someDate() + u" WHERE StudyID = "_s + study;
                    break;
                case 4: // the fields the codes group by, several examinations in one statement
                    sql = u"UPDATE tblStudies SET Department = "_s + QString::number(pick(7)) + u", OfficeHours = "_s
                          + QString::number(pick(2)) + u", HospitalPrivate = "_s + QString::number(pick(2))
                          + u", InOutPatient = "_s + QString::number(pick(3)) + u" WHERE StudyID BETWEEN "_s + study
                          + u" AND "_s + study + u" + 2"_s;
                    break;
                case 5: // to another patient
                    sql = u"UPDATE tblStudies SET PATID = "_s + somePatient() + u" WHERE StudyID = "_s + study;
                    break;
                case 6: // a new StudyID (the procedure rows would lose their examination)
                    sql = u"UPDATE tblStudies SET StudyID = "_s + QString::number(nextStudy++) + u" WHERE StudyID = "_s
                          + study + withoutProcedures;
                    break;
                case 7:
                    sql = u"DELETE FROM tblStudies WHERE StudyID = "_s + study + withoutProcedures;
                    break;
                case 8:
                case 9:
                    sql = u"INSERT INTO tblStudyProcedures (StudyNr, ICD9ID, StudyID) SELECT 0, "_s
                          + QString::number(1 + pick(6)) + u", (SELECT StudyID FROM tblStudies WHERE StudyID = "_s
                          + study + u") WHERE 1 = 1"_s;
                    break;
                case 10:
                    sql = u"UPDATE tblStudyProcedures SET StudyID = (SELECT StudyID FROM tblStudies WHERE StudyID = "_s
                          + study + u") WHERE ProcID = (SELECT MIN(ProcID) FROM tblStudyProcedures WHERE ProcID >= "_s
                          + QString::number(pick(3 * nextStudy)) + u')';
                    break;
                case 11:
                    sql = u"UPDATE tblStudyProcedures SET ICD9ID = "_s + QString::number(1 + pick(6))
                          + u" WHERE StudyID = "_s + study;
                    break;
                case 12:
                    sql = u"DELETE FROM tblStudyProcedures WHERE ProcID = (SELECT MAX(ProcID) FROM tblStudyProcedures"
                          u" WHERE ProcID <= "_s + QString::number(pick(3 * nextStudy)) + u')';
                    break;
                default: // a patient's race/sex position, which moves every examination of theirs
                    sql = u"UPDATE tblPatienten SET Rasse = "_s + someRace() + u" WHERE PATID = "_s
                          + QString::number(1 + pick(nextPatient - 1));
                    break;
                }
                QVERIFY(fixture.execute(sql));
            }
            // A patient without examinations comes and goes.
            QVERIFY(fixture.execute(u"INSERT INTO tblPatienten (PATID, PATID1, PATNachname, Rasse) VALUES (900, 'F900',"
                                    u" 'Passing', 1)"_s));
            QVERIFY(fixture.execute(u"DELETE FROM tblPatienten WHERE PATID = 900"_s));
            compareKeptCounts(fixture, part);
            compareReplies(fixture, walker, part);
            if (QTest::currentTestFailed())
                return;
        }
        // Counts gone wrong (a table restored by hand, say): the site's command, run beside the
        // running server, counts them anew.
        QVERIFY(fixture.execute(u"UPDATE tblStatMonths SET Examinations = Examinations + 5"_s));
        QVERIFY(fixture.execute(u"DELETE FROM tblStatProcedureDays"_s));
        QVERIFY(fixture.execute(u"UPDATE tblRaceGroups SET Entry = Entry"_s)); // so the server reads them
        const QString marchPatients = examCount(u"2008-01-01"_s, u"2009-01-01"_s, u"SUBSTR(s.StudyDate, 6, 2) = '03'"_s);
        QVERIFY(walker.count("373", "20080101|20081231|0") != fixture.scalar(marchPatients));
        QProcess rebuild;
        rebuild.start(QStringLiteral(ZELSERVER_EXECUTABLE),
                      QStringList{u"--db"_s, fixture.database.location(), u"--rebuild-statistics"_s});
        QVERIFY(rebuild.waitForFinished(kServerWaitMs));
        QCOMPARE(rebuild.exitCode(), 0);
        compareKeptCounts(fixture, -1);
        compareReplies(fixture, walker, -1);
    }

    // A database of the version before the kept counts gets them filled from its tables when it is
    // first opened.
    void olderDatabaseGetsItsCountsFilled()
    {
        QTemporaryDir dir;
        const TestDatabase location(dir.filePath(u"old.db"_s));
        {
            Database old;
            QString error;
            QVERIFY2(old.open(location.location(), &error), qPrintable(error));
            for (const QString &statement : StatCounts::removalStatements(old.dialect().isPostgres()))
                QVERIFY2(old.execute(statement, &error), qPrintable(error));
            QVERIFY(old.execute(old.dialect().writeVersion(4), nullptr));
            for (const QString &statement : kRandomDepartment)
                QVERIFY(old.execute(statement, nullptr));
            QVERIFY(old.execute(u"INSERT INTO tblPatienten (PATID, PATID1, PATNachname, Rasse) VALUES (1, 'F1', 'P', 2)"_s, nullptr));
            QVERIFY(old.execute(u"INSERT INTO tblStudies (StudyID, StudyNr, PATID, StudyDate, Department) VALUES"
                                u" (1, 501, 1, '2008-03-01', 0), (2, 502, 1, '2008-03-31 10:00', 3), (3, 503, NULL, '2008-04-02', 6),"
                                u" (4, 504, 1, NULL, 0), (5, 505, NULL, '2008-3-5', 1)"_s, nullptr));
            QVERIFY(old.execute(u"INSERT INTO tblStudyProcedures (StudyNr, ICD9ID, StudyID) VALUES (501, 1, 1), (501, 3, 1),"
                                u" (502, 1, 2), (504, 2, 4), (505, 6, 5)"_s, nullptr));
        }
        Database upgraded;
        QString error;
        QVERIFY2(upgraded.open(location.location(), &error), qPrintable(error));
        QCOMPARE(upgraded.schemaVersion(), Schema::currentVersion());
        QSqlQuery query(upgraded.connection());
        const auto rows = [&query](const QString &sql) {
            QStringList result;
            if (!query.exec(sql))
                return QStringList{query.lastError().text()};
            while (query.next())
                result.append(query.value(0).toString() + u' ' + query.value(1).toString() + u' ' + query.value(2).toString());
            return result;
        };
        QCOMPARE(rows(u"SELECT Day, Examinations, Procedures FROM tblStatDays ORDER BY Day"_s),
                 (QStringList{u"2008-03-01 1 2"_s, u"2008-03-31 1 1"_s, u"2008-04-02 1 0"_s, u"2008-3-5 1 1"_s}));
        QCOMPARE(rows(u"SELECT Month, Examinations, Procedures FROM tblStatMonths ORDER BY Month, Department"_s),
                 (QStringList{u"2008-03 1 2"_s, u"2008-03 1 1"_s, u"2008-04 1 0"_s}));
        QCOMPARE(rows(u"SELECT Day, ICD9ID, Procedures FROM tblStatProcedureDays ORDER BY Day, ICD9ID"_s),
                 (QStringList{u"2008-03-01 1 1"_s, u"2008-03-01 3 1"_s, u"2008-03-31 1 1"_s, u"2008-3-5 6 1"_s}));
    }

private:
    // Rows of one query that the other lacks, both ways.
    static qint64 difference(const ServerFixture &fixture, const QString &kept, const QString &counted)
    {
        return fixture.scalar(u"SELECT COUNT(*) FROM ("_s + kept + u" EXCEPT "_s + counted + u") a"_s)
               + fixture.scalar(u"SELECT COUNT(*) FROM ("_s + counted + u" EXCEPT "_s + kept + u") b"_s);
    }

    static void compareKeptCounts(const ServerFixture &fixture, int part)
    {
        const auto same = [&fixture, part](const char *what, const QString &kept, const QString &counted) {
            const qint64 rows = difference(fixture, kept, counted);
            if (rows != 0)
                qWarning("part %d: %lld rows of %s differ from the tables' count", part, rows, what);
            return rows == 0;
        };
        const QString perExam = u"(SELECT COUNT(*) FROM tblStudyProcedures sp WHERE sp.StudyID = s.StudyID)"_s;
        QVERIFY(same("tblStatDays",
                     u"SELECT Day, Department, OfficeHours, HospitalPrivate, InOutPatient, RaceKnown, Rasse,"
                     u" Examinations, Procedures FROM tblStatDays WHERE Examinations <> 0 OR Procedures <> 0"_s,
                     u"SELECT SUBSTR(s.StudyDate, 1, 10), s.Department, s.OfficeHours, s.HospitalPrivate,"
                     u" s.InOutPatient, CASE WHEN p.Rasse IS NULL THEN 0 ELSE 1 END, COALESCE(p.Rasse, 0),"
                     u" COUNT(*), CAST(SUM("_s + perExam + u") AS BIGINT) FROM tblStudies s"
                     u" LEFT JOIN tblPatienten p ON p.PATID = s.PATID WHERE s.StudyDate IS NOT NULL"
                     u" GROUP BY 1, 2, 3, 4, 5, 6, 7"_s));
        QVERIFY(same("tblStatProcedureDays",
                     u"SELECT Day, ICD9ID, Procedures FROM tblStatProcedureDays WHERE Procedures <> 0"_s,
                     u"SELECT SUBSTR(s.StudyDate, 1, 10), sp.ICD9ID, COUNT(*) FROM tblStudyProcedures sp"
                     u" JOIN tblStudies s ON s.StudyID = sp.StudyID WHERE s.StudyDate IS NOT NULL"
                     u" GROUP BY 1, 2"_s));
        // A month's row is the sum of its days that are not odd.
        QVERIFY(same("tblStatMonths",
                     u"SELECT Month, Department, OfficeHours, HospitalPrivate, InOutPatient, RaceKnown, Rasse,"
                     u" Examinations, Procedures FROM tblStatMonths WHERE Examinations <> 0 OR Procedures <> 0"_s,
                     u"SELECT SUBSTR(Day, 1, 7), Department, OfficeHours, HospitalPrivate, InOutPatient, RaceKnown,"
                     u" Rasse, CAST(SUM(Examinations) AS BIGINT), CAST(SUM(Procedures) AS BIGINT) FROM tblStatDays"
                     u" WHERE Odd = 0 GROUP BY 1, 2, 3, 4, 5, 6, 7"
                     u" HAVING SUM(Examinations) <> 0 OR SUM(Procedures) <> 0"_s));
        QVERIFY(same("tblStatProcedureMonths",
                     u"SELECT Month, ICD9ID, Procedures FROM tblStatProcedureMonths WHERE Procedures <> 0"_s,
                     u"SELECT SUBSTR(Day, 1, 7), ICD9ID, CAST(SUM(Procedures) AS BIGINT) FROM tblStatProcedureDays"
                     u" WHERE Odd = 0 GROUP BY 1, 2 HAVING SUM(Procedures) <> 0"_s));
        // The odd days are those no month row can hold.
        QCOMPARE(fixture.scalar(u"SELECT COUNT(*) FROM tblStatDays WHERE Odd = 0 AND Day NOT LIKE '____-__-__'"_s), qint64(0));
        QCOMPARE(fixture.scalar(u"SELECT COUNT(*) FROM tblStatDays WHERE Odd = 1 AND Day IN ('2008-03-01', '2008-02-30')"_s),
                 qint64(0));
    }

    static void compareReplies(const ServerFixture &fixture, Walker &walker, int part)
    {
        struct Code
        {
            const char *code;
            const char *flag;
            bool procedures;
            QString condition;
        };
        const QString march = u"SUBSTR(s.StudyDate, 6, 2) = '03'"_s;
        const Code codes[] = {
            {"001", "0", false, u"s.Department = 0 AND s.HospitalPrivate = 0 AND "_s + race("White")},
            {"004", "1", false, u"s.Department = 0 AND s.HospitalPrivate = 1 AND "_s + race("Coloured")},
            {"047", "0", false, u"s.Department = 5 AND s.HospitalPrivate = 0"_s},
            {"053", "0", false, u"s.HospitalPrivate = 0 AND "_s + race("Black")},
            {"060", "0", false, u"s.Department = 0 AND s.InOutPatient = 1 AND s.HospitalPrivate = 1"_s},
            {"061", "0", false, u"s.Department = 0 AND s.InOutPatient = 2 AND s.HospitalPrivate = 0"_s},
            {"113", "1", false, u"s.Department = 0 AND s.HospitalPrivate = 0 AND s.OfficeHours = 1 AND "_s + race("White")},
            {"170", "0", false, u"s.Department = 0 AND s.InOutPatient = 0 AND s.HospitalPrivate = 1 AND s.OfficeHours = 0"_s},
            {"225", "0", true, u"s.Department = 0"_s},
            {"236", "1", true, u"s.Department = 5 AND s.OfficeHours = 1"_s},
            {"430", "0", true, u"s.Department = 6"_s},
            {"250", "0", false, march + u" AND s.HospitalPrivate = 0 AND "_s + race("White")},
            {"323", "0", false, march + u" AND s.InOutPatient = 2"_s},
            {"373", "0", false, march},
            {"374", "0", true, march},
            {"393", "87.77", true, u"i.ICD9Code = '87.77'"_s},
            {"395", "0", true, u"i.SpInv = 1 AND i.SpInvHead = 2"_s},
            {"403", "0", true, u"i.SpInv = 2 AND i.SpInvHead = 4"_s},
        };
        // Whole months, a year, a period from the middle of one month to the middle of the next, one
        // day, and open ends; as request bounds and as the text bounds of the count.
        struct Span
        {
            const char *first;
            const char *last;
            QString from;
            QString to;
        };
        const Span spans[] = {
            {"20080301", "20080331", u"2008-03-01"_s, u"2008-04-01"_s},
            {"20080101", "20081231", u"2008-01-01"_s, u"2009-01-01"_s},
            {"20080215", "20080314", u"2008-02-15"_s, u"2008-03-15"_s},
            {"20080229", "20080401", u"2008-02-29"_s, u"2008-04-02"_s},
            {"20080301", "20080301", u"2008-03-01"_s, u"2008-03-02"_s},
            {"", "20080331", u"0000-00-00"_s, u"2008-04-01"_s},
            {"20080302", "", u"2008-03-02"_s, u"9999-99-99"_s},
        };
        for (const Span &span : spans) {
            for (const Code &code : codes) {
                const QString from = span.from;
                const QString to = span.to;
                const qint64 expected = fixture.scalar(code.procedures ? procedureCount(from, to, code.condition)
                                                                       : examCount(from, to, code.condition));
                const QByteArray arguments = QByteArray(span.first) + '|' + span.last + '|' + code.flag;
                const qint64 answered = walker.count(code.code, arguments);
                if (answered != expected) {
                    QFAIL(qPrintable(u"part %1: Stat%2|%3 answers %4, the tables count %5"_s.arg(part)
                                         .arg(QLatin1StringView(code.code), QLatin1StringView(arguments))
                                         .arg(answered)
                                         .arg(expected)));
                }
            }
            // A detail list: its procedures with their counts, in description order.
            QList<QByteArray> expected;
            QSqlQuery query(fixture.server->database().connection());
            QVERIFY(query.exec(u"SELECT i.ICD9Description, COUNT(*) FROM tblStudyProcedures sp"
                               u" JOIN tblStudies s ON s.StudyID = sp.StudyID JOIN tblICD9 i ON i.ICD9ID = sp.ICD9ID"
                               u" WHERE s.StudyDate >= '"_s + span.from + u"' AND s.StudyDate < '"_s + span.to
                               + u"' AND i.SpInv = 2 AND i.SpInvHead = 4"
                                 u" GROUP BY i.ICD9ID, i.ICD9Description, i.ICD9Code"
                                 u" ORDER BY i.ICD9Description, i.ICD9Code, i.ICD9ID"_s));
            while (query.next())
                expected.append(query.value(0).toString().toLatin1() + '|' + query.value(1).toByteArray());
            const QByteArray reply
                = walker.exchange("CMDStat413|" + QByteArray(span.first) + '|' + span.last + "|0/CMD");
            QCOMPARE(replyRecords(reply), expected);
        }
    }

    ServerFixture &f() { return *m_fixture; }

    std::unique_ptr<ServerFixture> m_fixture;
};

QTEST_MAIN(TestServerStats)
#include "tst_serverstats.moc"
