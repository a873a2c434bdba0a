// The server side of the examination commands: the X-ray number pool, new examinations with their
// procedure rows, the search, and loading, updating and deleting one examination.

#include "database.h"

#include "support/serverfixture.h"

#include "link/commandcatalogue.h"

#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QSqlQuery>
#include <QTcpSocket>
#include <QTest>
#include <QVariant>

using namespace Qt::StringLiterals;

namespace {

// Builds one CMDSTDNEW request of fifteen comma-separated values: the study id padded to seven
// digits, the X-ray number twice, the patient, fixed fields, a web key made from patient and
// padded id, a date, a time and a UID that defaults to "u" plus the padded id. For example,
// studyId 1 and xrayNumber 100 give id "0000001", web key 'web_877_0000001' and UID 'u0000001'.
QByteArray studyInsert(int studyId, int xrayNumber, int patient = 877, const QByteArray &uid = {})
{
    // rightJustified pads on the left with zeros to width seven; a longer number is kept whole,
    // because truncation is off by default.
    const QByteArray id = QByteArray::number(studyId).rightJustified(7, '0');
    return "CMDSTDNEW|" + id + ", " + QByteArray::number(xrayNumber) + ", " + QByteArray::number(xrayNumber) + ", "
           + QByteArray::number(patient) + ", 1, 12, -2, 'web_" + QByteArray::number(patient) + "_" + id
           + "', 0, 0, 1, 1, '2008-03-05', '1899-12-30 14:35', '" + (uid.isEmpty() ? "u" + id : uid) + "'/CMD";
}

} // namespace

