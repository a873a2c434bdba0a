// The patient commands: value lists, registration, update and search.

#include "support/serverfixture.h"

#include "commandcontext.h"
#include "commandregistry.h"
#include "commandrequest.h"
#include "database.h"
#include "demoseed.h"
#include "replywriter.h"
#include "serveroptions.h"
#include "sqlvaluelist.h"
#include "userstore.h"
#include "zelserver.h"
#include "handlers/patients.h"

#include "link/replyhelpers.h"
#include "wire/wirecodec.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QProcess>
#include <QRandomGenerator>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

#include <memory>
#include <utility>
#include <vector>

using namespace Qt::StringLiterals;

// Each private slot is one test that QTest runs in declaration order, and a slot with a matching
// _data slot runs once per row that the _data slot adds.
class TestServerPatients : public QObject
{
    Q_OBJECT

private slots:
    // QTest calls initTestCase once, before the first test, so every test below depends on this
    // check.
    void initTestCase() { ZEL_REQUIRE_TEST_DATABASE(); }
    void sqlValueListsAreReadSafely_data();
    void sqlValueListsAreReadSafely();
    void patientsAreRegisteredFoundAndUpdated();
    void patientSearchUsesLikePatterns_data();
    void patientSearchUsesLikePatterns();
    void searchOrderAndCaseAreAlikeOnEveryDatabase_data();
    void searchOrderAndCaseAreAlikeOnEveryDatabase();
    void badPatientValuesAreRefused_data();
    void badPatientValuesAreRefused();
    void valuesHoldingReplyMarkersAreRefused_data();
    void valuesHoldingReplyMarkersAreRefused();
    void searchesWalkTheIndexes_data();
    void searchesWalkTheIndexes();
};

// Each input is a SQL value list; the expected text joins one kind:text pair per value with '|'.
// For example 'O''Brien' becomes T:O'Brien, because the doubled quote is read back as a single
// one.
void TestServerPatients::sqlValueListsAreReadSafely_data()
{
    QTest::addColumn<QString>("list");
    QTest::addColumn<QString>("expected"); // kind:text per value, or "error"
    QTest::newRow("registration") << "4711, '12345678', 'O''Brien', 'Mary', 'MO', '1970-01-31', 'F',  2"
                                  << "N:4711|T:12345678|T:O'Brien|T:Mary|T:MO|T:1970-01-31|T:F|N:2";
    // Null is recognised in any letter case and with extra spaces around it. It yields kind 0 with
    // empty text.
    QTest::newRow("nulls in any case") << "1, 'A', Null, NULL,  NUll" << "N:1|T:A|0:|0:|0:";
    QTest::newRow("comma and quote inside text") << "'a, b', 'it''s', ''''" << "T:a, b|T:it's|T:'";
    // The doubled quotes keep everything up to the final quote inside one text value, so the SQL
    // comes back as text with its quotes undoubled.
    QTest::newRow("injection stays text") << "1, 'x''); DROP TABLE tblPatienten; --'" << "N:1|T:x'); DROP TABLE tblPatienten; --";
    QTest::newRow("negative and decimal") << "-3, 2.5" << "N:-3|N:2.5";
    QTest::newRow("unclosed quote") << "1, 'abc" << "error";
    QTest::newRow("bare word") << "1, DROP" << "error";
    QTest::newRow("missing comma") << "'a' 'b'" << "error";
    // Two commas with nothing between them are an error, not a null.
    QTest::newRow("empty value") << "1,,2" << "error";
}

// Parses the list. An expected "error" requires no result and a non-empty message. Otherwise each
// value is turned into its kind letter and text and compared with the row.
void TestServerPatients::sqlValueListsAreReadSafely()
{
    QFETCH(QString, list);
    QFETCH(QString, expected);
    QString error;
    const auto values = SqlValueList::parse(list, &error);
    if (expected == u"error") {
        QVERIFY(!values);
        QVERIFY(!error.isEmpty());
        return;
    }
    // On failure the parser's message is printed with the test's failure.
    QVERIFY2(values, qPrintable(error));
    QStringList seen;
    for (const SqlValueList::Value &v : *values) {
        // Any kind other than Null or Number is shown as T.
        const QString kind = v.kind == SqlValueList::Value::Kind::Null     ? u"0"_s
                             : v.kind == SqlValueList::Value::Kind::Number ? u"N"_s
                                                                            : u"T"_s;
        seen.append(kind + u':' + v.text);
    }
    QCOMPARE(seen.join(u'|'), expected);
}

