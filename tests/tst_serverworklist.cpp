// The modality worklist on its DICOM port, asked by DCMTK's findscu and echoscu as a modality would:
// which appointments and examinations are on the list, how the keys of a query match them, what a
// response holds, its character set, and the failures a bad query gets.

#include "zelserver.h"

#include "support/serverfixture.h"
#include "support/worklistpeer.h"
#include "support/worklistscu.h"

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdatset.h>

#include <QDate>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QSet>
#include <QTcpSocket>
#include <QTest>
#include <QVariant>

#include <functional>
#include <thread>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

using KeyValues = QMap<QString, QString>;

// The AE title the modality addresses in each findscu and echoscu call. echoIsAnsweredOnTheAeTitle
// shows that another title is refused.
const QString kAeTitle = u"ZELSERVER"_s;
// Read once, when the program starts. The stored rows and the query dates are both derived from
// it, so they agree.
const QDate kToday = QDate::currentDate();

// The day `offset` days from kToday, written yyyy-MM-dd as the rows store it. dicomDay below
// writes the same day as yyyyMMdd, the DICOM DA form queries use.
QString storedDay(int offset)
{
    return kToday.addDays(offset).toString(u"yyyy-MM-dd"_s);
}

QString dicomDay(int offset)
{
    return kToday.addDays(offset).toString(u"yyyyMMdd"_s);
}

// What the site table below makes of the department's modalities (by ModalityID) and departments.
const QMap<QString, QPair<QString, QString>> kStations{
    {u"modality 3"_s, {u"CT"_s, u"CT_ROOM2"_s}},
    {u"modality 1"_s, {u"CR"_s, u"XRAY_ROOM1"_s}},
    {u"department 1"_s, {u"CT"_s, u"CT_ROOM2"_s}},
    {u"department 0"_s, {u"DX"_s, u"XRAY_B3"_s}},
};

// Each line is a kind, an id, a modality and an AE title. '#' starts a comment, whether it fills
// the whole line or follows the values. init writes this text to sites.txt.
const char kSiteTable[] = "# the department's rooms\n"
                          "modality    3  CT  CT_ROOM2\n"
                          "modality    1  CR  XRAY_ROOM1   # plain films\n"
                          "department  1  CT  CT_ROOM2\n"
                          "department  0  DX  XRAY_B3\n";

// Patient 880 has no birth date and no sex, so its responses must hold empty values there. The
// appointments are: A1 today at 08:30 on modality 3, A2 today at 11:15 on modality 1, A3 tomorrow
// on modality 3, and A4 yesterday on modality 5, which the site table lacks.
QStringList departmentRows()
{
    // Study 501 is today at 13:05, with two procedures and a referrer. Study 502 has a TXT report,
    // and 503 has only a WAV file. The universal query's expected order, A4, A1, A2, E501, A3,
    // E503, has 502 missing and 503 present. Study times are stored with a date part;
    // compareWithDatabase keeps the last five characters.
    return {
        u"INSERT INTO tblPatienten (PATID, PATID1, PATNachname, PATVorname, PATGebDatum, PATGeschlecht)"
        u" VALUES (877, '12345678', 'Müller', 'Hans', '1950-03-04', 'M')"_s,
        u"INSERT INTO tblPatienten (PATID, PATID1, PATNachname, PATVorname, PATGebDatum, PATGeschlecht)"
        u" VALUES (878, '12345679', 'Botha', 'Johan', '1961-07-08', 'M')"_s,
        u"INSERT INTO tblPatienten (PATID, PATID1, PATNachname, PATVorname, PATGebDatum, PATGeschlecht)"
        u" VALUES (879, '12345680', 'Ωmega', 'Zoë', '1990-12-01', 'F')"_s,
        u"INSERT INTO tblPatienten (PATID, PATID1, PATNachname, PATVorname, PATGebDatum, PATGeschlecht)"
        u" VALUES (880, '12345681', 'Mulder', 'Fox', NULL, NULL)"_s,
        u"INSERT INTO tblModality (ModalityID, ModalityName, Room) VALUES (3, 'CT', 'Room 2')"_s,
        u"INSERT INTO tblModality (ModalityID, ModalityName, Room) VALUES (1, 'X-Ray', 'Room 1')"_s,
        u"INSERT INTO tblModality (ModalityID, ModalityName, Room) VALUES (5, 'MRI', 'Basement')"_s,
        u"INSERT INTO tblUeberweiser (UeberweiserID, UeberweiserName) VALUES (12, 'Casualty')"_s,
        u"INSERT INTO tblICD9 (ICD9ID, ICD9Code, ICD9Description) VALUES (1, 'C1', 'Chest PA')"_s,
        u"INSERT INTO tblICD9 (ICD9ID, ICD9Code, ICD9Description) VALUES (2, 'C2', 'Chest lateral')"_s,
        u"INSERT INTO tblAppointments (AppointmentID, PATID, ModalityID, AppDate, StartTime, BodyPart, Duration,"
        u" AccessionNumber) VALUES (1, 877, 3, '"_s + storedDay(0) + u"', '08:30', 'Head', 20, 'ACC100')"_s,
        u"INSERT INTO tblAppointments (AppointmentID, PATID, ModalityID, AppDate, StartTime, BodyPart, Duration)"
        u" VALUES (2, 878, 1, '"_s + storedDay(0) + u"', '11:15', 'Knee', 10)"_s,
        u"INSERT INTO tblAppointments (AppointmentID, PATID, ModalityID, AppDate, StartTime, BodyPart, Duration,"
        u" AccessionNumber) VALUES (3, 879, 3, '"_s + storedDay(1) + u"', '09:00', 'Abdomen', 30, 'ACC300')"_s,
        u"INSERT INTO tblAppointments (AppointmentID, PATID, ModalityID, AppDate, StartTime, BodyPart, Duration)"
        u" VALUES (4, 880, 5, '"_s + storedDay(-1) + u"', '14:00', 'Spine', 40)"_s,
        u"INSERT INTO tblStudies (StudyID, StudyNr, StudyDesc, PATID, FKeyUeberweiserID, Department, StudyDate,"
        u" StudyTime, StudyUID) VALUES (501, 51234, '51234', 878, 12, 1, '"_s + storedDay(0)
            + u"', '1899-12-30 13:05', '2.25.111')"_s,
        u"INSERT INTO tblStudyProcedures (StudyNr, ICD9ID, PATID1, StudyID) VALUES (51234, 1, '12345679', 501)"_s,
        u"INSERT INTO tblStudyProcedures (StudyNr, ICD9ID, PATID1, StudyID) VALUES (51234, 2, '12345679', 501)"_s,
        // Reported already: its step is over.
        u"INSERT INTO tblStudies (StudyID, StudyNr, StudyDesc, PATID, Department, StudyDate, StudyTime, StudyUID)"
        u" VALUES (502, 51235, '51235', 877, 0, '"_s + storedDay(0) + u"', '1899-12-30 07:45', '2.25.222')"_s,
        u"INSERT INTO tblReportFiles (StudyUID, Format, FileName) VALUES ('2.25.222', 'TXT', 'r.txt')"_s,
        // A dictation alone is no report.
        u"INSERT INTO tblStudies (StudyID, StudyNr, StudyDesc, PATID, Department, StudyDate, StudyTime, StudyUID)"
        u" VALUES (503, 51236, '51236', 880, 0, '"_s + storedDay(1) + u"', '1899-12-30 10:00', '2.25.333')"_s,
        u"INSERT INTO tblReportFiles (StudyUID, Format, FileName) VALUES ('2.25.333', 'WAV', 'r.wav')"_s,
    };
}

