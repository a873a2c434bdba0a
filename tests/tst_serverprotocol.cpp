// The command port: framing of requests and replies, dispatch, limits and the test options.

#include "support/serverfixture.h"

#include "commandcontext.h"
#include "commandregistry.h"
#include "commandrequest.h"
#include "database.h"
#include "demoseed.h"
#include "recordcursor.h"
#include "replywriter.h"
#include "serveroptions.h"
#include "sqlvaluelist.h"
#include "userstore.h"
#include "zelserver.h"

#include "link/commandcatalogue.h"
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

#include <limits>
#include <memory>
#include <utility>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// Keywords of the client's command catalogue that zelserver does not serve yet. The issue that builds
// a command takes its keyword off this list; the test fails while a served keyword is still on it.
// The empty keyword stands for the GET/PUT file transfers, which have a framing of their own.
QStringList keywordsNotBuiltYet()
{
    return {};
}

} // namespace

class TestServerProtocol : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { ZEL_REQUIRE_TEST_DATABASE(); }
    void requestsArriveInAnyPieces_data();
    void requestsArriveInAnyPieces();
    void badRequestsGetErrorReplies_data();
    void badRequestsGetErrorReplies();
    void idleConnectionIsClosed();
    void replyWriterKeepsTheFraming();
    void listRowsReadStraightMatchTheGeneralWay_data();
    void listRowsReadStraightMatchTheGeneralWay();
    void registryFindsKeywordsWithoutCaseAndByPrefix();
    void hostileInputLeavesServerAndDataIntact();
    void replyInPieces();
    void silentAndFailingCommands();
    void delayedReply();

    void everyCatalogueKeywordIsServedOrNotBuiltYet();
};

void TestServerProtocol::requestsArriveInAnyPieces_data()
{
    QTest::addColumn<int>("pieceSize");
    QTest::newRow("whole") << 0;
    QTest::newRow("byte by byte") << 1;
    QTest::newRow("two bytes") << 2;
    QTest::newRow("seven bytes") << 7;
}

void TestServerProtocol::requestsArriveInAnyPieces()
{
    QFETCH(int, pieceSize);
    ServerFixture f;
    QVERIFY(f.start());
    ServerPeer peer(f.server->commandPort());
    QVERIFY(peer.waitConnected());

    // Three requests chained on one connection, the way the client sends follow-ups, with line ends
    // between two of them.
    const QByteArray requests = "CMDNewID|tblPatienten/CMD"
                                "CMDError|Error/CMD\r\n"
                                "CMDNewID|tblPatienten/CMD";
    if (pieceSize == 0)
        peer.send(requests);
    else
        peer.sendInPieces(requests, pieceSize);

    QCOMPARE(peer.nextReply(), numberReply(DemoSeed::PatientCount + 1));
    const QByteArray error = peer.nextReply();
    QCOMPARE(error, "ERROR|999|Test error requested by the client|Error\r\n"_ba);
    QCOMPARE(ServerErrorText(WireCodec::decode(error)),
             u"Servererror #999\r\nTest error requested by the client\r\nFunction: Error"_s);
    const QByteArray second = peer.nextReply();
    QCOMPARE(ExtractID(WireCodec::decode(second)), DemoSeed::PatientCount + 2);
    QCOMPARE(peer.socket.state(), QAbstractSocket::ConnectedState);
}