// Runs the client's registration, search and update commands on one connection, then restarts the
// server and searches again. The inner block destroys the peer before the server is reset, so no
// connection outlives its server.
void TestServerPatients::patientsAreRegisteredFoundAndUpdated()
{
    ServerFixture f(false);
    QVERIFY(f.start());
    {
        ServerPeer peer(f.server->commandPort());
        QVERIFY(peer.waitConnected());
        // The registration chain on one connection, as the client sends it.
        QCOMPARE(peer.exchange("CMDNewID|tblPatienten/CMD"), numberReply(1));
        // The folder number is sent raw here but with its quote doubled inside PATNEW's SQL
        // literal. The same lookup answers 0 before the registration and 1 after it.
        QCOMPARE(peer.exchange("CMDPATID1|F-0001'x/CMD"), numberReply(0));
        QCOMPARE(peer.exchange("CMDPATNEW|1, 'F-0001''x', 'O''Brien', 'Mary', 'MO', '1970-01-31', 'F',  1/CMD"),
                 numberReply(1));
        QCOMPARE(peer.exchange("CMDPATID1|F-0001'x/CMD"), numberReply(1));
        // The same folder number again is refused, not stored twice.
        QCOMPARE(peer.exchange("CMDPATNEW|2, 'F-0001''x', 'Smith', Null, Null, '1980-02-29', Null,  NUll/CMD"),
                 numberReply(0));
        QCOMPARE(peer.exchange("CMDPATNEW|3, 'F-0003', 'Smith', Null, Null, '1980-02-29', Null,  NUll/CMD"),
                 numberReply(1));
        // Both patterns are %, so every row comes back. Null values appear as empty fields between
        // the bars.
        QCOMPARE(peer.exchange("CMDPATLIST|%|%/CMD"),
                 QByteArray("CMDDATA\r\n1|F-0001'x|O'Brien|Mary|MO|1970-01-31|F|1\r\n"
                            "3|F-0003|Smith|||1980-02-29||\r\n/CMDDATA\r\n"));
        QCOMPARE(peer.exchange("CMDPATUPDATE|1|F-0001''x|O''Brian|Null|MO|1970-01-30|F|2/CMD"), numberReply(1));
        // An update of an id that does not exist answers 0.
        QCOMPARE(peer.exchange("CMDPATUPDATE|99|F-9|Nobody|Null|Null|1970-01-30|Null| NUll/CMD"), numberReply(0));
        // Taking another patient's folder number is refused.
        QCOMPARE(peer.exchange("CMDPATUPDATE|3|F-0001''x|Smith|Null|Null|1980-02-29|Null| NUll/CMD"), numberReply(0));
    }
    // Everything survives a restart.
    f.server.reset();
    QVERIFY(f.start());
    ServerPeer peer(f.server->commandPort());
    QVERIFY(peer.waitConnected());
    // The surname pattern matches O'Brian regardless of case, and _ stands for the one changed
    // letter. The expected row shows what the earlier update stored.
    QCOMPARE(peer.exchange("CMDPATLIST|F-0001%|o'br_an/CMD"),
             QByteArray("CMDDATA\r\n1|F-0001''x|O'Brian||MO|1970-01-30|F|2\r\n/CMDDATA\r\n"));
    // Two rows: the PATNEW with the repeated folder number stored nothing.
    QCOMPARE(f.scalar(u"SELECT COUNT(*) FROM tblPatienten"_s), 2);
}

