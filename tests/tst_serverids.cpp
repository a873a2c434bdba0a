// NewID: ids that are never handed out twice.

#include "support/serverfixture.h"

#include "commandcontext.h"
#include "commandregistry.h"
#include "commandrequest.h"
#include "database.h"
#include "demoseed.h"
#include "seedreports.h"
#include "replywriter.h"
#include "serveroptions.h"
#include "sqlvaluelist.h"
#include "userstore.h"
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

// Checks the NewID command through a live server and raw wire requests: ids go up by one, outlast
// a restart, jump past rows stored by other means, stay distinct under concurrent and split
// requests, and stay within the signed 32-bit range.
class TestServerIds : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { ZEL_REQUIRE_TEST_DATABASE(); }
    void newIdIsAboveEveryIdAndSurvivesRestart_data();
    void newIdIsAboveEveryIdAndSurvivesRestart();
    void severalClientsAtOnceGetDistinctIds();
    void twoServersOnOneDatabaseNeverHandOutAnIdTwice();
    void idsStayInTheClientsRange();
};

// Each row gives a table, an insert that stores a row with id 5000 in it, and the id the first
// NewID must return; for patients, examinations and documents that is one above the seeded row
// count.
void TestServerIds::newIdIsAboveEveryIdAndSurvivesRestart_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("insertHigh"); // stores a row with id 5000
    QTest::addColumn<qint64>("first");

    QTest::newRow("patients") << u"tblPatienten"_s
                              << u"INSERT INTO tblPatienten (PATID, PATID1, PATNachname) VALUES (5000, 'x5000', 'X')"_s
                              << qint64(DemoSeed::PatientCount + 1);
    QTest::newRow("examinations") << u"tblStudies"_s
                                  << u"INSERT INTO tblStudies (StudyID, StudyNr) VALUES (5000, 99)"_s
                                  << qint64(DemoSeed::ExaminationCount + 1);
    QTest::newRow("referrers") << u"tblUeberweiser"_s
                               << u"INSERT INTO tblUeberweiser (UeberweiserID, UeberweiserName) VALUES (5000, 'X')"_s
                               << qint64(25);
    QTest::newRow("documents") << u"tblDocuments"_s << u"INSERT INTO tblDocuments (DocID) VALUES (5000)"_s
                               << qint64(DemoReportCount + 1);
}

// For the patients row the expected replies trace as PatientCount+1, PatientCount+2, then
// PatientCount+3 after the restart, and finally 5001 once the row with id 5000 exists.
void TestServerIds::newIdIsAboveEveryIdAndSurvivesRestart()
{
    QFETCH(QString, table);
    QFETCH(QString, insertHigh);
    QFETCH(qint64, first);

    ServerFixture f;
    QVERIFY(f.start());
    const QByteArray request = "CMDNewID|" + WireCodec::encode(table) + "/CMD";
    {
        ServerPeer peer(f.server->commandPort());
        QVERIFY(peer.waitConnected());
        QCOMPARE(peer.exchange(request), numberReply(first));
        QCOMPARE(peer.exchange(request), numberReply(first + 1));
    }

    // An id handed out is never handed out again, not even after a restart on the same file.
    f.server.reset();
    // The second start runs without the seed option, so first+2 must come from what the first run
    // left in the same database.
    f.options.seed.clear();
    QVERIFY(f.start());
    {
        ServerPeer peer(f.server->commandPort());
        QVERIFY(peer.waitConnected());
        QCOMPARE(peer.exchange(request), numberReply(first + 2));
        // A row stored with a higher id by other means moves the next id above it.
        QSqlQuery query(f.server->database().connection());
        QVERIFY2(query.exec(insertHigh), qPrintable(query.lastError().text()));
        // 5001 is the stored 5000 plus one; the counter alone would only have reached first+3.
        QCOMPARE(peer.exchange(request), numberReply(5001));
    }
}

void TestServerIds::severalClientsAtOnceGetDistinctIds()
{
    ServerFixture f;
    QVERIFY(f.start());
    constexpr int kClients = 12;
    constexpr int kRounds = 5;
    std::vector<std::unique_ptr<ServerPeer>> peers;
    for (int i = 0; i < kClients; ++i) {
        peers.push_back(std::make_unique<ServerPeer>(f.server->commandPort()));
        QVERIFY(peers.back()->waitConnected());
    }
    // Every client sends its requests before any reply is read, some in pieces.
    for (int round = 0; round < kRounds; ++round) {
        for (int i = 0; i < kClients; ++i) {
            // Clients 0, 3, 6 and 9 send their request through sendInPieces, so the server must
            // put together requests that arrive in fragments.
            if (i % 3 == 0)
                peers[i]->sendInPieces("CMDNewID|tblStudies/CMD", 5);
            else
                peers[i]->send("CMDNewID|tblStudies/CMD");
        }
    }
    // A set drops repeats, so a size of exactly 60 means no id was given to two requests.
    QSet<int> ids;
    for (auto &peer : peers) {
        for (int round = 0; round < kRounds; ++round) {
            const int id = ExtractID(WireCodec::decode(peer->nextReply()));
            QVERIFY(id > DemoSeed::ExaminationCount);
            ids.insert(id);
        }
    }
    QCOMPARE(ids.size(), kClients * kRounds);
    // LastID must equal ExaminationCount + 60: the counter moved exactly once per draw, with none
    // skipped and none repeated.
    QCOMPARE(f.scalar(u"SELECT LastID FROM tblNewID WHERE TableName = 'tblStudies'"_s),
             qint64(DemoSeed::ExaminationCount + kClients * kRounds));
}