// Each test gets a fresh ServerFixture seeded with two patients, two referrers, two procedure
// codes and two archives, of which only ArchiveID 3 is active; cleanup destroys it, so no rows or
// connections carry over between tests.
class TestServerExams : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { ZEL_REQUIRE_TEST_DATABASE(); }

    void init()
    {
        // The second patient's PATID1 and surname hold a doubled quote, so the stored values carry
        // a single quote; later tests use them to check that quoted text passes through commands
        // unchanged.
        m_fixture = std::make_unique<ServerFixture>(QStringList{
            u"INSERT INTO tblPatienten (PATID, PATID1, PATNachname, PATVorname, PAT2Vorname)"
            u" VALUES (877, '12345678', 'Smith', 'John', 'JS'), (878, '1234''567', 'O''Brien', 'Mary', 'MO')"_s,
            u"INSERT INTO tblUeberweiser (UeberweiserID, UeberweiserName) VALUES (12, 'Casualty'), (13, 'Ward A')"_s,
            u"INSERT INTO tblICD9 (ICD9ID, ICD9Code, ICD9Description) VALUES (305, '87.44', 'Chest X-ray PA'),"
            u" (306, '88.19', 'Abdomen X-ray')"_s,
            u"INSERT INTO tblArchives (ArchiveID, ArchiveName, Active) VALUES (1, 'Old', 0), (3, 'Main', 1)"_s});
        // The server must be running before any test body runs, since f() and port() use the
        // fixture without checks.
        QVERIFY(m_fixture->start());
    }

    // Resetting here stops this test's server before the next init builds a new one.
    void cleanup() { m_fixture.reset(); }

    // --- the pool

    void poolHandsOutTheLowestFreeNumberNotUsedByAnExamination()
    {
        // The pool starts with 100 to 102 at status 0, 99 at status 2 and 103 at status 1; the
        // assertions below show 0 as free, 1 as reserved and 2 as used.
        QVERIFY(f().execute(u"INSERT INTO tblXRay (XRayNumber, Status) VALUES (100, 0), (101, 0), (102, 0), (99, 2), (103, 1)"_s));
        // Saving an examination under 100 marks its pool entry as used, as the next line checks.
        QCOMPARE(f().number(studyInsert(1, 100)), 1); // 100 is used by an examination now
        QCOMPARE(f().scalar(u"SELECT Status FROM tblXRay WHERE XRayNumber = 100"_s), 2);
        // Forcing 100 back to status 0 makes the pool disagree with tblStudies; a free count of 2
        // (101 and 102) shows that numbers held by an examination are excluded whatever their
        // status.
        QVERIFY(f().execute(u"UPDATE tblXRay SET Status = 0 WHERE XRayNumber = 100"_s)); // a pool that disagrees
        QCOMPARE(f().number("CMDFreeXRays|List/CMD"), 2);

        // 100 is the lowest number at status 0, but an examination holds it, so 101 is handed out.
        QCOMPARE(f().number("CMDNewXRayNumber|List/CMD"), 101);
        QCOMPARE(f().scalar(u"SELECT Status FROM tblXRay WHERE XRayNumber = 101"_s), 1); // reserved at once
        // Reserving a number that is already reserved answers 0.
        QCOMPARE(f().number("CMDXRayupdate|101/CMD"), 0);                    // already reserved
        QCOMPARE(f().number("CMDNewXRayNumber|List/CMD"), 102);
        // 102 was the last free number; 0 means nothing is left.
        QCOMPARE(f().number("CMDNewXRayNumber|List/CMD"), 0); // none left
        QCOMPARE(f().number("CMDFreeXRays|List/CMD"), 0);

        // Released: the reserved number is free again and handed out again; a used one stays used.
        QCOMPARE(f().number("CMDXRayupdate2|101/CMD"), 1);
        // 100 belongs to an examination, so releasing it is refused with 0.
        QCOMPARE(f().number("CMDXRayupdate2|100/CMD"), 0);
        QCOMPARE(f().number("CMDFreeXRays|List/CMD"), 1);
        // The released 101 is again the lowest eligible number.
        QCOMPARE(f().number("CMDNewXRayNumber|List/CMD"), 101);
        // A non-numeric argument is answered with error code 200 rather than with 0.
        QVERIFY(f().ask("CMDXRayupdate2|abc/CMD").startsWith("ERROR|200|"));
    }

    // Two servers on one database file, several clients each, all drawing at the same time: every
    // number is handed out once.
    void concurrentClientsNeverGetTheSameNumber()
    {
        // The recursive query inserts 200 free numbers, 5000 to 5199, more than the 160 draws
        // below, so running out is not part of this test.
        QVERIFY(f().execute(u"WITH RECURSIVE n(x) AS (SELECT 5000 UNION ALL SELECT x + 1 FROM n WHERE x < 5199)"
                            u" INSERT INTO tblXRay (XRayNumber, Status) SELECT x, 0 FROM n"_s));
        QProcess other;
        other.setProgram(QStringLiteral(ZELSERVER_EXECUTABLE));
        // The second server shares the database file and files directory, takes any free ports
        // through port 0, and needs no logon, so raw sockets can send commands at once.
        other.setArguments({u"--db"_s, f().database.location(), u"--files"_s, f().server->filesDirectory(),
                            u"--port"_s, u"0"_s, u"--logon-port"_s, u"0"_s, u"--require-logon"_s, u"no"_s});
        other.start();
        QVERIFY(other.waitForStarted(5000));
        QByteArray out;
        // Output arrives in pieces, so it is accumulated until the logon port line shows; the
        // command port line is expected to appear in it by then.
        QVERIFY(QTest::qWaitFor([&] {
            out += other.readAllStandardOutput();
            return out.contains("logon port");
        }, 10000));
        // If the pattern does not match, the empty capture converts to 0 and the next check fails.
        const quint16 otherPort = quint16(QRegularExpression(u"command port (\\d+)"_s).match(QString::fromLatin1(out)).captured(1).toUInt());
        QVERIFY(otherPort > 0);

        // Eight clients, four on each server, each asking for 20 numbers without waiting for answers
        // one by one: their requests interleave on both servers.
        constexpr int kClients = 8;
        constexpr int kDraws = 20;
        QList<QTcpSocket *> sockets;
        QList<QByteArray> replies(kClients);
        for (int c = 0; c < kClients; ++c) {
            auto *s = new QTcpSocket(this);
            // Odd-numbered clients use the second server and even-numbered ones the fixture's,
            // four each.
            s->connectToHost(QHostAddress::LocalHost, c % 2 ? otherPort : port());
            QVERIFY(s->waitForConnected(5000));
            sockets.append(s);
        }
        // All 160 requests are written round-robin before any reply is read, so the draws of all
        // clients interleave on both servers.
        for (int d = 0; d < kDraws; ++d) {
            for (QTcpSocket *s : sockets)
                s->write("CMDNewXRayNumber|List/CMD");
        }
        // A client is done once its stream holds 20 "/CMDDATA" markers, one per reply; all eight
        // must finish within 60 seconds.
        QVERIFY(QTest::qWaitFor([&] {
            int done = 0;
            for (int c = 0; c < kClients; ++c) {
                replies[c] += sockets[c]->readAll();
                done += replies[c].count("/CMDDATA") == kDraws ? 1 : 0;
            }
            return done == kClients;
        }, 60000));
        QSet<qint64> drawn;
        for (const QByteArray &reply : std::as_const(replies)) {
            for (const QByteArray &r : replyRecords(reply)) {
                QVERIFY2(!r.startsWith("ERROR"), r.constData());
                // Each record must be a number within the seeded range and must not have been seen
                // before from any client.
                const qint64 n = r.toLongLong();
                QVERIFY2(n >= 5000 && n < 5200, r.constData());
                QVERIFY2(!drawn.contains(n), qPrintable(u"%1 handed out twice"_s.arg(n)));
                drawn.insert(n);
            }
        }
        // 160 distinct numbers and exactly 160 pool rows at status 1 show that no reservation was
        // lost or given twice.
        QCOMPARE(drawn.size(), kClients * kDraws);
        QCOMPARE(f().scalar(u"SELECT COUNT(*) FROM tblXRay WHERE Status = 1"_s), kClients * kDraws);
        qDeleteAll(sockets);
        // The child server is stopped and waited for so that it does not outlive the test and keep
        // the database file open.
        other.terminate();
        QVERIFY(other.waitForFinished(10000));
    }

    // --- new examinations

    void proceduresBelongToTheExaminationOfTheirConnection()
    {
        // ServerPeer keeps one connection open across exchanges, so later commands on it can be
        // tied to the examination saved on it.
        ServerPeer first(port());
        QVERIFY(first.waitConnected());
        QCOMPARE(replyNumber(first.exchange(studyInsert(4711, 51234))), 1);
        // A further examination under the same number, saved meanwhile by another client.
        QCOMPARE(f().number(studyInsert(4712, 51234, 878)), 1);
        // Rows sent on first go to 4711 even though 4712 is now the newest examination under
        // 51234.
        QCOMPARE(replyNumber(first.exchange("CMDProcinsert|51234, 305, '12345678'/CMD")), 1);
        QCOMPARE(replyNumber(first.exchange("CMDProcinsert|51234, 306, '12345678'/CMD")), 1);
        // Without an examination of its own, a connection files a row under the newest one.
        QCOMPARE(f().number("CMDProcinsert|51234, 305, '1234''567'/CMD"), 1);
        QSqlQuery rows(f().server->database().connection());
        // Ordering by ProcID gives the rows in the order they were inserted.
        QVERIFY(rows.exec(u"SELECT StudyID, ICD9ID, PATID1, StudyNr FROM tblStudyProcedures ORDER BY ProcID"_s));
        QList<QStringList> got;
        while (rows.next())
            got.append({rows.value(0).toString(), rows.value(1).toString(), rows.value(2).toString(), rows.value(3).toString()});
        QCOMPARE(got, (QList<QStringList>{{u"4711"_s, u"305"_s, u"12345678"_s, u"51234"_s},
                                          {u"4711"_s, u"306"_s, u"12345678"_s, u"51234"_s},
                                          {u"4712"_s, u"305"_s, u"1234'567"_s, u"51234"_s}}));
        // 51234 was not seeded in the pool, yet it reads as used, so saving an examination records
        // its number there.
        QCOMPARE(f().scalar(u"SELECT Status FROM tblXRay WHERE XRayNumber = 51234"_s), 2);
        // No examination with the number: nothing to file the row under.
        QCOMPARE(f().number("CMDProcinsert|99999, 305, 'x'/CMD"), 0);
    }

    void newStudyStoresTheValuesAndRefusesBadOnes()
    {
        // ArchiveID 3 is passed here in place of the helper's 1, so the stored values are checked
        // against distinct input.
        QCOMPARE(f().number("CMDSTDNEW|0004711, 51234, 51234, 877, 3, 12, -2, 'web_877_0004711', 0, 0, 1, 1, "
                            "'2008-03-05', '1899-12-30 14:35', 'u1'/CMD"),
                 1);
        QSqlQuery row(f().server->database().connection());
        QVERIFY(row.exec(u"SELECT StudyNr, StudyDesc, PATID, ArchiveID, FKeyUeberweiserID, StudyStatus, WebKey,"
                         u" OfficeHours, HospitalPrivate, InOutPatient, Department, StudyDate, StudyTime, StudyUID"
                         u" FROM tblStudies WHERE StudyID = 4711"_s)
                && row.next());
        QStringList stored;
        // The fourteen columns are read as strings in SELECT order.
        for (int i = 0; i < 14; ++i)
            stored.append(row.value(i).toString());
        QCOMPARE(stored, (QStringList{u"51234"_s, u"51234"_s, u"877"_s, u"3"_s, u"12"_s, u"-2"_s, u"web_877_0004711"_s,
                                      u"0"_s, u"0"_s, u"1"_s, u"1"_s, u"2008-03-05"_s, u"1899-12-30 14:35"_s, u"u1"_s}));
        // The same study id again, or the same UID: refused by the database.
        QCOMPARE(f().number(studyInsert(4711, 51235)), 0);
        // A new StudyID, but the UID u1 is already taken.
        QCOMPARE(f().number(studyInsert(4713, 51235, 877, "u1")), 0);
        // An unknown patient.
        QCOMPARE(f().number(studyInsert(4714, 51235, 5)), 0);
        // A non-numeric X-ray number with too few values is a parse error (code 200), not a
        // refused insert.
        QVERIFY(f().ask("CMDSTDNEW|0004715, x, 51234, 877/CMD").startsWith("ERROR|200|"));
        // A date that is not year-month-day is also rejected with code 200.
        QVERIFY(f().ask("CMDSTDNEW|0004715, 1, 1, 877, 3, 12, -2, 'w', 0, 0, 1, 1, '05.03.2008', '1899-12-30 14:35', 'u9'/CMD")
                    .startsWith("ERROR|200|"));
        // Only the first insert reached the table.
        QCOMPARE(f().scalar(u"SELECT COUNT(*) FROM tblStudies"_s), 1);
    }

    void uidsAreUniqueAndDotted()
    {
        // The pattern takes the root 2.25 followed by a decimal of one to 39 digits without a
        // leading zero.
        const QRegularExpression form(u"^2\\.25\\.[1-9][0-9]{0,38}$"_s);
        const QByteArray a = f().records("CMDNEWUID|NEWUID/CMD").value(0);
        const QByteArray b = f().records("CMDNEWUID|NEWUID/CMD").value(0);
        QVERIFY2(form.match(QString::fromLatin1(a)).hasMatch(), a.constData());
        QVERIFY2(form.match(QString::fromLatin1(b)).hasMatch(), b.constData());
        QVERIFY(a != b);
        // The active archive's id is 3; with no archive active the reply is 0.
        QCOMPARE(f().number("CMDGetArchiveID|X/CMD"), 3);
        QVERIFY(f().execute(u"UPDATE tblArchives SET Active = 0"_s));
        QCOMPARE(f().number("CMDGetArchiveID|X/CMD"), 0);
    }

    void patientsAndCodesAreLookedUp()
    {
        // The lookup is by PATID1 and answers PATID, surname and the PAT2Vorname value.
        QCOMPARE(f().records("CMDPatdata|12345678/CMD"), QList<QByteArray>{"877|Smith|JS"});
        QCOMPARE(f().records("CMDPatdata|1234'567/CMD"), QList<QByteArray>{"878|O'Brien|MO"});
        // An unknown patient or an empty argument gives an empty list, not an error.
        QCOMPARE(f().records("CMDPatdata|99999999/CMD"), QList<QByteArray>{});
        QCOMPARE(f().records("CMDPatdataid|878/CMD"), QList<QByteArray>{"1234'567|O'Brien|MO"});
        QCOMPARE(f().records("CMDPatdataid|/CMD"), QList<QByteArray>{});
        QCOMPARE(f().records("CMDProccode|305/CMD"), QList<QByteArray>{"87.44"});
        QCOMPARE(f().records("CMDProccode|999/CMD"), QList<QByteArray>{});
        // 0 while the patient has no examination.
        QCOMPARE(f().number("CMDExistXRay|12345678/CMD"), 0);
        QCOMPARE(f().number(studyInsert(1, 700)), 1);
        QCOMPARE(f().number(studyInsert(2, 650)), 1);
        // 650 belongs to the later insert, although 700 is larger, so the reply follows the newest
        // examination, not the highest number.
        QCOMPARE(f().number("CMDExistXRay|12345678/CMD"), 650); // the newest examination's
    }

    void studyListMatchesBothPatternsNewestFirst()
    {
        QCOMPARE(f().number(studyInsert(1, 51234)), 1);
        QCOMPARE(f().number(studyInsert(2, 51299, 878)), 1);
        QCOMPARE(f().number(studyInsert(3, 61234)), 1);
        QVERIFY(f().execute(u"UPDATE tblStudies SET StudyDate = '2008-03-06', Department = 4 WHERE StudyID = 2"_s));
        // Both patterns work like LIKE, the first on the number and the second on PATID1; study 2,
        // moved to 06.03.2008 with Department 4, comes first, and dates come back as
        // day.month.year.
        QCOMPARE(f().records("CMDStdlist|512%|%/CMD"),
                 (QList<QByteArray>{"1234'567|O'Brien|Mary|4|51299|06.03.2008|14:35|u0000002|51299|878",
                                    "12345678|Smith|John|1|51234|05.03.2008|14:35|u0000001|51234|877"}));
        // "_" matches one character, so 12345678 matches and 1234'567 does not; patient 877 has
        // two examinations.
        QCOMPARE(f().records("CMDStdlist|%|1234567_/CMD").size(), 2);
        QCOMPARE(f().records("CMDStdlist|61234|%/CMD").size(), 1);
        // Without a wildcard the number must match whole, so 6123 finds nothing.
        QCOMPARE(f().records("CMDStdlist|6123|%/CMD").size(), 0);
        // A request with only one pattern is rejected with code 200.
        QVERIFY(f().ask("CMDStdlist|%/CMD").startsWith("ERROR|200|"));
    }

    // --- editing

    void loadUpdateAndDeleteTheNewestExaminationOfANumber()
    {
        // Two examinations share 51234; the one saved second, StudyID 2, is the newest and owns
        // the procedure rows sent on its connection.
        QCOMPARE(f().number(studyInsert(1, 51234)), 1);
        ServerPeer second(port());
        QVERIFY(second.waitConnected());
        QCOMPARE(replyNumber(second.exchange(studyInsert(2, 51234))), 1);
        QCOMPARE(replyNumber(second.exchange("CMDProcinsert|51234, 305, '12345678'/CMD")), 1);
        QCOMPARE(replyNumber(second.exchange("CMDProcinsert|51234, 306, '12345678'/CMD")), 1);

        // Data comes from the newest examination of the number, StudyID 2.
        QCOMPARE(f().records("CMDStddata|51234/CMD"), QList<QByteArray>{"2|877|12|2008-03-05|1899-12-30 14:35|1|0|0|1"});
        QCOMPARE(f().records("CMDStddata|4/CMD"), QList<QByteArray>{});
        const QList<QByteArray> rows = f().records("CMDProcdata|51234/CMD");
        QCOMPARE(rows.size(), 2);
        // Each row begins with its row id, used below to address it.
        QVERIFY(rows.at(0).endsWith("|305|51234|12345678|Chest X-ray PA|87.44"));

        // New number, referrer, patient: the rows follow; one row changes its procedure; one is added.
        ServerPeer editing(port());
        QVERIFY(editing.waitConnected());
        // The update moves StudyID 2 to number 0051299, referrer 13 and patient 878; the number is
        // later read back as 51299.
        QCOMPARE(replyNumber(editing.exchange("CMDStdupdate|51234|13|2008-03-07|1899-12-30 09:05|0|4|1|1|0051299|878/CMD")), 1);
        // The text before the first '|' is the row id.
        const QByteArray firstRow = rows.at(0).left(rows.at(0).indexOf('|'));
        QCOMPARE(replyNumber(editing.exchange("CMDProcupdate|" + firstRow + "|306/CMD")), 1);
        // Sent after the update on the same connection, this row lands on StudyID 2 under its new
        // number, as the count of three shows.
        QCOMPARE(replyNumber(editing.exchange("CMDProcinsert|51234, 305, '1234''567'/CMD")), 1);
        QCOMPARE(f().records("CMDStddata|51299/CMD"), QList<QByteArray>{"2|878|13|2008-03-07|1899-12-30 09:05|0|1|1|4"});
        QCOMPARE(f().scalar(u"SELECT COUNT(*) FROM tblStudyProcedures WHERE StudyID = 2 AND StudyNr = 51299 AND PATID1 = '1234''567'"_s), 3);
        // The changed row plus the original 306 row.
        QCOMPARE(f().scalar(u"SELECT COUNT(*) FROM tblStudyProcedures WHERE ICD9ID = 306"_s), 2);
        // After the move, 51234 resolves to the other examination, StudyID 1.
        QCOMPARE(f().records("CMDStddata|51234/CMD").value(0).left(2), QByteArray("1|")); // the other one
        // An unknown number updates nothing and answers 0.
        QCOMPARE(f().number("CMDStdupdate|77777|13|2008-03-07|1899-12-30 09:05|0|4|1|1|1|878/CMD"), 0);
        // A date that is not year-month-day is rejected with code 200.
        QVERIFY(f().ask("CMDStdupdate|51299|13|07.03.2008|1899-12-30 09:05|0|4|1|1|1|878/CMD").startsWith("ERROR|200|"));

        // Deleting takes the examination with its rows; the other examination of the old number stays.
        QVERIFY(f().execute(u"INSERT INTO tblStudyProcedures (StudyNr, ICD9ID, PATID1, StudyID) VALUES (51299, 305, 'x', NULL)"_s));
        // Deleting StudyID 2 removes its rows but leaves the row without an examination, which
        // CMDDelProc removes next.
        QCOMPARE(f().number("CMDDelStudy|51299/CMD"), 1);
        QCOMPARE(f().scalar(u"SELECT COUNT(*) FROM tblStudyProcedures WHERE StudyID = 2"_s), 0);
        QCOMPARE(f().number("CMDDelProc|51299/CMD"), 1); // the row that had no examination
        // Nothing is left under 51299, so the reply is 0.
        QCOMPARE(f().number("CMDDelStudy|51299/CMD"), 0);
        QCOMPARE(f().scalar(u"SELECT COUNT(*) FROM tblStudies"_s), 1);
    }

    void everyExaminationKeywordIsServed()
    {
        // Each command's catalogue keyword must be registered on the server, so a catalogue entry
        // without a handler fails here.
        for (Command c : {Command::PATDATA, Command::NEWSTDID, Command::REFPHYS, Command::NEWUID, Command::GETARCHIVEID,
                          Command::STDNEW, Command::PROCSAVE, Command::PATDATAID, Command::STDLIST, Command::STDDATA,
                          Command::PROCDATA, Command::STDUPDATE, Command::PROCUPDATE, Command::DELSTUDY,
                          Command::DELPROC, Command::NEWXRAYNO, Command::XRAYUPDATE, Command::XRAYUPDATE2,
                          Command::FREEXRAY, Command::EXISTXRAY, Command::PROCLIST, Command::PROCCODE}) {
            const QString keyword = CommandCatalogue::entry(c).keyword;
            QVERIFY2(f().server->registry().contains(keyword), qPrintable(keyword));
        }
    }

private:
    // Valid only between init and cleanup, while the fixture exists.
    ServerFixture &f() { return *m_fixture; }
    quint16 port() const { return m_fixture->port(); }

    std::unique_ptr<ServerFixture> m_fixture;
};

QTEST_MAIN(TestServerExams)
#include "tst_serverexams.moc"
