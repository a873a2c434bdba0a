// One rule for the arguments of every command: what a whole number is, the range of ids, counts and
// flags, the forms of days and times, and how a refused argument is answered.

#include "handlers/handlerkit.h"

#include "support/serverfixture.h"

#include <QTest>

using namespace Qt::StringLiterals;
using Handlers::NumberRange;

// Tests the server's argument reading in two ways: directly, against the Handlers parsing and
// formatting helpers, and end to end, by sending raw command requests from data rows and checking
// each answer. Date and time helpers are compared against Qt's own parsers and formatters over a
// list of good and bad texts, including texts that are both invalid. initTestCase builds one
// ServerFixture seeded with departmentRows, and every later slot shares it through f(), so it must
// run first. Each command row goes through answerLeavesTheDatabaseAsItWas, which requires an equal
// snapshot after the request. NumberRange is declared a metatype so it can be a QTest data column.
Q_DECLARE_METATYPE(NumberRange)

namespace {

// Enough of a department for every command below to find what it names.
QStringList departmentRows()
{
    // The ids seeded here are the ones the requests below name: patient 877 with folder 12345678,
    // referrer 12, doctor 3, procedure 305, archive 3, modality 3, X-ray number 100, examination
    // 51234 and appointment 1 at 10:00 on 2008-05-12. No document is seeded, which the dictation
    // test relies on.
    return {
        u"INSERT INTO tblPatienten (PATID, PATID1, PATNachname, Rasse) VALUES (877, '12345678', 'Smith', 1)"_s,
        u"INSERT INTO tblUeberweiser (UeberweiserID, UeberweiserName) VALUES (12, 'Casualty')"_s,
        u"INSERT INTO tblDoctors (DoctorID, DoctorName) VALUES (3, 'Dr. Naidoo')"_s,
        u"INSERT INTO tblICD9 (ICD9ID, ICD9Code, ICD9Description) VALUES (305, '87.44', 'Chest X-ray PA')"_s,
        u"INSERT INTO tblArchives (ArchiveID, ArchiveName, Active) VALUES (3, 'Main', 1)"_s,
        u"INSERT INTO tblModality (ModalityID, ModalityName, Room, Description, SortOrder) VALUES (3, 'CT', 'Room 2', 'CT', 1)"_s,
        u"INSERT INTO tblXRay (XRayNumber, Status) VALUES (100, 0)"_s,
        u"INSERT INTO tblStudies (StudyID, StudyNr, PATID, FKeyUeberweiserID, StudyDesc, StudyUID, StudyDate, Department,"
        u" OfficeHours, HospitalPrivate, InOutPatient) VALUES (1, 51234, 877, 12, '51234', '2.25.1', '2008-03-05', 0, 0, 0, 0)"_s,
        u"INSERT INTO tblStudyProcedures (StudyNr, ICD9ID, PATID1, StudyID) VALUES (51234, 305, '12345678', 1)"_s,
        u"INSERT INTO tblAppointments (AppointmentID, PATID, ModalityID, AppDate, StartTime, Duration, Emergency)"
        u" VALUES (1, 877, 3, '2008-05-12', '10:00', 30, 0)"_s,
    };
}

// A new examination with one value of the fifteen in place of the one `at` names (from 0).
QByteArray studyWith(int at, const QByteArray &value)
{
    // Test names give the meaning of some positions: 0 the study id, 1 the X-ray number, 2 the
    // description, 3 the patient id, 4 the archive id, 5 the referrer id, 6 the status, 11 the
    // department and 14 the UID. All other values stay as listed, so rows differ only at `at`. For
    // example, studyWith(3, "0") sends "CMDSTDNEW|4711, 51299, 51299, 0, 3, 12, ..." up to
    // "'u4711'/CMD".
    QList<QByteArray> values = {"4711", "51299", "51299", "877", "3", "12", "-2", "'w'", "0", "0", "1", "1",
                                "'2008-03-05'", "'1899-12-30 14:35'", "'u4711'"};
    // `at` must lie in 0..14, because QList::operator[] does no bounds check in release builds.
    values[at] = value;
    return "CMDSTDNEW|" + values.join(", ") + "/CMD";
}

// Both arguments are pasted in verbatim, so quotes given by the caller reach the server.
// patientWith("'9'", "1") yields "CMDPATNEW|'9', 'F9', 'Jones', Null, Null, '1970-01-01', 'M',
// 1/CMD", while patientWith("+9", "1") yields an unquoted "+9".
QByteArray patientWith(const QByteArray &id, const QByteArray &race)
{
    return "CMDPATNEW|" + id + ", 'F9', 'Jones', Null, Null, '1970-01-01', 'M', " + race + "/CMD";
}

// The fields are joined by "','" with no quote before the first field or after the last.
// bookingWith("877", "3", "30") yields
// "CMDTermNeu|877','3','20080513','11:00','Chest','','30','','/CMD".
QByteArray bookingWith(const QByteArray &patient, const QByteArray &modality, const QByteArray &duration)
{
    return "CMDTermNeu|" + patient + "','" + modality + "','20080513','11:00','Chest','','" + duration + "','','/CMD";
}

} // namespace