// A main and a second server on one database (here both in this process, with connections of their
// own), clients on both drawing ids of two tables at the same time: every id is handed out once, and
// the last one remembered is the highest.
void TestServerIds::twoServersOnOneDatabaseNeverHandOutAnIdTwice()
{
    ServerFixture f;
    QVERIFY(f.start());
    // The second server takes the same options, and so the same database, but without the seed.
    ServerOptions secondOptions = f.options;
    secondOptions.seed.clear();
    ZelServer second;
    QString error;
    QVERIFY2(second.start(secondOptions, &error), qPrintable(error));

    constexpr int kClientsPerServer = 6;
    constexpr int kRounds = 15;
    std::vector<std::unique_ptr<ServerPeer>> peers;
    for (int i = 0; i < 2 * kClientsPerServer; ++i) {
        // Odd indexes connect to the second server and even ones to the first, 6 clients on each.
        peers.push_back(std::make_unique<ServerPeer>(i % 2 ? second.commandPort() : f.server->commandPort()));
        QVERIFY(peers.back()->waitConnected());
    }
    // Rounds 2, 5, 8, 11 and 14 draw patient ids, so 5 of the 15 rounds draw patient ids and 10
    // draw study ids.
    const auto request = [](int round) {
        return round % 3 == 2 ? QByteArray("CMDNewID|tblPatienten/CMD") : QByteArray("CMDNewID|tblStudies/CMD");
    };
    for (int round = 0; round < kRounds; ++round) {
        for (auto &peer : peers)
            peer->send(request(round));
    }
    QSet<int> studies;
    QSet<int> patients;
    for (auto &peer : peers) {
        for (int round = 0; round < kRounds; ++round) {
            const QByteArray reply = peer->nextReply();
            const int id = ExtractID(WireCodec::decode(reply));
            QVERIFY2(id > 0, reply.constData());
            // The reply is checked against the set for the table that this round asked for,
            // because the two tables count separately.
            QSet<int> &drawn = round % 3 == 2 ? patients : studies;
            QVERIFY2(!drawn.contains(id), qPrintable(u"%1 handed out twice"_s.arg(id)));
            drawn.insert(id);
        }
    }
    // 12 clients × (15 − 15/3) = 12 × 10 = 120 study ids.
    const int studyDraws = 2 * kClientsPerServer * (kRounds - kRounds / 3);
    QCOMPARE(studies.size(), studyDraws);
    QCOMPARE(f.scalar(u"SELECT LastID FROM tblNewID WHERE TableName = 'tblStudies'"_s),
             qint64(DemoSeed::ExaminationCount + studyDraws));
    // Patients are compared with the size of the set: 12 clients × 5 rounds = 60 above
    // PatientCount.
    QCOMPARE(f.scalar(u"SELECT LastID FROM tblNewID WHERE TableName = 'tblPatienten'"_s),
             qint64(DemoSeed::PatientCount + patients.size()));
}

void TestServerIds::idsStayInTheClientsRange()
{
    // Here the patients table starts empty, since the first NewID below answers 1.
    ServerFixture f(false);
    QVERIFY(f.start());
    {
        ServerPeer peer(f.server->commandPort());
        QVERIFY(peer.waitConnected());
        // Every registration is the id followed by this same tail of fields.
        const QByteArray row = ", 'F1', 'A', Null, Null, '1970-01-01', 'M', 1/CMD";
        // Each id is above 2147483647: 2^31, the largest signed 64-bit value, and a 20-digit
        // number beyond even that. All three must be refused with error 200.
        for (const QByteArray &id : {"2147483648"_ba, "9223372036854775807"_ba, "99999999999999999999"_ba}) {
            const QByteArray reply = peer.exchange("CMDPATNEW|" + id + row);
            QVERIFY2(reply.startsWith("ERROR|200|"), reply.constData());
        }
        // The refused registrations stored nothing, so NewID still begins at 1.
        QCOMPARE(peer.exchange("CMDNewID|tblPatienten/CMD"), numberReply(1));
        // The largest id the client can read may be registered, but NewID does not go past it.
        QCOMPARE(peer.exchange("CMDPATNEW|2147483647" + row), numberReply(1));
        QCOMPARE(peer.exchange("CMDNewID|tblPatienten/CMD"), numberReply(2));
        QCOMPARE(peer.exchange("CMDNewID|tblPatienten/CMD"), numberReply(3));
    }
    // A row another program stored beyond the range does not stop NewID, not even after a restart.
    QSqlQuery query(f.server->database().connection());
    QVERIFY(query.exec(u"INSERT INTO tblPatienten (PATID, PATID1, PATNachname) VALUES (9223372036854775807, 'x', 'X')"_s));
    // The row with id 4 is within range and above the last id handed out, 3, so it has to raise
    // the next id. The row at the 64-bit maximum has to be ignored.
    QVERIFY(query.exec(u"INSERT INTO tblPatienten (PATID, PATID1, PATNachname) VALUES (4, 'y', 'Y')"_s));
    f.server.reset();
    QVERIFY(f.start());
    ServerPeer peer(f.server->commandPort());
    QVERIFY(peer.waitConnected());
    // 5 is the in-range row 4 plus one, reached after a restart despite the row at the 64-bit
    // maximum.
    QCOMPARE(peer.exchange("CMDNewID|tblPatienten/CMD"), numberReply(5));
    QCOMPARE(peer.exchange("CMDNewID|tblPatienten/CMD"), numberReply(6));
}

QTEST_GUILESS_MAIN(TestServerIds)
#include "tst_serverids.moc"