void TestServerProtocol::badRequestsGetErrorReplies_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<int>("number");
    QTest::addColumn<QString>("function");
    QTest::addColumn<bool>("closes");

    QTest::newRow("unknown keyword") << "CMDNoSuchThing|x/CMD"_ba << 100 << u"Dispatch"_s << false;
    QTest::newRow("no bar after keyword") << "CMDNewID/CMD"_ba << 101 << u"Framing"_s << false;
    QTest::newRow("empty keyword") << "CMD|tblPatienten/CMD"_ba << 101 << u"Framing"_s << false;
    QTest::newRow("keyword with a quote") << "CMDNew'ID|tblPatienten/CMD"_ba << 101 << u"Framing"_s << false;
    QTest::newRow("NewID of an unknown table") << "CMDNewID|tblUsers/CMD"_ba << 200 << u"NewID"_s << false;
    QTest::newRow("garbage before CMD") << "xyzCMDNewID|tblPatienten/CMD"_ba << 101 << u"Framing"_s << true;
    QTest::newRow("NUL bytes before CMD") << QByteArray("\0\0CMDError|Error/CMD", 20) << 101 << u"Framing"_s
                                          << true;
    QTest::newRow("lower-case head") << "cmdNewID|tblPatienten/CMD"_ba << 101 << u"Framing"_s << true;
    QTest::newRow("longer than the limit") << "CMDNewID|"_ba + QByteArray(5000, 'A') << 102 << u"Framing"_s
                                           << true;
    QTest::newRow("keyword longer than any") << "CMD"_ba + QByteArray(65, 'K') + "|x/CMD" << 101 << u"Framing"_s
                                             << false;
    QTest::newRow("binary after the head") << "CMD\xff\xfe\x01|\x80/CMD"_ba << 101 << u"Framing"_s << false;
    QTest::newRow("file block without data") << "PUTUID1/UIDFORMATTXT/FORMAT/PUT"_ba << 101 << u"FileTransfer"_s
                                            << true;
    QTest::newRow("end marker alone") << "/CMD"_ba << 101 << u"Framing"_s << true;
}

void TestServerProtocol::badRequestsGetErrorReplies()
{
    QFETCH(QByteArray, request);
    QFETCH(int, number);
    QFETCH(QString, function);
    QFETCH(bool, closes);

    ServerFixture f(false);
    f.options.maxRequestBytes = 4096;
    QVERIFY(f.start());
    ServerPeer peer(f.server->commandPort());
    QVERIFY(peer.waitConnected());

    const QByteArray reply = peer.exchange(request);
    QVERIFY2(reply.startsWith("ERROR|"), reply.constData());
    const QStringList fields = WireCodec::decode(reply).trimmed().split(u'|');
    QCOMPARE(fields.size(), 4);
    QCOMPARE(fields.at(1), QString::number(number));
    QVERIFY(!fields.at(2).isEmpty());
    QCOMPARE(fields.at(3), function);
    QVERIFY(ServerErrorText(WireCodec::decode(reply)).startsWith(u"Servererror #"_s + QString::number(number)));

    if (closes) {
        QVERIFY(peer.waitClosed());
    } else {
        // The framing held: the connection goes on with the next request.
        QCOMPARE(peer.exchange("CMDNewID|tblStudies/CMD"), numberReply(1));
    }
}

void TestServerProtocol::idleConnectionIsClosed()
{
    ServerFixture f(false);
    f.options.idleTimeoutMs = 300;
    QVERIFY(f.start());
    ServerPeer command(f.server->commandPort());
    ServerPeer logon(f.server->logonPort());
    QVERIFY(command.waitConnected());
    QVERIFY(logon.waitConnected());
    command.send("CMDNewID|tblStu"); // abandoned half way
    QVERIFY(command.waitClosed());
    QVERIFY(logon.waitClosed());
    QTRY_COMPARE(f.server->commandConnections(), 0);
    QTRY_COMPARE(f.server->logonConnections(), 0);
}

void TestServerProtocol::replyWriterKeepsTheFraming()
{
    ReplyWriter records(u"PATLIST"_s);
    records.beginRecords();
    records.record({u"1"_s, u"12345678"_s, u"Smith|Jones"_s, u"line\r\nbreak\rand\nmore"_s});
    records.record(QStringList{u"2"_s, u"Müller"_s});
    // Next to the end marker's letters a line break could make them frame the reply: blanks there.
    records.record({u"3"_s, u"a\r\n/cmddata"_s});
    records.endRecords();
    // Records end with CR LF; a line break inside a field travels as a lone LF, which is data.
    QCOMPARE(records.bytes(),
             "CMDDATA\r\n1|12345678|Smith Jones|line\nbreak\nand\nmore\r\n2|M\xfcller\r\n3|a  /cmddata\r\n/CMDDATA\r\n"_ba);
    QVERIFY(!records.isError());

    // A failure half way through a list still answers with a clean error reply, whose text cannot
    // break the four fields the client reads.
    records.beginRecords();
    records.record({u"3"_s});
    records.error(500, u"disk full | retry\r\nlater"_s);
    QVERIFY(records.isError());
    QCOMPARE(records.bytes(), "ERROR|500|disk full retry later|PATLIST\r\n"_ba);
    QCOMPARE(ServerErrorText(WireCodec::decode(records.bytes())),
             u"Servererror #500\r\ndisk full retry later\r\nFunction: PATLIST"_s);
}