// Every key the list holds, asked with no value.
const QStringList kAllKeys{
    u"(0008,0050) SH []"_s, u"(0010,0010) PN []"_s, u"(0010,0020) LO []"_s, u"(0010,0030) DA []"_s,
    u"(0010,0040) CS []"_s, u"(0020,000d) UI []"_s, u"(0032,1060) LO []"_s, u"(0040,1001) SH []"_s,
    u"(0008,0090) PN []"_s, u">(0008,0060) CS []"_s, u">(0040,0001) AE []"_s, u">(0040,0002) DA []"_s,
    u">(0040,0003) TM []"_s, u">(0040,0009) SH []"_s, u">(0040,0007) LO []"_s, u">(0040,0011) SH []"_s,
};

// kAllKeys with some of them given values: "gggg,eeee" or "0040,0100/gggg,eeee" to the value.
QStringList keysWith(const KeyValues &values)
{
    // Step keys start with '>', so their tag begins at index 2 instead of 1. Each tag is matched
    // under the name it has in `values`. For example, with {"0040,0100/0008,0060": "CT"},
    // ">(0008,0060) CS []" becomes ">(0008,0060) CS [CT]". Entries in `values` that name no key
    // here are ignored.
    QStringList keys;
    for (const QString &key : kAllKeys) {
        const bool step = key.startsWith(u'>');
        const QString tag = key.mid(step ? 2 : 1, 9);
        const QString name = (step ? u"0040,0100/"_s : QString()) + tag;
        keys << (values.contains(name) ? key.left(key.indexOf(u'[') + 1) + values.value(name) + u']' : key);
    }
    return keys;
}

// The step ids are read in the order the responses came. The tests compare them as an ordered
// list, so the list's order is part of what is checked.
QStringList stepIds(const WorklistAnswer &answer)
{
    QStringList ids;
    for (const WorklistResponse &response : answer.responses)
        ids << response.value(u"0040,0100/0040,0009"_s);
    return ids;
}

// A null value, such as patient 880's birth date, gives an empty string, which is what the
// response must then hold.
QString yyyymmdd(const QVariant &stored)
{
    return stored.toString().remove(u'-');
}

} // namespace