// Row counts for LIKE patterns over the four patients the test registers. "m%" gives 3 (the two
// Müller spellings and Meyer, but not Abrahams). "M_ller" gives 2, since _ matches the one
// non-ASCII byte as well as u. "123%" gives 2 (12345678 and 12399999).
void TestServerPatients::patientSearchUsesLikePatterns_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<int>("rows");
    QTest::newRow("everything") << QByteArray("CMDPATLIST|%|%/CMD") << 4;
    QTest::newRow("surname prefix, any case") << QByteArray("CMDPATLIST|%|m%/CMD") << 3;
    QTest::newRow("one character") << QByteArray("CMDPATLIST|%|M_ller/CMD") << 2;
    QTest::newRow("folder pattern") << QByteArray("CMDPATLIST|123%|%/CMD") << 2;
    QTest::newRow("both") << QByteArray("CMDPATLIST|123%|Meyer/CMD") << 1;
    QTest::newRow("exact folder") << QByteArray("CMDPATLIST|12345678|%/CMD") << 1;
    QTest::newRow("nothing") << QByteArray("CMDPATLIST|%|Zulu%/CMD") << 0;
}

// Registers four patients, each answered with 1, then sends the search and counts the records in
// the reply.
void TestServerPatients::patientSearchUsesLikePatterns()
{
    QFETCH(QByteArray, request);
    QFETCH(int, rows);
    ServerFixture f(false);
    QVERIFY(f.start());
    ServerPeer peer(f.server->commandPort());
    QVERIFY(peer.waitConnected());
    for (const QByteArray &row : {QByteArray("1, '12345678', 'M\xfcller', Null, Null, '1970-01-01', 'M', 0"),
                                  QByteArray("2, '12399999', 'Meyer', Null, Null, '1970-01-01', 'F', 1"),
                                  QByteArray("3, '55500000', 'Muller', Null, Null, '1970-01-01', 'M', 0"),
                                  QByteArray("4, '55511111', 'Abrahams', Null, Null, '1970-01-01', 'F', 1")})
        QCOMPARE(peer.exchange("CMDPATNEW|" + row + "/CMD"), numberReply(1));
    const QByteArray reply = peer.exchange(request);
    QVERIFY(reply.startsWith("CMDDATA\r\n"));
    // Every line ends in CRLF, so the CMDDATA header and the /CMDDATA trailer account for the 2
    // that are subtracted.
    QCOMPARE(int(reply.count("\r\n")) - 2, rows);
}

// Expected folder numbers, in order, for searches over nine patients. In "everything", Adams
// without a first name (F2) comes before alice (F3) and Bob (F1). MUELLER comes before the
// non-ASCII Müller because u has a lower code than that byte. The surname starting with byte \xc4
// comes last, above every ASCII letter.
void TestServerPatients::searchOrderAndCaseAreAlikeOnEveryDatabase_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("folders"); // of the records, in their order
    // By surname and first name as their letters' codes go, ASCII letters in any case, a missing
    // first name before the others; the other letters as they are.
    QTest::newRow("everything") << QByteArray("CMDPATLIST|%|%/CMD") << QByteArray("F2 F3 F1 F4 F7 F6 F9 ab\\12 F5");
    QTest::newRow("prefix in small letters") << QByteArray("CMDPATLIST|%|a%/CMD") << QByteArray("F2 F3 F1");
    QTest::newRow("other letters as they are") << QByteArray("CMDPATLIST|%|m\xfc%/CMD") << QByteArray("F6");
    // Only ASCII letters fold case, so the uppercase form of the non-ASCII letter finds nothing.
    QTest::newRow("other letters in another case") << QByteArray("CMDPATLIST|%|M\xdc%/CMD") << QByteArray();
    QTest::newRow("one character") << QByteArray("CMDPATLIST|%|_ULU/CMD") << QByteArray("ab\\12");
    // The backslash matches itself and does not escape the following %, which still matches "12".
    // The folder match ignores the case of "ab".
    QTest::newRow("backslash is a character") << QByteArray("CMDPATLIST|AB\\%|%/CMD") << QByteArray("ab\\12");
    // The _ after the backslash still matches one character, here "1".
    QTest::newRow("backslash escapes nothing") << QByteArray("CMDPATLIST|AB\\_2|%/CMD") << QByteArray("ab\\12");
    // Quotes and question marks are letters of the pattern, never SQL.
    QTest::newRow("quote in the pattern") << QByteArray("CMDPATLIST|%|o'h%/CMD") << QByteArray("F9");
    QTest::newRow("question mark is a character") << QByteArray("CMDPATLIST|%|%?/CMD") << QByteArray("F9");
    // The examination search reads its folder pattern alike.
    QTest::newRow("examinations by folder") << QByteArray("CMDStdlist|%|AB\\%/CMD") << QByteArray("ab\\12");
}