void TestServerProtocol::listRowsReadStraightMatchTheGeneralWay_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QList<QStringList>>("rows");
    // Values that take the long way: NULL, numbers, texts beyond ASCII (one outside Latin-1, which
    // the code page puts elsewhere), the separator, line breaks, and the end marker in data that
    // another program stored.
    QTest::newRow("awkward values, several rows")
        << u"SELECT 1, NULL, 'plain', 'M\u00fcller \u20ac', 'a|b', 'line\r\nbreak\rand\nmore', 'x\r\n/CMDDATA', -42,"
           u" 9007199254740993, 2.5, '' UNION ALL SELECT 2, 'only ascii', NULL, '', '|', '\n', '/cmd', 0, 7, -0.5,"
           u" 'last'"_s
        << QList<QStringList>{{u"1"_s, QString(), u"plain"_s, u"M\u00fcller \u20ac"_s, u"a|b"_s,
                               u"line\r\nbreak\rand\nmore"_s, u"x\r\n/CMDDATA"_s, u"-42"_s, u"9007199254740993"_s,
                               u"2.5"_s, QString()},
                              {u"2"_s, u"only ascii"_s, QString(), QString(), u"|"_s, u"\n"_s, u"/cmd"_s, u"0"_s,
                               u"7"_s, u"-0.5"_s, u"last"_s}};
    QTest::newRow("no rows") << u"SELECT 1, 'a' WHERE 1 = 0"_s << QList<QStringList>{};
    QTest::newRow("one row") << u"SELECT 'one'"_s << QList<QStringList>{{u"one"_s}};
}

void TestServerProtocol::listRowsReadStraightMatchTheGeneralWay()
{
    QFETCH(QString, sql);
    QFETCH(QList<QStringList>, rows);
    QTemporaryDir dir;
    TestDatabase location(dir.filePath(u"cursor.db"_s));
    Database database;
    QString error;
    QVERIFY2(database.open(location.location(), &error), qPrintable(error));

    ReplyWriter expected;
    for (const QStringList &row : rows)
        expected.record(row);
    const QByteArray expectedRecords = expected.bytes().mid(ReplyWriter::openMarker().size());

    // Read the rows one piece per row, so every row begins a piece (the first one Qt's driver has
    // already stepped to among them), and once more the general way, whole.
    const auto read = [&](bool generic, qsizetype limit, bool *direct) -> QByteArray {
        QSqlQuery query = database.prepare(sql);
        query.setForwardOnly(true);
        if (!Database::run(query, &error))
            return QByteArray("failed: ") + error.toUtf8();
        RecordCursor cursor(std::move(query), generic);
        *direct = cursor.readsDirectly();
        QByteArray out;
        int pieces = 0;
        while (cursor.append(out, out.size() + limit) && ++pieces < 100) {
        }
        if (!cursor.failure().isEmpty())
            out += "failed: " + cursor.failure().toUtf8();
        cursor.finish();
        return out;
    };
    bool direct = false;
    bool generalDirect = true;
    const QByteArray straight = read(false, 1, &direct);
    const QByteArray general = read(true, std::numeric_limits<qsizetype>::max() / 2, &generalDirect);
    QVERIFY(direct);
    QVERIFY(!generalDirect);
    QCOMPARE(general, expectedRecords);
    QCOMPARE(straight, general);
}

