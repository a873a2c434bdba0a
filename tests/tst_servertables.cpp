// The reference table commands of the server: the full referrer table, and the saves of referring
// locations, doctors and procedure codes, with what they refuse and how line breaks travel.

#include "database.h"

#include "support/serverfixture.h"

#include <QSqlQuery>
#include <QSqlRecord>
#include <QTest>
#include <QVariant>

using namespace Qt::StringLiterals;

class TestServerTables : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        ZEL_REQUIRE_TEST_DATABASE();
        m_fixture = std::make_unique<ServerFixture>();
        QVERIFY(m_fixture->start());
    }

    // Every referring location, withdrawn ones included, with its flag as 1 or 0, by name.
    void referrerTableListsEveryLocationWithItsFlag()
    {
        const QList<QByteArray> rows = f().records("CMDRefphysall|List/CMD");
        QCOMPARE(qint64(rows.size()), f().value(u"SELECT COUNT(*) FROM tblUeberweiser"_s).toLongLong());
        QStringList names;
        int hidden = 0;
        for (const QByteArray &record : rows) {
            const QList<QByteArray> row = record.split('|');
            QCOMPARE(row.size(), 3);
            QVERIFY(row.at(2) == "1" || row.at(2) == "0");
            QCOMPARE(row.at(2).toInt(),
                     f().value(u"SELECT Zel FROM tblUeberweiser WHERE UeberweiserID = "_s + QString::fromLatin1(row.at(0))).toInt());
            hidden += row.at(2) == "0";
            names.append(QString::fromLatin1(row.at(1)));
        }
        QVERIFY(hidden > 0);
        QStringList sorted = names;
        std::sort(sorted.begin(), sorted.end());
        QCOMPARE(names, sorted);
    }

    // A save answers 1 when it stored the row and 0 when no row matched or the id is taken; doubled
    // quotes are single again, line breaks are stored as CR LF, NULL and an empty or Null InvestType
    // are no value.
    void savesAreStoredAndAnsweredWithOne_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<int>("reply");
        QTest::addColumn<QString>("stored"); // a query giving one text
        QTest::addColumn<QString>("expected");

        const QString referrer = u"SELECT UeberweiserName || '|' || Zel FROM tblUeberweiser WHERE UeberweiserID = "_s;
        const QString procedure = u"SELECT ICD9Code || '|' || ICD9Description || '|' || COALESCE(CAST(SpInvHead AS TEXT), '-')"
                                  u" || '|' || COALESCE(CAST(SpInv AS TEXT), '-') || '|' || COALESCE(InvestType, '-')"
                                  u" FROM tblICD9 WHERE "_s;
        QTest::newRow("new referrer") << QByteArray("CMDRefphysinsert|9001, 'O''Brien Clinic', 0/CMD") << 1
                                      << referrer + u"9001"_s << u"O'Brien Clinic|0"_s;
        QTest::newRow("referrer id taken") << QByteArray("CMDRefphysinsert|1, 'Twin Ward', 1/CMD") << 0
                                           << u"SELECT COUNT(*) FROM tblUeberweiser WHERE UeberweiserName = 'Twin Ward'"_s
                                           << u"0"_s;
        QTest::newRow("referrer renamed and withdrawn") << QByteArray("CMDRefphysupdate|2|Ward ''B''|0/CMD") << 1
                                                        << referrer + u"2"_s << u"Ward 'B'|0"_s;
        QTest::newRow("unknown referrer") << QByteArray("CMDRefphysupdate|99999|Nowhere|1/CMD") << 0
                                          << u"SELECT COUNT(*) FROM tblUeberweiser WHERE UeberweiserName = 'Nowhere'"_s
                                          << u"0"_s;
        QTest::newRow("new doctor") << QByteArray("CMDDocinsert|'Dr O''Neil'/CMD") << 1
                                    << u"SELECT Visible FROM tblDoctors WHERE DoctorName = 'Dr O''Neil'"_s << u"1"_s;
        QTest::newRow("doctor renamed") << QByteArray("CMDDocupdate|2|Dr A. O''Hara/CMD") << 1
                                        << u"SELECT DoctorName FROM tblDoctors WHERE DoctorID = 2"_s << u"Dr A. O'Hara"_s;
        QTest::newRow("unknown doctor") << QByteArray("CMDDocupdate|99999|Dr Nobody/CMD") << 0
                                        << u"SELECT COUNT(*) FROM tblDoctors WHERE DoctorName = 'Dr Nobody'"_s << u"0"_s;
        QTest::newRow("new procedure of two lines")
            << QByteArray("CMDICD9Insert|'99.01', 'Line one\nLine two', 12, NULL, Null/CMD") << 1
            << procedure + u"ICD9Code = '99.01'"_s << u"99.01|Line one\r\nLine two|12|-|-"_s;
        QTest::newRow("procedure changed by its id")
            << QByteArray("CMDICD9Update|3|87.17|Skull X-ray\nAP and lateral|1.5|NULL|Plain ''film''\nonly/CMD") << 1
            << procedure + u"ICD9ID = 3"_s << u"87.17|Skull X-ray\r\nAP and lateral|1.5|-|Plain 'film'\r\nonly"_s;
        QTest::newRow("procedure without InvestType") << QByteArray("CMDICD9Update|4|87.16|Facial bones|NULL|2|/CMD") << 1
                                                      << procedure + u"ICD9ID = 4"_s << u"87.16|Facial bones|-|2|-"_s;
        QTest::newRow("unknown procedure") << QByteArray("CMDICD9Update|99999|x.1|Nothing|NULL|NULL|/CMD") << 0
                                           << u"SELECT COUNT(*) FROM tblICD9 WHERE ICD9Code = 'x.1'"_s << u"0"_s;
    }

    void savesAreStoredAndAnsweredWithOne()
    {
        QFETCH(QByteArray, request);
        QFETCH(int, reply);
        QFETCH(QString, stored);
        QFETCH(QString, expected);
        QCOMPARE(f().ask(request), numberReply(reply));
        QCOMPARE(f().value(stored).toString(), expected);
    }

    // What the tables must never hold is refused with an error reply, and nothing is written.
    void malformedSavesAreRefused_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::newRow("referrer id not a number") << QByteArray("CMDRefphysupdate|x|Ward|1/CMD");
        QTest::newRow("referrer flag not a flag") << QByteArray("CMDRefphysupdate|1|Ward|maybe/CMD");
        QTest::newRow("referrer name of two lines") << QByteArray("CMDRefphysinsert|9100, 'Ward\nA', 1/CMD");
        QTest::newRow("referrer name not quoted") << QByteArray("CMDRefphysinsert|9100, 17, 1/CMD");
        QTest::newRow("referrer field missing") << QByteArray("CMDRefphysupdate|1|Ward/CMD");
        QTest::newRow("doctor name not quoted") << QByteArray("CMDDocinsert|Dr X/CMD");
        QTest::newRow("doctor name blank") << QByteArray("CMDDocupdate|1|  /CMD");
        QTest::newRow("number with an exponent") << QByteArray("CMDICD9Insert|'1.1', 'a', 1e3, NULL, Null/CMD");
        QTest::newRow("number with a comma") << QByteArray("CMDICD9Update|3|87.17|Skull|1,5|NULL|/CMD");
        QTest::newRow("bar in a description") << QByteArray("CMDICD9Update|3|87.17|Skull|X-ray|NULL|NULL|/CMD");
        QTest::newRow("procedure code empty") << QByteArray("CMDICD9Insert|'', 'a', NULL, NULL, Null/CMD");
        QTest::newRow("procedure id negative") << QByteArray("CMDICD9Update|-3|87.17|Skull|NULL|NULL|/CMD");
    }

    void malformedSavesAreRefused()
    {
        QFETCH(QByteArray, request);
        // Every row of the three tables, read before and after: the writer's own connection would
        // not show in a change count of this one.
        const QStringList before = tableRows();
        QVERIFY(!before.isEmpty());
        const QByteArray reply = f().ask(request);
        QVERIFY2(reply.startsWith("ERROR|200|"), reply.constData());
        QCOMPARE(tableRows(), before);
    }

    // A description of several lines comes back as one field with LF between its lines; every
    // record of the list keeps its six fields.
    void lineBreaksComeBackInsideTheirRecord()
    {
        QCOMPARE(f().ask("CMDICD9Insert|'99.02', 'First\nSecond\nThird', NULL, NULL, 'Two\nlines'/CMD"), numberReply(1));
        const QList<QByteArray> rows = f().records("CMDProclist|List/CMD");
        QCOMPARE(qint64(rows.size()), f().value(u"SELECT COUNT(*) FROM tblICD9"_s).toLongLong());
        QList<QByteArray> added;
        for (const QByteArray &record : rows) {
            const QList<QByteArray> row = record.split('|');
            QCOMPARE(row.size(), 6);
            if (row.at(5) == "99.02")
                added = row;
        }
        QCOMPARE(added.at(1), QByteArray("First\nSecond\nThird"));
        QCOMPARE(added.at(4), QByteArray("Two\nlines"));
    }

    // What the tables store is what the examination and report windows are offered: a referring
    // location only while it is visible.
    void savedEntriesReachTheExaminationLists()
    {
        const auto listed = [this](const QByteArray &request, int field, const QByteArray &value) {
            for (const QByteArray &record : f().records(request)) {
                if (record.split('|').value(field) == value)
                    return true;
            }
            return false;
        };
        QCOMPARE(f().ask("CMDRefphysinsert|9200, 'Eye Clinic', 0/CMD"), numberReply(1));
        QVERIFY(listed("CMDRefphysall|List/CMD", 1, "Eye Clinic"));
        QVERIFY(!listed("CMDRefPhys|List/CMD", 0, "9200"));
        QCOMPARE(f().ask("CMDRefphysupdate|9200|Eye Clinic North|1/CMD"), numberReply(1));
        QVERIFY(listed("CMDRefPhys|List/CMD", 1, "Eye Clinic North"));

        QCOMPARE(f().ask("CMDDocinsert|'Dr Z. Zulu'/CMD"), numberReply(1));
        QVERIFY(listed("CMDDoclist|List/CMD", 1, "Dr Z. Zulu"));
        QCOMPARE(f().ask("CMDICD9Insert|'99.03', 'Bone density scan', 3, 1, Null/CMD"), numberReply(1));
        QVERIFY(listed("CMDProclist|List/CMD", 1, "Bone density scan"));
    }

private:
    ServerFixture &f() { return *m_fixture; }

    // The rows of the referrers, doctors and procedure codes, one text each.
    QStringList tableRows()
    {
        QStringList rows;
        for (const QString &sql : {u"SELECT * FROM tblUeberweiser ORDER BY UeberweiserID"_s,
                                   u"SELECT * FROM tblDoctors ORDER BY DoctorID"_s,
                                   u"SELECT * FROM tblICD9 ORDER BY ICD9ID"_s}) {
            QSqlQuery query(f().server->database().connection());
            if (!query.exec(sql))
                return {};
            while (query.next()) {
                QStringList fields;
                for (int i = 0; i < query.record().count(); ++i)
                    fields.append(query.value(i).isNull() ? u"NULL"_s : query.value(i).toString());
                rows.append(fields.join(u'|'));
            }
        }
        return rows;
    }

    std::unique_ptr<ServerFixture> m_fixture;
};

QTEST_GUILESS_MAIN(TestServerTables)
#include "tst_servertables.moc"