// Registers nine patients, links one study to patient 8, then collects the folder field of each
// returned record in reply order.
void TestServerPatients::searchOrderAndCaseAreAlikeOnEveryDatabase()
{
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, folders);
    ServerFixture f(false);
    QVERIFY(f.start());
    ServerPeer peer(f.server->commandPort());
    QVERIFY(peer.waitConnected());
    for (const QByteArray &row : {QByteArray("1, 'F1', 'adams', 'Bob', Null, '1970-01-01', 'M', 0"),
                                  QByteArray("2, 'F2', 'Adams', Null, Null, '1970-01-01', 'M', 0"),
                                  QByteArray("3, 'F3', 'Adams', 'alice', Null, '1970-01-01', 'F', 1"),
                                  QByteArray("4, 'F4', 'Baker', 'Carl', Null, '1970-01-01', 'M', 0"),
                                  QByteArray("5, 'F5', '\xc4rger', 'Dora', Null, '1970-01-01', 'F', 1"),
                                  QByteArray("6, 'F6', 'M\xfcller', 'Eva', Null, '1970-01-01', 'F', 1"),
                                  QByteArray("7, 'F7', 'MUELLER', 'Fritz', Null, '1970-01-01', 'M', 0"),
                                  QByteArray("8, 'ab\\12', 'Zulu', 'Gus', Null, '1970-01-01', 'M', 0"),
                                  QByteArray("9, 'F9', 'O''Hara?', 'Ida', Null, '1970-01-01', 'F', 1")})
        QCOMPARE(peer.exchange("CMDPATNEW|" + row + "/CMD"), numberReply(1));
    // Inserted directly because this test sends no command that creates a study.
    QVERIFY(f.server->database().execute(u"INSERT INTO tblStudies (StudyID, StudyNr, PATID) VALUES (1, 500, 8)"_s, nullptr));
    const QByteArray reply = peer.exchange(request);
    QVERIFY2(reply.startsWith("CMDDATA\r\n"), reply.constData());
    QList<QByteArray> found;
    const bool examinations = request.startsWith("CMDStdlist");
    // Splitting on '\n' and trimming drops the '\r'. The CMDDATA and /CMDDATA lines hold no bar,
    // so the size check skips them.
    for (const QByteArray &record : reply.split('\n')) {
        const QList<QByteArray> fields = record.trimmed().split('|');
        if (fields.size() > 1)
            found.append(fields.at(examinations ? 0 : 1));
    }
    QCOMPARE(found.join(' '), folders);
}

// Each request breaks one rule; "seven values", for example, sends one value fewer than the eight
// a registration carries.
void TestServerPatients::badPatientValuesAreRefused_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::newRow("seven values") << QByteArray("CMDPATNEW|1, 'F1', 'A', Null, Null, '1970-01-01', 'M'/CMD");
    QTest::newRow("no surname") << QByteArray("CMDPATNEW|1, 'F1', '', Null, Null, '1970-01-01', 'M', 1/CMD");
    QTest::newRow("not a date") << QByteArray("CMDPATNEW|1, 'F1', 'A', Null, Null, '31.01.1970', 'M', 1/CMD");
    QTest::newRow("id not a number") << QByteArray("CMDPATNEW|'x', 'F1', 'A', Null, Null, '1970-01-01', 'M', 1/CMD");
    QTest::newRow("broken list") << QByteArray("CMDPATNEW|1, 'F1', 'A, Null/CMD");
    QTest::newRow("update without id") << QByteArray("CMDPATUPDATE||F1|A|Null|Null|1970-01-01|M|1/CMD");
    QTest::newRow("update race not a number") << QByteArray("CMDPATUPDATE|1|F1|A|Null|Null|1970-01-01|M|x/CMD");
    QTest::newRow("list with one pattern") << QByteArray("CMDPATLIST|%/CMD");
}