// QTest runs the private slots in declaration order, with initTestCase first. Each slot with a
// _data companion runs once per row.
class TestServerArguments : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        ZEL_REQUIRE_TEST_DATABASE();
        m_fixture = std::make_unique<ServerFixture>(departmentRows());
        // If initTestCase fails, QTest skips every remaining test function, so no command test
        // runs against a server that did not start.
        QVERIFY(m_fixture->start());
    }

    // The lists read and write their stored dates and times themselves: exactly as Qt's form parser
    // and formatter do, for the plain forms and for everything else.
    void storedFormsReadAsQtReadsThem_data()
    {
        QTest::addColumn<QString>("text");
        // Every text goes to every helper, so date texts are also tried as clock times and clock
        // times as dates. The helpers must agree with Qt even where both give an invalid value.
        // The list covers leap days, zero fields, one-digit fields, other separators, blanks,
        // full-width digits and a letter O in place of a zero.
        for (const char *text : {"2008-05-12", "0001-01-01", "9999-12-31", "2024-02-29", "2023-02-29", "2008-13-01",
                                 "2008-00-10", "2008-05-00", "0000-05-12", "2008-5-12", "2008-05-1", "2008/05/12",
                                 "20080512", "2008-05-12 ", " 2008-05-12", "２００８-05-12", "", "08:30", "8:30", "23:59",
                                 "24:00", "12:60", "00:00", "7:5", "08-30", "08:30:00", "0830", "ab:cd", "１２:00",
                                 "20080229", "20080230", "00000512", "19991231", "2008051", "200805123", "2008O512",
                                 "2008-5-1", "+2008051"})
            QTest::newRow(text) << QString::fromUtf8(text);
    }
    void storedFormsReadAsQtReadsThem()
    {
        QFETCH(QString, text);
        // The day is parsed once and reused below, so dottedDay and weekdayName are also compared
        // on an invalid QDate, for which Qt's toString returns an empty string.
        const QDate day = QDate::fromString(text, u"yyyy-MM-dd"_s);
        QCOMPARE(Handlers::storedDay(text), day);
        QCOMPARE(Handlers::storedClock(text), QTime::fromString(text, u"HH:mm"_s));
        QCOMPARE(Handlers::dottedDay(day), day.toString(u"dd.MM.yyyy"_s));
        QCOMPARE(Handlers::weekdayName(day), day.toString(u"dddd"_s));
        // The days of the requests: a date of the form, written exactly so between blanks, or none.
        const QString request = text.trimmed();
        // The helpers get the untrimmed text, so they must trim it themselves. A value is expected
        // only when the trimmed text has exactly the form's length and Qt accepts it. For example,
        // " 2008-05-12" trims to 10 characters, the size of "yyyy-MM-dd", so isoDate must give
        // 2008-05-12. The 9-character "2008-5-12" must give nothing. The dash in the form picks
        // isoDate and its absence picks day.
        for (const QString &form : {u"yyyyMMdd"_s, u"yyyy-MM-dd"_s}) {
            const QDate byQt = QDate::fromString(request, form);
            const std::optional<QDate> expected =
                request.size() == form.size() && byQt.isValid() ? std::optional<QDate>(byQt) : std::nullopt;
            QCOMPARE(form.contains(u'-') ? Handlers::isoDate(text) : Handlers::day(text), expected);
        }
    }
    void clockTextsWriteAsQtWritesThem()
    {
        // QTime::addSecs wraps around midnight, so clockText must wrap the same way. 1441 gives
        // "00:01", -61 gives "22:59", 3000 (50 hours) gives "02:00" and -3000 gives "22:00".
        for (const qint64 minutes : {0, 1, 59, 60, 509, 1439, 1440, 1441, -1, -61, 3000, -3000})
            QCOMPARE(Handlers::clockText(minutes), QTime(0, 0).addSecs(minutes * 60).toString(u"HH:mm"_s));
    }

    void wholeNumbersHaveOneForm_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<NumberRange>("range");
        QTest::addColumn<qint64>("expected"); // -1: refused (no range below holds -1)
        const NumberRange id = Handlers::kId;
        QTest::newRow("digits") << u"4711"_s << id << qint64(4711);
        QTest::newRow("blanks around") << u" \t4711 "_s << id << qint64(4711);
        QTest::newRow("leading zeros") << u"0051234"_s << id << qint64(51234);
        // The largest id is 2^31-1. The next row shows that one more is refused, not wrapped.
        QTest::newRow("largest id") << u"2147483647"_s << id << qint64(2147483647);
        QTest::newRow("one above the largest id") << u"2147483648"_s << id << qint64(-1);
        // The text overflows even 64 bits and must be refused rather than wrapped or clamped.
        QTest::newRow("beyond 64 bits") << u"99999999999999999999"_s << id << qint64(-1);
        QTest::newRow("plus sign") << u"+5"_s << id << qint64(-1);
        QTest::newRow("blank inside") << u"4 711"_s << id << qint64(-1);
        QTest::newRow("decimal point") << u"5.0"_s << id << qint64(-1);
        QTest::newRow("exponent") << u"1e3"_s << id << qint64(-1);
        // Only ASCII digits count: a digit from another script is refused.
        QTest::newRow("other digits") << u"\u0665"_s << id << qint64(-1);
        QTest::newRow("empty") << QString() << id << qint64(-1);
        // kSigned allows negatives, so this refusal comes from the bare sign, not from the range.
        QTest::newRow("sign alone") << u"-"_s << Handlers::kSigned << qint64(-1);
        // The same text "0" is refused under kId and accepted as 0 under kIdOrNone. The range, not
        // the text, decides.
        QTest::newRow("0 is no id") << u"0"_s << id << qint64(-1);
        QTest::newRow("0 is none") << u"0"_s << Handlers::kIdOrNone << qint64(0);
        QTest::newRow("no sign where nothing is negative") << u"-5"_s << Handlers::kCount << qint64(-1);
        QTest::newRow("negative where it may be") << u"-2"_s << Handlers::kSigned << qint64(-2);
        // Under kSigned, -2^31 is the lowest accepted value and one below it is refused.
        QTest::newRow("lowest 32-bit") << u"-2147483648"_s << Handlers::kSigned << qint64(-2147483648LL);
        QTest::newRow("below 32 bits") << u"-2147483649"_s << Handlers::kSigned << qint64(-1);
        // The kSmallSigned range stops below 32768.
        QTest::newRow("beyond 16 bits") << u"32768"_s << Handlers::kSmallSigned << qint64(-1);
    }

    void wholeNumbersHaveOneForm()
    {
        QFETCH(QString, text);
        QFETCH(NumberRange, range);
        QFETCH(qint64, expected);
        // value_or(-1) turns a refusal into -1, which is how the expected column marks it.
        QCOMPARE(Handlers::wholeNumber(text, range).value_or(-1), expected);
    }

    void daysAndTimesHaveTheirForms()
    {
        // Blanks around the compact form are accepted. 2008 has a 29 February and 2007 does not.
        QCOMPARE(Handlers::day(u" 20080229 ").value_or(QDate()), QDate(2008, 2, 29));
        QVERIFY(!Handlers::day(u"20070229"));
        // day takes only the compact form, and isoDate only the form with dashes and two-digit
        // month and day.
        QVERIFY(!Handlers::day(u"2008-02-29"));
        QCOMPARE(Handlers::isoDate(u"2008-02-29").value_or(QDate()), QDate(2008, 2, 29));
        QVERIFY(!Handlers::isoDate(u"2008-2-29"));
        // clockTime takes a one-digit hour but refuses minute 60.
        QCOMPARE(Handlers::clockTime(u"9:05").value_or(QTime()), QTime(9, 5));
        QVERIFY(!Handlers::clockTime(u"09:60"));
        // isDateTime needs both the date and the time. A date alone is refused.
        QVERIFY(Handlers::isDateTime(u"1899-12-30 14:35"));
        QVERIFY(!Handlers::isDateTime(u"1899-12-30"));
    }

    // Every command reads its numbers by the one rule. Each row is a value a command took before the
    // rule and refuses now (or the one it refused and takes now): the refusal names the argument's
    // value, and nothing is written.
    void commandsReadNumbersByTheOneRule_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QByteArray>("reply"); // or for a refusal, how its error names the value

        // The expected error names the value in plain quotes. For example, "+100" is expected to
        // appear as "not '+100'".
        const auto refused = [](const char *name, const QByteArray &request, const QByteArray &value) {
            QTest::newRow(name) << request << "not '" + value + "'";
        };
        // For a value sent in quotes, the error names its text without the quotes: "'9'" is
        // expected as "not the text '9'".
        const auto refusedText = [](const char *name, const QByteArray &request, const QByteArray &value) {
            QTest::newRow(name) << request << "not the text '" + value + "'";
        };
        // The X-ray number pool and the examinations.
        refused("XRayupdate, plus sign", "CMDXRayupdate|+100/CMD", "+100");
        // 2147483748 is 100 above the largest id.
        refused("XRayupdate, beyond the ids", "CMDXRayupdate|2147483748/CMD", "2147483748");
        refused("XRayupdate2, plus sign", "CMDXRayupdate2|+100/CMD", "+100");
        refused("XRayupdate2, beyond the ids", "CMDXRayupdate2|9223372036854775807/CMD", "9223372036854775807");
        refused("DelStudy, plus sign", "CMDDelStudy|+51234/CMD", "+51234");
        refused("DelStudy, beyond the ids", "CMDDelStudy|2147483648/CMD", "2147483648");
        refused("DelProc, plus sign", "CMDDelProc|+51234/CMD", "+51234");
        refused("DelProc, beyond the ids", "CMDDelProc|2147483648/CMD", "2147483648");
        refused("Proccode, plus sign", "CMDProccode|+305/CMD", "+305");
        refused("Proccode, beyond the ids", "CMDProccode|2147483648/CMD", "2147483648");
        refused("STDNEW, study id of 64 bits", studyWith(0, "9223372036854775807"), "9223372036854775807");
        refused("STDNEW, X-ray number beyond the ids", studyWith(1, "2147483648"), "2147483648");
        refused("STDNEW, plus sign", studyWith(1, "+51299"), "+51299");
        refused("STDNEW, patient id 0", studyWith(3, "0"), "0");
        refused("STDNEW, negative patient id", studyWith(3, "-877"), "-877");
        refused("STDNEW, negative archive id", studyWith(4, "-3"), "-3");
        refused("STDNEW, negative referrer id", studyWith(5, "-12"), "-12");
        // The default status of -2 is taken. One below the 32-bit range at the same position is
        // refused.
        refused("STDNEW, status beyond 32 bits", studyWith(6, "-2147483649"), "-2147483649");
        refused("STDNEW, negative department", studyWith(11, "-1"), "-1");
        refused("Procinsert, X-ray number 0", "CMDProcinsert|0, 305, '12345678'/CMD", "0");
        refused("Procinsert, negative procedure id", "CMDProcinsert|51234, -305, '12345678'/CMD", "-305");
        refused("Procinsert, procedure id beyond the ids", "CMDProcinsert|51234, 2147483648, '12345678'/CMD",
                "2147483648");
        // The row names show the positions: the first field is the examination number, the second
        // the referrer id, the fifth the class and the last the patient id.
        refused("Stdupdate, plus sign", "CMDStdupdate|+51234|12|2008-03-07|1899-12-30 09:05|0|4|1|1|51234|877/CMD",
                "+51234");
        refused("Stdupdate, negative referrer id",
                "CMDStdupdate|51234|-12|2008-03-07|1899-12-30 09:05|0|4|1|1|51234|877/CMD", "-12");
        refused("Stdupdate, negative class", "CMDStdupdate|51234|12|2008-03-07|1899-12-30 09:05|-1|4|1|1|51234|877/CMD",
                "-1");
        refused("Stdupdate, patient id beyond the ids",
                "CMDStdupdate|51234|12|2008-03-07|1899-12-30 09:05|0|4|1|1|51234|2147483648/CMD", "2147483648");
        refused("Procupdate, negative row id", "CMDProcupdate|-1|305/CMD", "-1");
        refused("Procupdate, procedure id beyond the ids", "CMDProcupdate|1|2147483648/CMD", "2147483648");
        // Patients.
        refused("PATNEW, plus sign in the id", patientWith("+9", "1"), "+9");
        refusedText("PATNEW, quoted id", patientWith("'9'", "1"), "9");
        refused("PATNEW, race/sex position of 64 bits", patientWith("9", "9223372036854775808"), "9223372036854775808");
        refused("PATNEW, negative race/sex position", patientWith("9", "-1"), "-1");
        refusedText("PATNEW, quoted race/sex position", patientWith("9", "'1'"), "1");
        refused("PATUPDATE, plus sign in the id", "CMDPATUPDATE|+877|12345678|Smith|Null|Null|1970-01-01|M|1/CMD",
                "+877");
        refused("PATUPDATE, plus sign in the race/sex position",
                "CMDPATUPDATE|877|12345678|Smith|Null|Null|1970-01-01|M|+1/CMD", "+1");
        // Report texts and dictations.
        refused("RepSend, document 0", "CMDRepSend|0, 51234, '2.25.1.txt', 'tj', 3, 'd'/CMD", "0");
        refused("RepSend, X-ray number 0", "CMDRepSend|12, 0, '2.25.1.txt', 'tj', 3, 'd'/CMD", "0");
        refused("RepSend, plus sign", "CMDRepSend|+12, 51234, '2.25.1.txt', 'tj', 3, 'd'/CMD", "+12");
        refused("RepSend of a dictation, document 0", "CMDRepSend|0, 51234, 51234, '2.25.1.wav', 'tj', 3/CMD", "0");
        refused("RepSend of a dictation, negative document", "CMDRepSend|-1, 51234, 51234, '2.25.1.wav', 'tj', 3/CMD",
                "-1");
        refused("RepSend of a dictation, document of 64 bits",
                "CMDRepSend|9223372036854775807, 51234, 51234, '2.25.1.wav', 'tj', 3/CMD", "9223372036854775807");
        refused("RepSend of a dictation, negative doctor", "CMDRepSend|17, 51234, 51234, '2.25.1.wav', 'tj', -3/CMD",
                "-3");
        refused("RepUpdate, plus sign in the doctor id", "CMDRepUpdate|tj|+3|'d'|51234/CMD", "+3");
        // Reference tables.
        refused("Refphysinsert, id beyond the ids", "CMDRefphysinsert|2147483648, 'Far Ward', 1/CMD", "2147483648");
        refusedText("Refphysinsert, quoted id", "CMDRefphysinsert|'9100', 'Far Ward', 1/CMD", "9100");
        refused("Refphysupdate, id beyond the ids", "CMDRefphysupdate|2147483648|Far Ward|1/CMD", "2147483648");
        refused("Docupdate, id beyond the ids", "CMDDocupdate|2147483648|Dr X/CMD", "2147483648");
        refused("ICD9Update, id beyond the ids", "CMDICD9Update|2147483648|1.1|X|NULL|NULL|/CMD", "2147483648");
        // Appointments.
        refused("TermCount, negative modality", "CMDTermCount|20080512|-3/CMD", "-3");
        refused("Termlist, plus sign", "CMDTermlist|20080512|+3/CMD", "+3");
        refused("WeekRec, beyond the ids", "CMDWeekRec|2147483648/CMD", "2147483648");
        refused("TermNeu, plus sign in the patient id", bookingWith("+877", "3", "30"), "+877");
        refused("TermNeu, modality 0", bookingWith("877", "0", "30"), "0");
        refused("TermNeu, plus sign in the duration", bookingWith("877", "3", "+30"), "+30");
        refused("EmNeu, plus sign in the flag",
                "CMDEmNeu|877,'3','20080513','11:00','Chest','','30','', +1/CMD", "+1");
        refused("TermId, negative patient id", "CMDTermId|-877|20080512|10:00/CMD", "-877");
        refused("EmInsert, plus sign", "CMDEmInsert|20080512|10:00|+3|1/CMD", "+3");
        refused("AppUpdate, plus sign", "CMDAppUpdate|11:00|+1/CMD", "+1");
        refused("AppEdit, plus sign in the flag", "CMDAppEdit|20080512|10:00|Chest||30||+1|1/CMD", "+1");
        refused("TermDel, plus sign", "CMDTermDel|+1/CMD", "+1");
        // A leading zero is a number like any other, also in the shift flag.
        QTest::newRow("Stat shift flag with a leading zero") << "CMDStat00113|20080301|20080331|01/CMD"_ba
                                                               << "CMDDATA\r\n0\r\n/CMDDATA\r\n"_ba;
        // A plus sign in a lookup is not an error: the lookup names no row, and the answer is an
        // empty list.
        QTest::newRow("Patdataid, plus sign names no patient") << "CMDPatdataid|+877/CMD"_ba
                                                                 << "CMDDATA\r\n/CMDDATA\r\n"_ba;
        QTest::newRow("Stddata, plus sign names no examination") << "CMDStddata|+51234/CMD"_ba
                                                                   << "CMDDATA\r\n/CMDDATA\r\n"_ba;
        QTest::newRow("Procdata, plus sign names no examination") << "CMDProcdata|+51234/CMD"_ba
                                                                    << "CMDDATA\r\n/CMDDATA\r\n"_ba;
    }

    // Each row's reply column decides whether the answer must match exactly or be a refusal.
    void commandsReadNumbersByTheOneRule() { answerLeavesTheDatabaseAsItWas(); }

    // Every text a command stores and a reply sends back is refused when it holds a marker of the
    // reply framing, at its start, its end or inside, in any case: one rule for all.
    void storedTextsRefuseTheReplyMarkers_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QByteArray>("reply"); // how the refusal names the value
        // The markers appear in mixed case and at the start, the end or inside a value:
        // "/cmddata", "CMDDATA", "/Cmd", "/REPORT" and a bare "cmddata". The check is only that
        // the error contains the field's wording.
        QTest::newRow("Docinsert, name ending in the list's end")
            << "CMDDocinsert|'Dr X /cmddata'/CMD"_ba << "the name contains"_ba;
        QTest::newRow("Docupdate, name starting with it") << "CMDDocupdate|3|CMDDATA Dr X/CMD"_ba << "the name contains"_ba;
        QTest::newRow("ICD9Insert, code") << "CMDICD9Insert|'87.44/cmddata', 'a', NULL, NULL, Null/CMD"_ba
                                          << "the code contains"_ba;
        QTest::newRow("ICD9Update, code") << "CMDICD9Update|305|/Cmd 87.44|X|NULL|NULL|/CMD"_ba << "the code contains"_ba;
        QTest::newRow("ICD9Insert, description") << "CMDICD9Insert|'87.45', 'chest /REPORT', NULL, NULL, Null/CMD"_ba
                                                 << "the description contains"_ba;
        QTest::newRow("Refphysinsert, name") << "CMDRefphysinsert|9100, 'Ward /cmddata', 1/CMD"_ba
                                             << "the name contains"_ba;
        QTest::newRow("Refphysupdate, name") << "CMDRefphysupdate|12|cmddata Ward|1/CMD"_ba << "the name contains"_ba;
        QTest::newRow("TermNeu, accession") << "CMDTermNeu|877','3','20080513','11:00','Chest','','30','','A1/cmddata/CMD"_ba
                                            << "the accession number contains"_ba;
        QTest::newRow("TermNeu, body part") << "CMDTermNeu|877','3','20080513','11:00','cmddata','','30','','/CMD"_ba
                                            << "the body part contains"_ba;
        QTest::newRow("AppEdit, information")
            << "CMDAppEdit|20080512|10:00|Chest|x /cmddata|30||0|1/CMD"_ba << "the information contains"_ba;
        // Positions 2 and 14 of the new examination take quoted texts carrying a marker.
        QTest::newRow("STDNEW, description") << studyWith(2, "'w/cmddata'") << "the study description contains"_ba;
        QTest::newRow("STDNEW, UID") << studyWith(14, "'cmddata.1'") << "the study UID contains"_ba;
        QTest::newRow("Procinsert, folder number") << "CMDProcinsert|51234, 305, '1234/cmddata'/CMD"_ba
                                                   << "the folder number contains"_ba;
    }

    void storedTextsRefuseTheReplyMarkers() { answerLeavesTheDatabaseAsItWas(); }

    // The typist of a dictation is sent back by RepLoad2 like a report text's: a marker in it is
    // refused alike.
    void markersInADictationsTypistAreRefused()
    {
        // The typist is the fifth value of the dictation form of RepSend, and the error must start
        // with the command's name.
        const QByteArray answer = f().ask("CMDRepSend|17, 51234, 51234, '2.25.1.wav', 'x /cmddata', 3/CMD");
        QVERIFY2(answer.startsWith("ERROR|200|RepSend: the typist contains"), answer.constData());
        // The count stays 0 only because no document is seeded and every earlier RepSend row was
        // refused with the database unchanged, since the fixture is shared.
        QCOMPARE(f().scalar(u"SELECT COUNT(*) FROM tblDocuments"_s), 0);
    }