class TestServerWorklist : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { ZEL_REQUIRE_TEST_DATABASE(); }

    // Each test function, and each data row, gets a new fixture with the department's rows and a
    // free DICOM port. The check below makes sure the server listens on the port it was given.
    void init()
    {
        m_fixture = std::make_unique<ServerFixture>(departmentRows());
        QFile sites(m_fixture->dir.filePath(u"sites.txt"_s));
        QVERIFY(sites.open(QIODevice::WriteOnly));
        sites.write(kSiteTable);
        sites.close();
        m_fixture->options.dicomPort = freeTcpPort();
        m_fixture->options.worklistSites = sites.fileName();
        QVERIFY(m_fixture->start());
        QCOMPARE(m_fixture->server->dicomPort(), m_fixture->options.dicomPort);
    }

    // Destroying the fixture makes the next test start again from departmentRows only.
    void cleanup() { m_fixture.reset(); }

    // Which steps a query finds, each response compared key by key with the database.
    void queryFindsTheStepsItMatches_data()
    {
        // `values` uses the names keysWith takes. `steps` gives the expected step ids in order.
        QTest::addColumn<KeyValues>("values");
        QTest::addColumn<QStringList>("steps"); // in the list's order: by start

        const auto day = [](int offset) { return dicomDay(offset); };
        QTest::newRow("universal") << KeyValues{}
                                   << QStringList{u"A4"_s, u"A1"_s, u"A2"_s, u"E501"_s, u"A3"_s, u"E503"_s};
        // A1 is on modality 3 and E501 in department 1; the site table makes both CT. A3 is CT as
        // well, but tomorrow.
        QTest::newRow("CT today") << KeyValues{{u"0040,0100/0008,0060"_s, u"CT"_s},
                                                             {u"0040,0100/0040,0002"_s, day(0)}}
                                  << QStringList{u"A1"_s, u"E501"_s};
        // A range open at its end takes today and every later day, so only A4 is left out.
        QTest::newRow("from today") << KeyValues{{u"0040,0100/0040,0002"_s, day(0) + u'-'}}
                                    << QStringList{u"A1"_s, u"A2"_s, u"E501"_s, u"A3"_s, u"E503"_s};
        QTest::newRow("up to yesterday") << KeyValues{{u"0040,0100/0040,0002"_s, u'-' + day(-1)}}
                                         << QStringList{u"A4"_s};
        QTest::newRow("yesterday to today")
            << KeyValues{{u"0040,0100/0040,0002"_s, day(-1) + u'-' + day(0)}}
            << QStringList{u"A4"_s, u"A1"_s, u"A2"_s, u"E501"_s};
        // A1 at 08:30 and A2 at 11:15 fall in the range; E501 at 13:05 does not.
        QTest::newRow("morning of today") << KeyValues{{u"0040,0100/0040,0002"_s, day(0)},
                                                                     {u"0040,0100/0040,0003"_s, u"0800-1200"_s}}
                                          << QStringList{u"A1"_s, u"A2"_s};
        // With an end of "-13", E501 at 13:05 is matched, so the hour is taken to its end rather
        // than to 13:00.
        QTest::newRow("until 13 o'clock takes the whole hour")
            << KeyValues{{u"0040,0100/0040,0002"_s, day(0)}, {u"0040,0100/0040,0003"_s, u"-13"_s}}
            << QStringList{u"A1"_s, u"A2"_s, u"E501"_s};
        // "mü*" matches Müller without regard to case. Mulder's u is not ü, so he is not matched.
        QTest::newRow("name with wildcard, any case") << KeyValues{{u"0010,0010"_s, u"mü*"_s}}
                                                      << QStringList{u"A1"_s};
        // '?' stands for one character: "M?lder" matches Mulder, but not Müller, whose fourth
        // letter differs.
        QTest::newRow("name with one-letter wildcard") << KeyValues{{u"0010,0010"_s, u"M?lder^*"_s}}
                                                       << QStringList{u"A4"_s, u"E503"_s};
        QTest::newRow("whole name") << KeyValues{{u"0010,0010"_s, u"BOTHA^JOHAN"_s}}
                                    << QStringList{u"A2"_s, u"E501"_s};
        QTest::newRow("name beyond Latin-1") << KeyValues{{u"0010,0010"_s, u"Ωmega^*"_s}}
                                             << QStringList{u"A3"_s};
        QTest::newRow("accession of an appointment") << KeyValues{{u"0008,0050"_s, u"ACC100"_s}}
                                                     << QStringList{u"A1"_s};
        // For a study, the accession number is its StudyNr. Appointments use their own
        // AccessionNumber.
        QTest::newRow("accession is the X-ray number") << KeyValues{{u"0008,0050"_s, u"51234"_s}}
                                                       << QStringList{u"E501"_s};
        QTest::newRow("accession matches case exactly") << KeyValues{{u"0008,0050"_s, u"acc100"_s}}
                                                        << QStringList{};
        // CT_ROOM2 is the AE title of both modality 3 and department 1 in the site table.
        QTest::newRow("station AE title") << KeyValues{{u"0040,0100/0040,0001"_s, u"CT_ROOM2"_s}}
                                          << QStringList{u"A1"_s, u"E501"_s, u"A3"_s};
        QTest::newRow("patient id") << KeyValues{{u"0010,0020"_s, u"12345681"_s}}
                                    << QStringList{u"A4"_s, u"E503"_s};
        // A backslash-separated UID list matches any of its values. 2.25.999 is on no row.
        QTest::newRow("study UID list") << KeyValues{{u"0020,000d"_s, u"2.25.999\\2.25.111"_s}}
                                        << QStringList{u"E501"_s};
        QTest::newRow("a day with nothing") << KeyValues{{u"0040,0100/0040,0002"_s, day(30)}}
                                            << QStringList{};
    }

    void queryFindsTheStepsItMatches()
    {
        QFETCH(KeyValues, values);
        QFETCH(QStringList, steps);
        // Each query is sent declaring UTF-8, so the non-Latin-1 names in the keys are read as
        // such.
        const WorklistAnswer answer =
            findWorklist(port(), kAeTitle, worklistDump(keysWith(values), u"ISO_IR 192"_s));
        QVERIFY2(answer.ran, qPrintable(answer.log));
        QCOMPARE(answer.finalStatus(), u"Success"_s);
        QCOMPARE(stepIds(answer), steps);
        // Besides the ids, each response's values are checked against the row its step id names.
        for (const WorklistResponse &response : answer.responses)
            compareWithDatabase(response);
    }

    // A response holds the keys asked and no others; one the list has no value for comes back empty.
    void responseHoldsExactlyTheKeysAsked()
    {
        // Only three keys are asked, and the list holds no value for 0010,1030. Botha has A2 and
        // E501; A2 starts first.
        const WorklistAnswer answer = findWorklist(
            port(), kAeTitle,
            worklistDump({u"(0010,0010) PN [Botha*]"_s, u"(0010,1030) DS []"_s, u">(0040,0009) SH []"_s}));
        QVERIFY2(answer.ran, qPrintable(answer.log));
        QCOMPARE(answer.responses.size(), 2);
        // The map is compared whole, so any key beyond these four, a character set included, fails
        // the test. The sequence itself shows as "1 items".
        QCOMPARE(answer.responses.first(),
                 (WorklistResponse{{u"0010,0010"_s, u"Botha^Johan"_s},
                                   {u"0010,1030"_s, u""_s},
                                   {u"0040,0100"_s, u"1 items"_s},
                                   {u"0040,0100/0040,0009"_s, u"A2"_s}}));
    }

    // Names in Latin-1 go out in ISO_IR 100, those beyond it in UTF-8 (ISO_IR 192); plain ones with
    // no character set at all; the query's own set is read for its values.
    void characterSetFollowsTheNames_data()
    {
        QTest::addColumn<QString>("queryCharset");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("charset");
        QTest::newRow("Latin-1 query, Latin-1 name") << u"ISO_IR 100"_s << u"Müller^Hans"_s << u"ISO_IR 100"_s;
        QTest::newRow("UTF-8 query, Latin-1 name") << u"ISO_IR 192"_s << u"Müller^Hans"_s << u"ISO_IR 100"_s;
        QTest::newRow("beyond Latin-1") << u"ISO_IR 192"_s << u"Ωmega^Zoë"_s << u"ISO_IR 192"_s;
        QTest::newRow("plain ASCII") << QString() << u"Botha^Johan"_s << QString();
    }

    void characterSetFollowsTheNames()
    {
        QFETCH(QString, queryCharset);
        QFETCH(QString, name);
        QFETCH(QString, charset);
        const WorklistAnswer answer = findWorklist(
            port(), kAeTitle, worklistDump({u"(0010,0010) PN ["_s + name + u']'}, queryCharset));
        QVERIFY2(answer.ran, qPrintable(answer.log));
        QVERIFY(!answer.responses.isEmpty());
        const WorklistResponse &first = answer.responses.first();
        QCOMPARE(first.value(u"0010,0010"_s), name);
        // When both the query and the names are plain, the response carries no 0008,0005.
        // Otherwise it names the set its own names need: a UTF-8 query for Müller gets ISO_IR 100.
        if (charset.isEmpty() && queryCharset.isEmpty())
            QVERIFY(!first.contains(u"0008,0005"_s));
        else
            QCOMPARE(first.value(u"0008,0005"_s), charset);
    }

    // An appointment's study UID is made once and stays the same at every query.
    void appointmentStudyUidIsStable()
    {
        // ACC* matches A1 and A3, in start order.
        const QString dump = worklistDump({u"(0020,000d) UI []"_s, u"(0008,0050) SH [ACC*]"_s});
        const WorklistAnswer first = findWorklist(port(), kAeTitle, dump);
        QVERIFY2(first.ran, qPrintable(first.log));
        QCOMPARE(first.responses.size(), 2);
        const QString a1 = first.responses.at(0).value(u"0020,000d"_s);
        const QString a3 = first.responses.at(1).value(u"0020,000d"_s);
        // The 64-character limit is the DICOM maximum for UI values. The two appointments must get
        // different UIDs.
        QVERIFY(a1.startsWith(u"2.25."_s) && a1.size() <= 64);
        QVERIFY(a1 != a3);
        // Moved to another time, the appointment keeps its UID.
        QVERIFY(m_fixture->execute(u"UPDATE tblAppointments SET StartTime = '16:00' WHERE AppointmentID = 1"_s));
        const WorklistAnswer second = findWorklist(port(), kAeTitle, dump);
        QCOMPARE(second.responses.size(), 2);
        QCOMPARE(second.responses.at(0).value(u"0020,000d"_s), a1);
    }

    // A query that no match can be made of is refused with a failure status, and the service goes on.
    void badQueryGetsAFailureStatus_data()
    {
        QTest::addColumn<QString>("dump");
        QTest::addColumn<QString>("status");
        // A900 and C000, as findscu names them.
        const QString notWorklist = u"Error: DataSetDoesNotMatchSOPClass"_s;
        QTest::newRow("date not a date") << worklistDump({u">(0040,0002) DA [2026-12-13]"_s}) << notWorklist;
        QTest::newRow("range of two dashes") << worklistDump({u">(0040,0002) DA [20261213-20261214-]"_s})
                                             << notWorklist;
        QTest::newRow("range backwards") << worklistDump({u">(0040,0002) DA [20261214-20261213]"_s}) << notWorklist;
        QTest::newRow("time out of the day") << worklistDump({u">(0040,0003) TM [2500]"_s}) << notWorklist;
        // Written out as a raw dump, since keysWith cannot make a sequence with two items.
        QTest::newRow("two step items") << u"(0040,0100) SQ\n(fffe,e000) -\n(0008,0060) CS [CT]\n(fffe,e00d) -\n"
                                           u"(fffe,e000) -\n(0008,0060) CS [MR]\n(fffe,e00d) -\n(fffe,e0dd) -\n"_s
                                        << notWorklist;
        QTest::newRow("a query/retrieve level") << worklistDump({u"(0008,0052) CS [STUDY]"_s}) << notWorklist;
        QTest::newRow("unknown character set")
            << worklistDump({u"(0010,0010) PN [M\xfc*]"_s}, u"ISO 2022 IR 87"_s) << u"Failed: UnableToProcess"_s;
    }

    void badQueryGetsAFailureStatus()
    {
        QFETCH(QString, dump);
        QFETCH(QString, status);
        const WorklistAnswer answer = findWorklist(port(), kAeTitle, dump);
        // The log is shown on failure. Afterwards a C-ECHO must still succeed, so the service is
        // still taking associations.
        QVERIFY2(answer.finalStatus() == status, qPrintable(answer.log));
        QVERIFY(answer.responses.isEmpty());
        QCOMPARE(echoWorklist(port(), kAeTitle), 0);
    }

    // findscu's C-CANCEL ends the responses early with the cancel status. The list is long enough
    // that the server is still sending when the cancel comes: what the network holds is less.
    void cancelEndsTheResponses()
    {
        // 20000 extra appointments for patient 878 today at 12:00 make a list long enough to be
        // cut off. findscu's --cancel 3 sends the cancel after three responses.
        constexpr int kRows = 20000;
        QVERIFY(m_fixture->execute(
            u"INSERT INTO tblAppointments (PATID, ModalityID, AppDate, StartTime, Duration)"
            u" SELECT 878, 1, '"_s + storedDay(0) + u"', '12:00', 5 FROM (WITH RECURSIVE n(i) AS"
            u" (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < "_s + QString::number(kRows) + u") SELECT i FROM n) x"_s));
        const WorklistAnswer answer =
            findWorklist(port(), kAeTitle, worklistDump({u"(0010,0010) PN []"_s}), {u"--cancel"_s, u"3"_s});
        QVERIFY2(answer.ran, qPrintable(answer.log.right(2000)));
        QCOMPARE(answer.finalStatus(), u"Cancel: MatchingTerminatedDueToCancelRequest"_s);
        // At least the three responses before the cancel arrive, but fewer than the list holds.
        QVERIFY2(answer.responses.size() >= 3 && answer.responses.size() < kRows, qPrintable(QString::number(answer.responses.size())));
        // The association goes on after a cancel: the same service answers the next query in full.
        QCOMPARE(findWorklist(port(), kAeTitle, worklistDump({u"(0008,0050) SH [ACC100]"_s})).responses.size(), 1);
    }

    // The server's stop ends an association in the middle of its list: the modality gets a failure,
    // never a list that looks whole, and the port is closed.
    void stopEndsAListBeingSent()
    {
        // 50000 extra rows keep the server sending while stop() runs.
        QVERIFY(m_fixture->execute(
            u"INSERT INTO tblAppointments (PATID, ModalityID, AppDate, StartTime, Duration)"
            u" SELECT 878, 1, '"_s + storedDay(0) + u"', '12:00', 5 FROM (WITH RECURSIVE n(i) AS"
            u" (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 50000) SELECT i FROM n) x"_s));
        QTemporaryDir folder;
        QFile dump(folder.filePath(u"q.dump"_s));
        QVERIFY(dump.open(QIODevice::WriteOnly));
        dump.write(worklistDump({u"(0010,0010) PN []"_s}).toLatin1());
        dump.close();
        // dump2dcm turns the text dump into the DICOM query file that findscu reads.
        QCOMPARE(QProcess::execute(u"dump2dcm"_s, {dump.fileName(), folder.filePath(u"q.wl"_s)}), 0);
        QProcess findscu;
        // Merged channels put findscu's verbose log and its response lines into one stream.
        findscu.setProcessChannelMode(QProcess::MergedChannels);
        findscu.start(u"findscu"_s, {u"-v"_s, u"-W"_s, u"-aec"_s, kAeTitle, u"127.0.0.1"_s, QString::number(port()),
                                     folder.filePath(u"q.wl"_s)});
        QByteArray log;
        // The second logged response shows that the list is in flight before stop() is called.
        QTRY_VERIFY_WITH_TIMEOUT((log += findscu.readAll()).contains("Find Response: 2 "), 30000);
        m_fixture->server->stop();
        QVERIFY(findscu.waitForFinished(30000));
        log += findscu.readAll();
        QVERIFY2(!log.contains("Final Find Response (Success)"), log.right(500).constData());
        // A failing C-ECHO after stop() shows that the port is closed.
        QVERIFY(echoWorklist(port(), kAeTitle) != 0);
    }

    // 50 modalities holding their associations at once, each reading the day's list on its own
    // thread: every list comes whole.
    void fiftyAssociationsAtOnceGetWholeLists()
    {
        constexpr int kAssociations = 50;
        constexpr int kExtraSteps = 300;
        QVERIFY(m_fixture->execute(
            u"INSERT INTO tblAppointments (PATID, ModalityID, AppDate, StartTime, Duration)"
            u" SELECT 878, 1, '"_s + storedDay(0) + u"', '12:00', 5 FROM (WITH RECURSIVE n(i) AS"
            u" (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < "_s + QString::number(kExtraSteps) + u") SELECT i FROM n) x"_s));
        // 300 extra rows plus A1, A2 and E501 make 303 responses for today.
        const int expected = kExtraSteps + 3; // A1, A2 and E501 are today's too
        QTemporaryDir folder;
        QFile dump(folder.filePath(u"q.dump"_s));
        QVERIFY(dump.open(QIODevice::WriteOnly));
        dump.write(worklistDump({u"(0010,0010) PN []"_s, u">(0040,0002) DA ["_s + dicomDay(0) + u']'}).toLatin1());
        dump.close();
        QCOMPARE(QProcess::execute(u"dump2dcm"_s, {dump.fileName(), folder.filePath(u"q.wl"_s)}), 0);
        // The query is loaded once and copied below, on this thread, before any thread starts.
        DcmDataset query;
        QString error;
        QVERIFY2(loadWorklistQuery(folder.filePath(u"q.wl"_s), &query, &error), qPrintable(error));

        std::vector<std::unique_ptr<WorklistAssociation>> associations;
        for (int i = 0; i < kAssociations; ++i) {
            associations.push_back(std::make_unique<WorklistAssociation>());
            QVERIFY2(associations.back()->open("127.0.0.1", port(), kAeTitle, &error), qPrintable(error));
        }
        // A copy of the query for each, made here: copying walks the original's list with its cursor.
        std::vector<std::unique_ptr<DcmDataset>> queries;
        for (int i = 0; i < kAssociations; ++i)
            queries.push_back(std::make_unique<DcmDataset>(query));
        std::vector<int> counts(kAssociations, 0);
        std::vector<QString> errors(kAssociations);
        std::vector<std::thread> threads;
        for (size_t i = 0; i < size_t(kAssociations); ++i)
            threads.emplace_back([&, i] { counts[i] = associations[i]->find(*queries[i], &errors[i]); });
        for (std::thread &thread : threads)
            thread.join();
        for (int i = 0; i < kAssociations; ++i)
            QVERIFY2(counts[size_t(i)] == expected, qPrintable(QString::number(counts[size_t(i)]) + u' ' + errors[size_t(i)]));
    }

    // The accepting thread hands each connection on at once: a peer that connects and says nothing
    // holds up no modality, however long it may take to ask; and at that time-out it is closed.
    void silentPeerHoldsNoOneUp()
    {
        // At 300 seconds, the silent peer would be waited for long after the echo and find below
        // have been answered.
        QVERIFY(restart([](ServerOptions &options) { options.worklistRequestSeconds = 300; }));
        QTcpSocket silent;
        silent.connectToHost(QHostAddress::LocalHost, port());
        QVERIFY(silent.waitForConnected(kServerWaitMs));
        QCOMPARE(echoWorklist(port(), kAeTitle), 0);
        QCOMPARE(findWorklist(port(), kAeTitle, worklistDump({u"(0008,0050) SH [ACC100]"_s})).responses.size(), 1);
        // Answered while the silent peer is still waited for.
        QVERIFY(!silent.waitForDisconnected(200));
        QCOMPARE(silent.state(), QAbstractSocket::ConnectedState);

        // Restarted with one second, a silent peer is closed well within the 30 s wait. The echo
        // that follows shows that the service still answers.
        QVERIFY(restart([](ServerOptions &options) { options.worklistRequestSeconds = 1; }));
        QTcpSocket brief;
        brief.connectToHost(QHostAddress::LocalHost, port());
        QVERIFY(brief.waitForConnected(kServerWaitMs));
        QVERIFY(brief.waitForDisconnected(30000));
        QCOMPARE(echoWorklist(port(), kAeTitle), 0);
    }

    // Beyond 64 connections at once a modality is rejected for the moment, properly and at once, and
    // served again when one has gone.
    void connectionBeyondTheLimitIsRejected()
    {
        std::vector<std::unique_ptr<QTcpSocket>> held;
        // A grace of 300000 ms lets no silent peer give way during the test, so the 65th
        // association is rejected.
        QVERIFY(fillWithSilentPeers(300000, &held));
        QString log;
        QVERIFY(echoWorklist(port(), kAeTitle, u"127.0.0.1"_s, &log) != 0);
        QVERIFY2(log.contains(u"Rejected Transient"_s) && log.contains(u"congestion"_s, Qt::CaseInsensitive),
                 qPrintable(log));
        // Aborting one held socket frees a place. QTRY retries the echo until the server has
        // noticed the close.
        held.front()->abort();
        QTRY_COMPARE_WITH_TIMEOUT(echoWorklist(port(), kAeTitle), 0, 30000);
    }

    // Peers that connect and say nothing cannot hold a full port between them: after the grace, the
    // one silent longest gives its place to a newcomer, and only it.
    void silentConnectionsGiveWayOnAFullPort()
    {
        std::vector<std::unique_ptr<QTcpSocket>> held;
        // The grace of 200 ms has passed after the 300 ms wait. The newcomer's echo then succeeds
        // by displacing the first peer to connect, the one silent longest.
        QVERIFY(fillWithSilentPeers(200, &held));
        QTest::qWait(300);
        QCOMPARE(echoWorklist(port(), kAeTitle), 0);
        QVERIFY(held.front()->state() == QAbstractSocket::UnconnectedState || held.front()->waitForDisconnected(5000));
        int stillHeld = 0;
        for (const auto &socket : held) {
            socket->waitForReadyRead(0); // takes in a close the server may have sent
            stillHeld += socket->state() == QAbstractSocket::ConnectedState;
        }
        // The other 63 of the 64 held places must stay connected.
        QCOMPARE(stillHeld, 63);
    }

    // The port listens on the server's bind address only, as the command port does.
    void portListensOnTheBindAddress()
    {
        QVERIFY(restart([](ServerOptions &options) { options.bindAddress = QHostAddress(u"127.0.0.2"_s); }));
        QCOMPARE(echoWorklist(port(), kAeTitle, u"127.0.0.2"_s), 0);
        QString log;
        QVERIFY(echoWorklist(port(), kAeTitle, u"127.0.0.1"_s, &log) != 0);
        QVERIFY2(log.contains(u"refused"_s, Qt::CaseInsensitive), qPrintable(log));
    }

    // echoscu is answered on the worklist's AE title; another title is turned away.
    void echoIsAnsweredOnTheAeTitle()
    {
        QCOMPARE(echoWorklist(port(), kAeTitle), 0);
        QVERIFY(echoWorklist(port(), u"SOMEONE_ELSE"_s) != 0);
        // With the wrong title the association is never made, so findscu does not run its query.
        const WorklistAnswer other = findWorklist(port(), u"SOMEONE_ELSE"_s, worklistDump({u"(0010,0010) PN []"_s}));
        QVERIFY(!other.ran);
        QVERIFY(other.responses.isEmpty());
    }

    // The worklist stays off unless the server is given a port for it; a broken site table keeps the
    // server from starting, naming the line.
    void worklistNeedsItsPortAndAReadableSiteTable()
    {
        // No dicomPort is set, so the server reports port 0 for the worklist.
        ServerFixture plain(QStringList{});
        QVERIFY(plain.start());
        QCOMPARE(plain.server->dicomPort(), quint16(0));

        ServerFixture broken(QStringList{});
        QFile sites(broken.dir.filePath(u"sites.txt"_s));
        QVERIFY(sites.open(QIODevice::WriteOnly));
        sites.write("modality 3 CT CT_ROOM2\nmodality 4 ct-scanner CT_ROOM3\n");
        sites.close();
        broken.options.dicomPort = freeTcpPort();
        broken.options.worklistSites = sites.fileName();
        // The server is made and started directly, not through fixture start(), so the failure
        // text can be read.
        broken.server = std::make_unique<ZelServer>();
        QString error;
        broken.options.databasePath = broken.dir.filePath(u"broken.sqlite"_s);
        QVERIFY(!broken.server->start(broken.options, &error));
        QVERIFY2(error.contains(u"sites.txt:2"_s) && error.contains(u"ct-scanner"_s), qPrintable(error));
    }