// Each request must be answered with an error whose decoded text, as ServerErrorText returns it,
// holds exactly two CRLF.
void TestServerPatients::badPatientValuesAreRefused()
{
    QFETCH(QByteArray, request);
    ServerFixture f(false);
    QVERIFY(f.start());
    ServerPeer peer(f.server->commandPort());
    QVERIFY(peer.waitConnected());
    const QByteArray reply = peer.exchange(request);
    QVERIFY2(reply.startsWith("ERROR|200|"), reply.constData());
    QCOMPARE(ServerErrorText(WireCodec::decode(reply)).count(u"\r\n"_s), 2);
    // The table stays empty, so the refusal comes before anything is stored.
    QCOMPARE(f.scalar(u"SELECT COUNT(*) FROM tblPatienten"_s), 0);
}

// The markers appear in mixed letter case, which shows they are refused regardless of case.
void TestServerPatients::valuesHoldingReplyMarkersAreRefused_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QString>("field");
    QTest::newRow("end marker in the surname")
        << QByteArray("CMDPATNEW|1, 'F1', 'Smith/cmddata', Null, Null, '1970-01-01', 'M', 1/CMD") << u"surname"_s;
    QTest::newRow("data marker in the first name")
        << QByteArray("CMDPATNEW|1, 'F1', 'Smith', 'CmdData', Null, '1970-01-01', 'M', 1/CMD") << u"first name"_s;
    QTest::newRow("request end in the folder number")
        << QByteArray("CMDPATNEW|1, 'F1/Cmd', 'Smith', Null, Null, '1970-01-01', 'M', 1/CMD") << u"folder number"_s;
    QTest::newRow("file marker in the initials")
        << QByteArray("CMDPATNEW|1, 'F1', 'Smith', Null, '/Report', '1970-01-01', 'M', 1/CMD") << u"initials"_s;
    QTest::newRow("update of the surname")
        << QByteArray("CMDPATUPDATE|1|F1|Smith CMDDATA|Null|Null|1970-01-01|M|1/CMD") << u"surname"_s;
}

void TestServerPatients::valuesHoldingReplyMarkersAreRefused()
{
    QFETCH(QByteArray, request);
    QFETCH(QString, field);
    // Sent back inside a list, such a value would end the list for the client there, dropping every
    // later row: it is refused, with the field named.
    ServerFixture f(false);
    QVERIFY(f.start());
    ServerPeer peer(f.server->commandPort());
    QVERIFY(peer.waitConnected());
    // A valid patient with id 1 is registered first. This gives the update row a target and lets
    // the final list show that nothing was changed.
    QCOMPARE(peer.exchange("CMDPATNEW|1, 'F1', 'Smith', Null, Null, '1970-01-01', 'M', 1/CMD"), numberReply(1));
    const QByteArray reply = peer.exchange(request);
    QVERIFY2(reply.startsWith("ERROR|200|"), reply.constData());
    // The error names the field that held the marker.
    QVERIFY2(WireCodec::decode(reply).contains(u"the "_s + field + u" contains"_s), reply.constData());
    QCOMPARE(peer.exchange("CMDPATLIST|%|%/CMD"), "CMDDATA\r\n1|F1|Smith|||1970-01-01|M|1\r\n/CMDDATA\r\n"_ba);
}

// For each pair of patterns, the index the plan must use. The folder-prefix row is not sorted,
// because its rows still need ordering by name after the folder index finds them.
void TestServerPatients::searchesWalkTheIndexes_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("surname");
    QTest::addColumn<QString>("index");
    QTest::addColumn<bool>("sorted"); // the index gives the order: no sorting step

    QTest::newRow("folder number prefix") << u"123%"_s << u"%"_s << u"idxPatientenFolder"_s << false;
    QTest::newRow("surname prefix") << u"%"_s << u"smi%"_s << u"idxPatientenSurname"_s << true;
    QTest::newRow("surname with one unknown letter") << u"%"_s << u"M_ller"_s << u"idxPatientenSurname"_s << true;
    QTest::newRow("both prefixes") << u"55%"_s << u"Ab%"_s << u"idxPatientenSurname"_s << true;
    QTest::newRow("everything") << u"%"_s << u"%"_s << u"idxPatientenSurname"_s << true;
}