void TestServerProtocol::registryFindsKeywordsWithoutCaseAndByPrefix()
{
    CommandRegistry registry;
    QString called;
    const auto handler = [&called](const QString &name) {
        return [&called, name](const CommandRequest &, ReplyWriter &, CommandContext &) { called = name; };
    };
    QVERIFY(registry.add(u"Proclist", handler(u"exact"_s)));
    QVERIFY(registry.add(u"STAT00393", handler(u"single"_s)));
    QVERIFY(registry.addPrefix(u"Stat", handler(u"walk"_s)));
    QVERIFY(!registry.add(u"PROCLIST", handler(u"again"_s)));

    QTemporaryDir dir;
    Database database;
    ServerOptions options;
    CommandContext context{database, options, dir.path(), nullptr, {}};
    ReplyWriter reply;
    const auto call = [&](const QString &keyword) {
        called.clear();
        if (const CommandHandler *h = registry.find(keyword))
            (*h)(CommandRequest{keyword, {}, {}}, reply, context);
        return called;
    };
    QCOMPARE(call(u"proclist"_s), u"exact"_s);
    QCOMPARE(call(u"Stat00393"_s), u"single"_s);
    QCOMPARE(call(u"Stat0049"_s), u"walk"_s);
    QCOMPARE(call(u"STAT00113"_s), u"walk"_s);
    QCOMPARE(call(u"Sta"_s), QString());
}

void TestServerProtocol::hostileInputLeavesServerAndDataIntact()
{
    ServerFixture f;
    QVERIFY(f.start());
    const qint64 patients = f.scalar(u"SELECT COUNT(*) FROM tblPatienten"_s);

    // Random bytes, some opening like a request, on both ports and many connections.
    QRandomGenerator random(4711);
    std::vector<std::unique_ptr<ServerPeer>> peers;
    for (int i = 0; i < 60; ++i) {
        QByteArray junk(1 + random.bounded(3000), Qt::Uninitialized);
        for (char &c : junk)
            c = char(random.bounded(256));
        if (i % 3 == 1)
            junk.prepend("CMD");
        if (i % 3 == 2)
            junk = "USERNAME" + junk;
        auto peer = std::make_unique<ServerPeer>(i % 2 ? f.server->logonPort() : f.server->commandPort());
        QVERIFY(peer->waitConnected());
        peer->send(junk);
        if (i % 4 == 0)
            peer->send("/CMD");
        peer->socket.disconnectFromHost();
        peers.push_back(std::move(peer));
    }
    QTRY_COMPARE(f.server->commandConnections(), 0);
    QTRY_COMPARE(f.server->logonConnections(), 0);

    // Values meant to change the meaning of SQL stay values.
    ServerPeer command(f.server->commandPort());
    QVERIFY(command.waitConnected());
    for (const QByteArray &request : {"CMDNewID|tblPatienten; DROP TABLE tblPatienten/CMD"_ba,
                                      "CMDNewID|tblPatienten' OR '1'='1/CMD"_ba,
                                      QByteArray("CMDNewID|tbl\0Studies/CMD", 24),
                                      "CMDError|'); DELETE FROM tblUsers; --/CMD"_ba}) {
        const QByteArray reply = command.exchange(request);
        QVERIFY2(reply.startsWith("ERROR|"), reply.constData());
    }
    ServerPeer logon(f.server->logonPort());
    QVERIFY(logon.waitConnected());
    logon.send(logonAttempt(u"admin' --"_s, u"x"_s));
    QCOMPARE(logon.nextAnswer(), "-8"_ba);
    logon.send(logonAttempt(u"admin"_s, u"' OR '1'='1"_s));
    QCOMPARE(logon.nextAnswer(), "-9"_ba);
    logon.send(logonAttempt(u"%"_s, u"zeladmin"_s));
    QCOMPARE(logon.nextAnswer(), "-8"_ba);

    // Still serving, nothing lost, the file sound.
    QCOMPARE(command.exchange("CMDNewID|tblPatienten/CMD"), numberReply(patients + 1));
    logon.send(logonAttempt(u"admin"_s, u"zeladmin"_s));
    QCOMPARE(logon.nextAnswer(), QByteArray::number(f.userId(u"admin"_s)));
    QCOMPARE(f.scalar(u"SELECT COUNT(*) FROM tblPatienten"_s), patients);
    QCOMPARE(f.scalar(u"SELECT COUNT(*) FROM tblUsers"_s), 4);
    QCOMPARE(TestDatabase::integrity(f.server->database()), u"ok"_s);
}

