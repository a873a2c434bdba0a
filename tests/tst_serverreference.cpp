// The reference lists that several windows load with one request, and the schema step that gives
// every procedure row its examination.

#include "database.h"
#include "schema.h"
#include "statcounts.h"

#include "support/serverfixture.h"

#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QVariant>

using namespace Qt::StringLiterals;

// Qt Test runs these slots in declaration order against one server fixture shared by all of them,
// so any slot that changes seeded rows must put them back before the slots after it run.
class TestServerReference : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        ZEL_REQUIRE_TEST_DATABASE();
        // The fixture is built and started once, here; if this QVERIFY fails in initTestCase, Qt
        // Test runs none of the test slots.
        m_fixture = std::make_unique<ServerFixture>();
        QVERIFY(m_fixture->start());
    }

    // The procedure list has the six fields every reader of it expects, ordered by description.
    void procedureListHasSixFieldsByDescription()
    {
        const QList<QByteArray> rows = f().records("CMDProclist|List/CMD");
        // The list must hold exactly one row per tblICD9 row, so the server may neither filter nor
        // duplicate procedures.
        QCOMPARE(rows.size(), f().scalar(u"SELECT COUNT(*) FROM tblICD9"_s));
        QStringList descriptions;
        for (const QByteArray &row : rows) {
            const QList<QByteArray> fields = row.split('|');
            // A row is split on every '|', so a description containing '|' would also fail this
            // count of six.
            QCOMPARE(fields.size(), 6);
            descriptions.append(QString::fromLatin1(fields.at(1)));
        }
        QStringList sorted = descriptions;
        std::sort(sorted.begin(), sorted.end());
        // The reference order is std::sort on QString, which compares UTF-16 code units, so the
        // server's ordering must agree with that byte-wise order rather than with a
        // case-insensitive or locale-aware one.
        QCOMPARE(descriptions, sorted);
        // A special investigation names its report in SpInv and its heading in SpInvHead.
        QSqlQuery biliary(f().server->database().connection());
        // The seed must contain at least one special investigation whose heading lies in the range
        // 1 to 6.
        QVERIFY(biliary.exec(u"SELECT COUNT(*) FROM tblICD9 WHERE SpInv = 1 AND SpInvHead BETWEEN 1 AND 6"_s));
        QVERIFY(biliary.next() && biliary.value(0).toInt() > 0);
    }

    // Doctors and referring locations withdrawn from use are not offered any more.
    void withdrawnEntriesAreNotOffered_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QString>("withdraw");
        QTest::addColumn<QString>("restore");
        // Each row pairs a list request with SQL that withdraws entry 1 and SQL that restores it:
        // doctors are withdrawn by Visible = 0, referrers by Zel = 0.
        QTest::newRow("doctors") << QByteArray("CMDDoclist|List/CMD")
                                 << u"UPDATE tblDoctors SET Visible = 0 WHERE DoctorID = 1"_s
                                 << u"UPDATE tblDoctors SET Visible = 1 WHERE DoctorID = 1"_s;
        QTest::newRow("referrers") << QByteArray("CMDRefPhys|List/CMD")
                                   << u"UPDATE tblUeberweiser SET Zel = 0 WHERE UeberweiserID = 1"_s
                                   << u"UPDATE tblUeberweiser SET Zel = 1 WHERE UeberweiserID = 1"_s;
    }

    void withdrawnEntriesAreNotOffered()
    {
        QFETCH(QByteArray, request);
        QFETCH(QString, withdraw);
        QFETCH(QString, restore);
        const auto ids = [&] {
            QList<QByteArray> result;
            for (const QByteArray &row : f().records(request))
                result.append(row.split('|').value(0));
            return result;
        };
        const QList<QByteArray> before = ids();
        QVERIFY(before.contains("1"));
        QVERIFY(f().execute(withdraw));
        const QList<QByteArray> after = ids();
        QVERIFY(!after.contains("1"));
        // Exactly one fewer row means withdrawing entry 1 hides that entry only.
        QCOMPARE(after.size(), before.size() - 1);
        // Restoring keeps the shared seed intact for later slots; if a check above fails, the slot
        // returns early and this restore does not run.
        QVERIFY(f().execute(restore));
    }

    // A file of the first schema version is brought up to date: its procedure rows get the newest
    // examination of their X-ray number.
    void olderFileGetsEachProcedureItsExamination()
    {
        QTemporaryDir dir;
        const TestDatabase location(dir.filePath(u"old.db"_s));
        const QString path = location.location();
        {
            Database old;
            QString error;
            QVERIFY2(old.open(path, &error), qPrintable(error));
            // Back to the first version, as a file written before the step.
            for (const QString &statement : StatCounts::removalStatements(old.dialect().isPostgres()))
                QVERIFY(old.execute(statement, nullptr));
            // The index goes first because it covers the StudyID column dropped next; writing
            // version 1 makes the next open run every later schema step.
            QVERIFY(old.execute(u"DROP INDEX idxStudyProceduresStudy"_s, nullptr));
            QVERIFY(old.execute(u"ALTER TABLE tblStudyProcedures DROP COLUMN StudyID"_s, nullptr));
            QVERIFY(old.execute(u"ALTER TABLE tblDoctors DROP COLUMN Visible"_s, nullptr));
            QVERIFY(old.execute(old.dialect().writeVersion(1), nullptr));
            QVERIFY(old.execute(u"INSERT INTO tblICD9 (ICD9ID, ICD9Code, ICD9Description) VALUES (1, 'x', 'X')"_s, nullptr));
            // Studies 10 and 11 share X-ray number 500 and study 12 has 501; the procedure row for
            // 502 has no study at all.
            for (const char *sql : {"INSERT INTO tblStudies (StudyID, StudyNr) VALUES (10, 500)",
                                    "INSERT INTO tblStudies (StudyID, StudyNr) VALUES (11, 500)",
                                    "INSERT INTO tblStudies (StudyID, StudyNr) VALUES (12, 501)",
                                    "INSERT INTO tblStudyProcedures (StudyNr, ICD9ID) VALUES (500, 1)",
                                    "INSERT INTO tblStudyProcedures (StudyNr, ICD9ID) VALUES (501, 1)",
                                    "INSERT INTO tblStudyProcedures (StudyNr, ICD9ID) VALUES (502, 1)"})
                QVERIFY(old.execute(QString::fromLatin1(sql), nullptr));
        }
        Database upgraded;
        QString error;
        QVERIFY2(upgraded.open(path, &error), qPrintable(error));
        QCOMPARE(upgraded.schemaVersion(), Schema::currentVersion());
        // The newest examination is the one with the higher StudyID: 500 maps to 11, not 10; 501
        // maps to 12; and 502, which has no study, stays NULL.
        QCOMPARE(scalar(upgraded, u"SELECT StudyID FROM tblStudyProcedures WHERE StudyNr = 500"_s), 11);
        QCOMPARE(scalar(upgraded, u"SELECT StudyID FROM tblStudyProcedures WHERE StudyNr = 501"_s), 12);
        QCOMPARE(scalar(upgraded, u"SELECT COUNT(*) FROM tblStudyProcedures WHERE StudyNr = 502 AND StudyID IS NULL"_s), 1);
        // The upgrade restores the Visible column with every doctor set to visible.
        QCOMPARE(scalar(upgraded, u"SELECT COUNT(*) FROM tblDoctors WHERE Visible <> 1"_s), 0);
    }

    // The demo seed gives every procedure row the examination it was made for.
    void seededProceduresBelongToTheirExamination()
    {
        QCOMPARE(f().scalar(u"SELECT COUNT(*) FROM tblStudyProcedures WHERE StudyID IS NULL"_s), 0);
        // Beyond every row being linked, each link must point to a study with the same X-ray
        // number.
        QCOMPARE(f().scalar(u"SELECT COUNT(*) FROM tblStudyProcedures p JOIN tblStudies s ON s.StudyID = p.StudyID"
                            u" WHERE s.StudyNr <> p.StudyNr"_s),
                 0);
    }

private:
    // Valid only after initTestCase has created the fixture.
    ServerFixture &f() { return *m_fixture; }

    std::unique_ptr<ServerFixture> m_fixture;
};

QTEST_GUILESS_MAIN(TestServerReference)
#include "tst_serverreference.moc"