// Builds the search SQL for the database's dialect and reads its plan. PostgreSQL and SQLite show
// plans in different forms.
void TestServerPatients::searchesWalkTheIndexes()
{
    QFETCH(QString, folder);
    QFETCH(QString, surname);
    QFETCH(QString, index);
    QFETCH(bool, sorted);

    ServerFixture f;
    QVERIFY(f.start());
    Database &database = f.server->database();
    // search.sql holds placeholders, and search.values pairs each placeholder with its pattern.
    const PatientSearchSql search = patientSearchSql(database.dialect(), folder, surname);
    if (database.dialect().isPostgres()) {
        // PostgreSQL chooses by cost, and on the small demo table reading it all may cost less. With
        // reading it all (and sorting, where the index is to give the order) made dear, the plan
        // shows whether the index can serve the search.
        QVERIFY(database.execute(u"SET enable_seqscan = off"_s, nullptr));
        QVERIFY(database.execute(sorted ? u"SET enable_sort = off"_s : u"SET enable_sort = on"_s, nullptr));
        QVERIFY(database.execute(u"SET enable_bitmapscan = off"_s, nullptr));
        // EXPLAIN cannot be prepared: the test's patterns stand in the text, longest placeholder first.
        QString sql = search.sql;
        auto values = search.values;
        // Replacing longer placeholders first keeps a shorter one that is a prefix of another, for
        // example :p1 inside :p10, from being replaced within it.
        std::sort(values.begin(), values.end(), [](const auto &a, const auto &b) { return a.first.size() > b.first.size(); });
        for (const auto &[placeholder, value] : values)
            sql.replace(placeholder, u'\'' + value + u'\'');
        QSqlQuery plan(database.connection());
        QVERIFY2(plan.exec(u"EXPLAIN "_s + sql), qPrintable(plan.lastError().text()));
        QStringList steps;
        while (plan.next())
            steps.append(plan.value(0).toString());
        const QString text = steps.join(u" / "_s);
        // PostgreSQL prints unquoted index names in lower case, hence toLower(). \b stops a longer
        // index name that begins the same way from matching.
        QVERIFY2(text.contains(QRegularExpression(u"Index (Only )?Scan using "_s + index.toLower() + u"\\b"_s)),
                 qPrintable(text));
        // Where the index is to give the order, the plan may hold no Sort step.
        QVERIFY2(!text.contains(u"Sort"_s) || !sorted, qPrintable(text));
        // With any pattern other than %, the plan must hold Index Cond, showing it reads a range
        // of the index.
        if (surname != u"%"_s || folder != u"%"_s)
            QVERIFY2(text.contains(u"Index Cond"_s), qPrintable(text)); // a range of the index, not all of it
        return;
    }
    // SQLite can prepare EXPLAIN QUERY PLAN, so the patterns are bound as values. Column 3 of each
    // plan row is its detail text.
    QSqlQuery plan = database.prepare(u"EXPLAIN QUERY PLAN "_s + search.sql);
    for (const auto &[placeholder, value] : search.values)
        plan.bindValue(placeholder, value);
    QVERIFY(Database::run(plan, nullptr));
    QStringList steps;
    while (plan.next())
        steps.append(plan.value(3).toString());
    const QString text = steps.join(u" / "_s);
    QVERIFY2(text.contains(QRegularExpression(u"USING (COVERING )?INDEX "_s + index + u"\\b"_s)), qPrintable(text));
    // TEMP B-TREE is SQLite's sorting step, which is not allowed where the index gives the order.
    QVERIFY2(!text.contains(u"TEMP B-TREE"_s) || !sorted, qPrintable(text));
    if (surname != u"%"_s || folder != u"%"_s)
        QVERIFY2(text.contains(u"SEARCH"_s), qPrintable(text)); // a range of the index, not all of it
}

// Supplies main() with a QCoreApplication and runs every test slot of the class.
QTEST_GUILESS_MAIN(TestServerPatients)
#include "tst_serverpatients.moc"