private:
    // Read from the options, which init checked against the server's port and restart keeps as
    // they are.
    quint16 port() const { return m_fixture->options.dicomPort; }

    // The server again on the same database, with some options changed.
    // A server whose 64 places are all held by peers that connect and say nothing; after `graceMs`
    // such a one may give its place to a newcomer.
    bool fillWithSilentPeers(int graceMs, std::vector<std::unique_ptr<QTcpSocket>> *held)
    {
        // Sixty-four connections fill the port's places. The first that fails to connect makes the
        // whole call fail.
        if (!restart([graceMs](ServerOptions &options) {
                options.worklistRequestSeconds = 300;
                options.worklistSilentGraceMs = graceMs;
            }))
            return false;
        for (int i = 0; i < 64; ++i) {
            held->push_back(std::make_unique<QTcpSocket>());
            held->back()->connectToHost(QHostAddress::LocalHost, port());
            if (!held->back()->waitForConnected(kServerWaitMs))
                return false;
        }
        return true;
    }

    // The old server is destroyed first, before the changed options are applied and a new one is
    // started on the fixture.
    bool restart(const std::function<void(ServerOptions &)> &change)
    {
        m_fixture->server.reset();
        change(m_fixture->options);
        return m_fixture->start();
    }
    ServerFixture &f() { return *m_fixture; }

    // The response's values against the row its step id names, read from the database here.
    void compareWithDatabase(const WorklistResponse &response)
    {
        // An id starting with 'A' names an AppointmentID, and any other id a StudyID. The rest of
        // the id, such as "501" from "E501", goes into the WHERE clause.
        const QString step = response.value(u"0040,0100/0040,0009"_s);
        const bool appointment = step.startsWith(u'A');
        const QString id = step.mid(1);
        const auto value = [this](const QString &sql) { return f().value(sql); };
        const QString rowSql = appointment
                                   ? u" FROM tblAppointments a JOIN tblPatienten p ON p.PATID = a.PATID"
                                     u" JOIN tblModality m ON m.ModalityID = a.ModalityID WHERE a.AppointmentID = "_s + id
                                   : u" FROM tblStudies a JOIN tblPatienten p ON p.PATID = a.PATID WHERE a.StudyID = "_s + id;
        // Each field runs its own SELECT against the same joined row.
        const auto field = [&](const QString &column) { return value(u"SELECT "_s + column + rowSql); };

        // The name goes out as Nachname^Vorname, for example Botha^Johan.
        QCOMPARE(response.value(u"0010,0010"_s),
                 field(u"p.PATNachname"_s).toString() + u'^' + field(u"p.PATVorname"_s).toString());
        QCOMPARE(response.value(u"0010,0020"_s), field(u"p.PATID1"_s).toString());
        QCOMPARE(response.value(u"0010,0030"_s), yyyymmdd(field(u"p.PATGebDatum"_s)));
        QCOMPARE(response.value(u"0010,0040"_s), field(u"p.PATGeschlecht"_s).toString());
        QCOMPARE(response.value(u"0040,1001"_s), step);
        if (appointment) {
            QCOMPARE(response.value(u"0008,0050"_s), field(u"a.AccessionNumber"_s).toString());
            QCOMPARE(response.value(u"0032,1060"_s), field(u"a.BodyPart"_s).toString());
            // Appointments have no referrer, so 0008,0090 is empty for them.
            QCOMPARE(response.value(u"0008,0090"_s), QString());
            QCOMPARE(response.value(u"0040,0100/0040,0002"_s), yyyymmdd(field(u"a.AppDate"_s)));
            // A StartTime of "08:30" becomes "083000".
            QCOMPARE(response.value(u"0040,0100/0040,0003"_s), field(u"a.StartTime"_s).toString().remove(u':') + u"00");
            QCOMPARE(response.value(u"0040,0100/0040,0011"_s), field(u"m.Room"_s).toString());
            // ModalityID 5 is not in the site table, so A4 is expected as OT with no AE title.
            const auto station = kStations.value(u"modality "_s + field(u"a.ModalityID"_s).toString(),
                                                 {u"OT"_s, QString()});
            QCOMPARE(response.value(u"0040,0100/0008,0060"_s), station.first);
            QCOMPARE(response.value(u"0040,0100/0040,0001"_s), station.second);
            QVERIFY(response.value(u"0020,000d"_s).startsWith(u"2.25."_s));
        } else {
            QCOMPARE(response.value(u"0008,0050"_s), field(u"a.StudyNr"_s).toString());
            QCOMPARE(response.value(u"0020,000d"_s), field(u"a.StudyUID"_s).toString());
            QStringList procedures;
            // The descriptions are read one at a time by OFFSET, in ProcID order, and joined with
            // ", ".
            const qint64 count = f().scalar(u"SELECT COUNT(*) FROM tblStudyProcedures WHERE StudyID = "_s + id);
            for (qint64 i = 0; i < count; ++i) {
                procedures << value(u"SELECT i.ICD9Description FROM tblStudyProcedures sp JOIN tblICD9 i"
                                    u" ON i.ICD9ID = sp.ICD9ID WHERE sp.StudyID = "_s + id
                                    + u" ORDER BY sp.ProcID LIMIT 1 OFFSET "_s + QString::number(i))
                                  .toString();
            }
            // A study with no procedures, such as 503, shows its StudyDesc instead.
            QCOMPARE(response.value(u"0032,1060"_s),
                     procedures.isEmpty() ? field(u"a.StudyDesc"_s).toString() : procedures.join(u", "_s));
            // E503 has no referrer, so the join finds no row and an empty string is expected.
            QCOMPARE(response.value(u"0008,0090"_s),
                     value(u"SELECT u.UeberweiserName FROM tblUeberweiser u JOIN tblStudies s"
                           u" ON s.FKeyUeberweiserID = u.UeberweiserID WHERE s.StudyID = "_s + id).toString());
            QCOMPARE(response.value(u"0040,0100/0040,0002"_s), yyyymmdd(field(u"a.StudyDate"_s)));
            // The stored "1899-12-30 13:05" keeps only "13:05" and becomes "130500".
            QCOMPARE(response.value(u"0040,0100/0040,0003"_s),
                     field(u"a.StudyTime"_s).toString().right(5).remove(u':') + u"00");
            const auto station = kStations.value(u"department "_s + field(u"a.Department"_s).toString(),
                                                 {u"OT"_s, QString()});
            QCOMPARE(response.value(u"0040,0100/0008,0060"_s), station.first);
            QCOMPARE(response.value(u"0040,0100/0040,0001"_s), station.second);
        }
        // For both kinds of step, the step description must equal the requested procedure
        // description.
        QCOMPARE(response.value(u"0040,0100/0040,0007"_s), response.value(u"0032,1060"_s));
    }

    // Made in init and destroyed in cleanup. restart replaces only its server and keeps the folder
    // and options.
    std::unique_ptr<ServerFixture> m_fixture;
};

QTEST_MAIN(TestServerWorklist)
#include "tst_serverworklist.moc"