void TestServerProtocol::replyInPieces()
{
    ServerFixture f;
    f.options.replyPieceSize = 4;
    QVERIFY(f.start());
    ServerPeer peer(f.server->commandPort());
    QVERIFY(peer.waitConnected());
    // Two chained requests sent at once: the replies keep their order and their bytes.
    peer.send("CMDNewID|tblUeberweiser/CMDCMDError|Error/CMD");
    QCOMPARE(peer.nextReply(), numberReply(25));
    QCOMPARE(peer.nextReply(), "ERROR|999|Test error requested by the client|Error\r\n"_ba);
    QVERIFY2(peer.reads > 4, QByteArray::number(peer.reads).constData());

    ServerPeer logon(f.server->logonPort());
    QVERIFY(logon.waitConnected());
    logon.send(logonAttempt(u"newbie"_s, {}));
    QTRY_COMPARE(logon.received, "-12"_ba);
}

void TestServerProtocol::silentAndFailingCommands()
{
    ServerFixture f;
    f.options.silentKeywords = {u"newid"_s};
    f.options.failKeywords = {u"Stat001"_s, u"Error"_s};
    QVERIFY(f.start());
    ServerPeer peer(f.server->commandPort());
    QVERIFY(peer.waitConnected());

    // The silent command gets nothing at all: the next reply on the connection is the next command's.
    peer.send("CMDNewID|tblPatienten/CMD");
    const QByteArray failed = peer.exchange("CMDStat001|20080301|20080331|0/CMD");
    QVERIFY2(failed.startsWith("ERROR|998|"), failed.constData());
    QVERIFY(failed.endsWith("|Stat001\r\n"));
    // A configured failure replaces even the command's own error reply.
    const QByteArray error = peer.exchange("CMDError|Error/CMD");
    QVERIFY2(error.startsWith("ERROR|998|"), error.constData());
    QVERIFY(peer.received.isEmpty());
    QCOMPARE(f.scalar(u"SELECT COUNT(*) FROM tblNewID"_s), 0);
}

void TestServerProtocol::delayedReply()
{
    ServerFixture f(false);
    f.options.replyDelayMs = 300;
    QVERIFY(f.start());
    ServerPeer peer(f.server->commandPort());
    QVERIFY(peer.waitConnected());
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(peer.exchange("CMDNewID|tblDocuments/CMD"), numberReply(1));
    QVERIFY(clock.elapsed() >= 250);
}

void TestServerProtocol::everyCatalogueKeywordIsServedOrNotBuiltYet()
{
    ServerFixture f(false);
    QVERIFY(f.start());
    ServerPeer peer(f.server->commandPort());
    QVERIFY(peer.waitConnected());

    QStringList keywords;
    for (const auto &entry : CommandCatalogue::all()) {
        const QString keyword = QString(entry.keyword);
        if (!keywords.contains(keyword, Qt::CaseInsensitive))
            keywords.append(keyword);
    }
    for (const QString &listed : keywordsNotBuiltYet())
        QVERIFY2(keywords.contains(listed, Qt::CaseInsensitive), qPrintable(listed + u" is not in the catalogue"_s));

    for (const QString &keyword : std::as_const(keywords)) {
        const bool listed = keywordsNotBuiltYet().contains(keyword, Qt::CaseInsensitive);
        if (keyword.isEmpty()) {
            // The report texts travel in GET and PUT blocks of the format TXT.
            ServerPeer files(f.server->commandPort());
            QVERIFY(files.waitConnected());
            files.send("GETUID1.2.3/UIDFORMATTXT/FORMAT/GET");
            const QByteArray reply = files.nextAnswer();
            QVERIFY2(listed == reply.startsWith("ERROR|200|"), reply.constData());
            QVERIFY2(listed || reply == "REPORT/REPORT\r\n", reply.constData());
            continue;
        }
        // Served means dispatched to a handler; a handler may still refuse the dummy argument.
        // "Stat" names the family of the statistics codes: a request carries one of them.
        const QString sent = keyword.compare(u"Stat"_s, Qt::CaseInsensitive) == 0 ? keyword + u"001"_s : keyword;
        const QByteArray reply = peer.exchange("CMD" + WireCodec::encode(sent) + "|x/CMD");
        QVERIFY2(!reply.isEmpty(), qPrintable(keyword));
        const bool served = !reply.startsWith("ERROR|100|");
        QVERIFY2(served != listed, qPrintable(keyword + (served ? u" is served but still listed as not built"_s
                                                                  : u" is neither served nor listed as not built"_s)));
    }
}

QTEST_GUILESS_MAIN(TestServerProtocol)
#include "tst_serverprotocol.moc"