private:
    // This is valid only after initTestCase has created the fixture.
    ServerFixture &f() { return *m_fixture; }

    // The row's request is answered with its reply, or refused with an error that holds the row's
    // text (a reply that is not a list), and changes nothing either way.
    void answerLeavesTheDatabaseAsItWas()
    {
        QFETCH(QByteArray, request);
        QFETCH(QByteArray, reply);
        // The snapshot is taken before asking, so any write the request makes shows as a
        // difference.
        const QString before = snapshot();
        const QByteArray answer = f().ask(request);
        // A reply starting with CMDDATA means the request must be answered, and the whole answer
        // is compared. Any other reply means a refusal with error code 200 that contains the row's
        // text.
        if (!reply.startsWith("CMDDATA")) {
            QVERIFY2(answer.startsWith("ERROR|200|"), answer.constData());
            QVERIFY2(answer.contains(reply), answer.constData());
        } else {
            QCOMPARE(answer, reply);
        }
        // Both branches require the database to be left as it was, including after a refusal.
        QCOMPARE(snapshot(), before);
    }

    // What the commands above could change.
    QString snapshot() const
    {
        // The row counts catch inserts and deletes in the tables the commands touch.
        QStringList counts;
        for (const char *table : {"tblPatienten", "tblStudies", "tblStudyProcedures", "tblDocuments", "tblAppointments",
                                  "tblUeberweiser", "tblDoctors", "tblICD9"})
            counts.append(QString::number(m_fixture->scalar(u"SELECT COUNT(*) FROM "_s + QLatin1StringView(table))));
        // Sums and single values catch changes that leave the counts alone. The seeded SUM(Status)
        // is 0, and the examination sum is 877 + 51234 + 12 + 0 = 52123. With one seeded
        // appointment, MIN(StartTime) is its own time, so a request that moves it shows here. The
        // named rows catch text changes to doctor 3, code 305, referrer 12 and appointment 1.
        for (const QString &sql : {u"SELECT SUM(Status) FROM tblXRay"_s,
                                   u"SELECT SUM(PATID + StudyNr + FKeyUeberweiserID + InOutPatient) FROM tblStudies"_s,
                                   u"SELECT SUM(ICD9ID) FROM tblStudyProcedures"_s,
                                   u"SELECT SUM(Rasse) FROM tblPatienten"_s,
                                   u"SELECT MIN(StartTime) FROM tblAppointments"_s,
                                   u"SELECT SUM(Emergency) FROM tblAppointments"_s,
                                   u"SELECT DoctorName FROM tblDoctors WHERE DoctorID = 3"_s,
                                   u"SELECT ICD9Code FROM tblICD9 WHERE ICD9ID = 305"_s,
                                   u"SELECT UeberweiserName FROM tblUeberweiser WHERE UeberweiserID = 12"_s,
                                   u"SELECT Information FROM tblAppointments WHERE AppointmentID = 1"_s})
            counts.append(m_fixture->value(sql).toString());
        // All values are joined into one string, so a single QCOMPARE reports every difference at
        // once.
        return counts.join(u'|');
    }

    // Owned by the test object, created in initTestCase and destroyed with the object.
    std::unique_ptr<ServerFixture> m_fixture;
};

// This builds a main that runs the tests under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestServerArguments)
#include "tst_serverarguments.moc"
