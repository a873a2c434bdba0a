// The server under load and under abuse: many clients at once, clients that never read or never
// speak, hosts that take every connection they can get, another program holding the write lock, and a
// crash in the middle of heavy writing.

#include "support/connectionflood.h"
#include "support/serverfixture.h"
#include "support/wait.h"

#include "connectionslots.h"
#include "replychannel.h"
#include "database.h"
#include "demoseed.h"
#include "transaction.h"
#include "zelserver.h"

#include "link/replyhelpers.h"
#include "wire/wirecodec.h"

#include <QProcess>
#include <QSemaphore>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>

#include <memory>
#include <thread>
#include <vector>

#include <sys/socket.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

QByteArray registration(int id, const QByteArray &folder)
{
    return "CMDPATNEW|" + QByteArray::number(id) + ", '" + folder + "', 'Load', 'Lee', Null, '1970-01-01', 'F', 1/CMD";
}

int recordCount(const QByteArray &reply)
{
    return int(reply.count("\r\n")) - 2;
}

// Fills the patients table in one transaction on the test's own connection.
bool addPatients(Database &database, int count)
{
    Transaction transaction(database);
    QSqlQuery insert = database.prepare(u"INSERT INTO tblPatienten (PATID, PATID1, PATNachname, PATVorname)"
                                        u" VALUES (:id, :folder, :surname, :first)"_s);
    for (int i = 1; i <= count; ++i) {
        insert.bindValue(u":id"_s, i);
        insert.bindValue(u":folder"_s, u"F%1"_s.arg(i, 7, 10, QChar(u'0')));
        insert.bindValue(u":surname"_s, u"Surname%1"_s.arg(i % 997));
        insert.bindValue(u":first"_s, u"First%1"_s.arg(i));
        if (!Database::run(insert, nullptr))
            return false;
    }
    return transaction.commit();
}

// Requests of the department's workstations while others hold the port: `count` of them, each on a
// connection of its own as the client makes them, from four workstations in turn, a fifth of a second
// apart. Says how many were answered.
int workstationRequestsAnswered(quint16 port, int count)
{
    const QList<QHostAddress> workstations = ConnectionFlood::addresses(4, 20);
    int answered = 0;
    for (int i = 0; i < count; ++i) {
        ServerPeer workstation(port, workstations.at(i % workstations.size()));
        if (workstation.waitConnected()) {
            workstation.send("CMDNewID|tblStudies/CMD");
            if (replyNumber(workstation.nextReply()) > 0)
                ++answered;
        }
        QTest::qWait(200);
    }
    return answered;
}

// The network side of a reply channel: counts the pieces that reach it and says each one has left.
class PieceCounter : public QObject, public ReplySink
{
public:
    std::shared_ptr<ReplyChannel> channel = std::make_shared<ReplyChannel>(this, static_cast<ReplySink *>(this));
    int pieces = 0;
    bool ended = false;

    ~PieceCounter() override { channel->close(); }
    QByteArray lastPiece;
    qsizetype lastSent = -1;

    void takePiece(const QByteArray &bytes, qsizetype alreadySent, bool counted, bool last, bool) override
    {
        ++pieces;
        lastPiece = bytes;
        lastSent = alreadySent;
        ended = ended || last;
        if (counted)
            channel->pieceLeft();
    }
};

} // namespace

class TestServerLoad : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { ZEL_REQUIRE_TEST_DATABASE(); }
    void concurrentRegistrationsNeverShareAnIdAndLoseNothing();
    void replyWindowHoldsAJobBackAndLetsItGoOnClose();
    void replyWrittenByItsWorkerKeepsItsOrderAndItsSocket();
    void unreadRepliesDoNotPileUp_data();
    void unreadRepliesDoNotPileUp();
    void silentConnectionsAreClosedAndCountedPerAddress();
    void admissionKeepsRoomForQuietAddresses_data();
    void admissionKeepsRoomForQuietAddresses();
    void idleFloodFromAFewAddressesLeavesRoomForOthers();
    void fullPortLetsTheLongestWaitingConnectionOfTheBusiestAddressGo();
    void outsideWriterHoldsUpNoReader();
    void killDuringHeavyWritesKeepsEveryAcknowledgedWrite();
};

void TestServerLoad::concurrentRegistrationsNeverShareAnIdAndLoseNothing()
{
    ServerFixture f;
    QVERIFY(f.start());
    constexpr int kClients = 12;
    constexpr int kRounds = 8;
    std::vector<std::unique_ptr<ServerPeer>> peers;
    for (int i = 0; i < kClients; ++i) {
        peers.push_back(std::make_unique<ServerPeer>(f.server->commandPort()));
        QVERIFY(peers.back()->waitConnected());
    }
    // Every round, every client draws an id and registers a patient under it, all at once; a few
    // also draw examination ids in between.
    QSet<int> patientIds;
    QSet<int> studyIds;
    for (int round = 0; round < kRounds; ++round) {
        for (auto &peer : peers)
            peer->send("CMDNewID|tblPatienten/CMD");
        std::vector<int> drawn;
        for (auto &peer : peers) {
            const int id = ExtractID(WireCodec::decode(peer->nextReply()));
            QVERIFY(id > DemoSeed::PatientCount);
            QVERIFY2(!patientIds.contains(id), qPrintable(QString::number(id)));
            patientIds.insert(id);
            drawn.push_back(id);
        }
        for (int i = 0; i < kClients; ++i) {
            peers[i]->send(registration(drawn[i], "L-" + QByteArray::number(drawn[i])));
            if (i % 4 == 0)
                peers[i]->send("CMDNewID|tblStudies/CMD");
        }
        for (int i = 0; i < kClients; ++i) {
            QCOMPARE(peers[i]->nextReply(), numberReply(1));
            if (i % 4 == 0) {
                const int id = ExtractID(WireCodec::decode(peers[i]->nextReply()));
                QVERIFY(id > DemoSeed::ExaminationCount && !studyIds.contains(id));
                studyIds.insert(id);
            }
        }
    }
    QCOMPARE(f.scalar(u"SELECT COUNT(*) FROM tblPatienten WHERE PATNachname = 'Load'"_s), kClients * kRounds);
    QCOMPARE(f.scalar(u"SELECT COUNT(DISTINCT PATID) FROM tblPatienten WHERE PATNachname = 'Load'"_s),
             kClients * kRounds);
    QCOMPARE(f.scalar(u"SELECT LastID FROM tblNewID WHERE TableName = 'tblPatienten'"_s),
             qint64(DemoSeed::PatientCount + kClients * kRounds));
}

void TestServerLoad::unreadRepliesDoNotPileUp_data()
{
    QTest::addColumn<int>("readers");
    QTest::addColumn<int>("clients");
    QTest::newRow("one greedy client") << 0 << 1;
    // More unread lists on one reader than it has connections for lists to hold (where reading row by
    // row holds a connection): the rest are read whole, and the reader still serves the others.
    QTest::newRow("six greedy clients, one reader") << 1 << 6;
}

void TestServerLoad::replyWindowHoldsAJobBackAndLetsItGoOnClose()
{
    // One thread: a full window keeps the job's continuation until a piece has left, and closing
    // the channel lets a waiting job go on to find it closed.
    {
        PieceCounter sink;
        ReplyChannel &channel = *sink.channel;
        for (int i = 0; i < ReplyChannel::kWindow; ++i)
            QVERIFY(channel.reservePiece({}));
        int resumed = 0;
        QVERIFY(!channel.reservePiece([&resumed] { ++resumed; }));
        channel.pieceLeft();
        QCOMPARE(resumed, 1);
        QVERIFY(!channel.reservePiece([&resumed] { ++resumed; }));
        channel.close();
        QCOMPARE(resumed, 2);
        QVERIFY(!channel.isOpen());
        QVERIFY(channel.reservePiece({}));
        QVERIFY(!channel.send("late", true, false));
        QVERIFY(!channel.post([] {}));
    }

    // A job streaming on its own thread while the connection counts the pieces and then goes away
    // in the middle: the job is never left waiting, and nothing reaches the connection once it is
    // gone (the sink would be used after being freed).
    for (int round = 0; round < 20; ++round) {
        auto sink = std::make_unique<PieceCounter>();
        const std::shared_ptr<ReplyChannel> channel = sink->channel;
        std::thread job([channel] {
            QSemaphore room;
            while (channel->isOpen()) {
                if (!channel->reservePiece([&room] { room.release(); }))
                    room.acquire();
                channel->send(QByteArray(64, 'x'), true, false);
            }
        });
        QVERIFY(waitUntil([&] {
            QCoreApplication::processEvents();
            return sink->pieces >= 50 + round;
        }));
        sink.reset();
        QVERIFY(waitUntil([&] { return !channel->isOpen(); }));
        job.join();
        QCoreApplication::processEvents(); // posts that raced the close went with the sink
    }
}

void TestServerLoad::replyWrittenByItsWorkerKeepsItsOrderAndItsSocket()
{
    int ends[2];
    QCOMPARE(::socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
    const int small = 16 * 1024;
    ::setsockopt(ends[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    const auto readable = [&ends] {
        QByteArray bytes;
        char chunk[65536];
        for (ssize_t n; (n = ::recv(ends[1], chunk, sizeof chunk, MSG_DONTWAIT)) > 0;)
            bytes.append(chunk, n);
        return bytes;
    };
    const auto arrived = [](PieceCounter &sink, int pieces) {
        return waitUntil([&] {
            QCoreApplication::processEvents();
            return sink.pieces == pieces;
        });
    };
    {
        PieceCounter sink;
        ReplyChannel &channel = *sink.channel;
        channel.writeDirectlyTo(ends[0]);
        // The channel writes to a duplicate of its own: the connection's descriptor may go (and its
        // number pass to another connection) while a worker still holds the channel.
        ::close(ends[0]);

        // Not armed: everything goes through the connection.
        QVERIFY(channel.send("whole", false, true));
        QVERIFY(arrived(sink, 1));
        QCOMPARE(sink.lastSent, 0);
        QVERIFY(readable().isEmpty());

        // Armed, a reply in pieces the socket takes whole: each goes from the worker, and the reply's
        // last piece ends it.
        channel.armDirect();
        QVERIFY(channel.send("first of several, ", true, false));
        QVERIFY(channel.send("and the last", true, true));
        QVERIFY(arrived(sink, 3));
        QCOMPARE(sink.lastSent, sink.lastPiece.size());
        QCOMPARE(readable(), "first of several, and the last");
        QVERIFY(channel.send("not armed again", false, true));
        QVERIFY(arrived(sink, 4));
        QCOMPARE(sink.lastSent, 0);
        QVERIFY(readable().isEmpty());

        // A piece larger than the socket takes: the worker writes what it takes, the connection is
        // told how much, and it and every later piece follow in order through the connection.
        QByteArray large(1024 * 1024, Qt::Uninitialized);
        for (qsizetype i = 0; i < large.size(); ++i)
            large[i] = char('a' + i % 26);
        channel.armDirect();
        QVERIFY(channel.send("head ", true, false));
        QVERIFY(channel.send(large, true, false));
        QVERIFY(arrived(sink, 6));
        const qsizetype taken = sink.lastSent;
        QVERIFY2(taken > 0 && taken < large.size(), QByteArray::number(taken).constData());
        QVERIFY(channel.send("tail", true, true));
        QVERIFY(arrived(sink, 7));
        QCOMPARE(sink.lastSent, 0);
        QCOMPARE(readable(), "head " + large.first(taken));

        // A small one goes out whole, once.
        channel.armDirect();
        QVERIFY(channel.send("CMDDATA\r\n7\r\n/CMDDATA\r\n", false, true));
        QVERIFY(arrived(sink, 8));
        QCOMPARE(sink.lastSent, sink.lastPiece.size());
        QCOMPARE(readable(), sink.lastPiece);
    }
    // The channel closed with its connection, and its duplicate with it: the peer reads the end.
    char byte;
    QCOMPARE(::recv(ends[1], &byte, 1, 0), ssize_t(0));
    ::close(ends[1]);
}

void TestServerLoad::unreadRepliesDoNotPileUp()
{
    QFETCH(int, readers);
    QFETCH(int, clients);
    ServerFixture f(false);
    f.options.readerThreads = readers;
    QVERIFY(f.start());
    constexpr int kRows = 20000;
    QVERIFY(addPatients(f.server->database(), kRows));

    // Clients pipeline requests for the whole list and do not read: the server serves each one's
    // requests one at a time and holds no more than a window of a reply per client, whatever they
    // sent.
    constexpr int kRequests = 12;
    std::vector<std::unique_ptr<ServerPeer>> greedy;
    for (int i = 0; i < clients; ++i) {
        greedy.push_back(std::make_unique<ServerPeer>(f.server->commandPort()));
        ServerPeer &peer = *greedy.back();
        QVERIFY(peer.waitConnected());
        QObject::disconnect(&peer.socket, nullptr, nullptr, nullptr);
        peer.socket.setReadBufferSize(4096);
        QByteArray requests;
        for (int r = 0; r < kRequests; ++r)
            requests += "CMDPATLIST|%|%/CMD";
        peer.send(requests);
    }

    // Others are served meanwhile.
    ServerPeer other(f.server->commandPort());
    QVERIFY(other.waitConnected());
    QCOMPARE(other.exchange("CMDPATID1|F0000001/CMD"), numberReply(1));
    QCOMPARE(recordCount(other.exchange("CMDPATLIST|F000001_|%/CMD")), 10);

    // No signal tells that nothing more happens: give the server time to pile up if it would.
    QTest::qWait(500);
    const qint64 oneReply = qint64(kRows) * 40;
    QVERIFY2(f.server->queuedReplyBytes() < clients * oneReply / 2,
             QByteArray::number(f.server->queuedReplyBytes()).constData());

    // Once the clients read, every reply arrives whole and in order.
    for (const auto &peer : greedy) {
        ServerPeer *reader = peer.get();
        QObject::connect(&reader->socket, &QTcpSocket::readyRead, &reader->socket,
                         [reader] { reader->received += reader->socket.readAll(); });
        reader->socket.setReadBufferSize(0);
        reader->received += reader->socket.readAll();
    }
    for (const auto &peer : greedy) {
        for (int r = 0; r < kRequests; ++r) {
            const QByteArray reply = peer->nextReply();
            QCOMPARE(recordCount(reply), kRows);
            QVERIFY(reply.startsWith("CMDDATA\r\n"));
        }
    }
}

void TestServerLoad::silentConnectionsAreClosedAndCountedPerAddress()
{
    ServerFixture f(false);
    f.options.maxCommandConnectionsPerAddress = 4;
    f.options.firstRequestTimeoutMs = 1500;
    QVERIFY(f.start());

    // One host opens many connections and says nothing, or one byte: it gets its share of the
    // connections, the rest are refused with an error reply.
    std::vector<std::unique_ptr<ServerPeer>> idle;
    for (int i = 0; i < 10; ++i) {
        idle.push_back(std::make_unique<ServerPeer>(f.server->commandPort()));
        QVERIFY(idle.back()->waitConnected());
        if (i == 0)
            idle.back()->send("C");
    }
    QTRY_COMPARE(f.server->commandConnections(), 4);
    int refused = 0;
    for (auto &peer : idle) {
        if (peer->nextReply(1000).startsWith("ERROR|103|"))
            ++refused;
    }
    QCOMPARE(refused, 6);

    // Another host is served at once.
    ServerPeer ward(f.server->commandPort(), QHostAddress(u"127.0.0.2"_s));
    QVERIFY(ward.waitConnected());
    QCOMPARE(ward.exchange("CMDNewID|tblStudies/CMD"), numberReply(1));

    // The silent ones are closed soon after connecting, so the host gets its slots back.
    for (auto &peer : idle)
        QVERIFY(peer->waitClosed());
    QTRY_COMPARE(f.server->commandConnections(), 1);
    ServerPeer again(f.server->commandPort());
    QVERIFY(again.waitConnected());
    QCOMPARE(again.exchange("CMDNewID|tblStudies/CMD"), numberReply(2));
    // A connection that goes on making requests is not cut off.
    QCOMPARE(ward.exchange("CMDNewID|tblStudies/CMD"), numberReply(3));
}

void TestServerLoad::admissionKeepsRoomForQuietAddresses_data()
{
    using Verdict = ConnectionSlots::Verdict;
    QTest::addColumn<int>("total");
    QTest::addColumn<QList<int>>("holdings");  // connections held by the addresses 0, 1, ...
    QTest::addColumn<QList<int>>("working");   // addresses whose connections the server works for
    QTest::addColumn<int>("newcomer");         // the address of the new connection
    QTest::addColumn<Verdict>("verdict");
    QTest::addColumn<int>("letGoFrom");        // the address that loses a connection; -1 for none

    // 8 from an address: quiet below 2. A port of 16 keeps 2 for quiet addresses.
    const QList<int> none;
    QTest::newRow("room beyond the kept eighth") << 16 << QList<int>{8, 5} << none << 1 << Verdict::Admit << -1;
    QTest::newRow("the address's own limit") << 16 << QList<int>{8, 5} << none << 0 << Verdict::AddressFull << -1;
    QTest::newRow("kept eighth not for a busy address")
        << 16 << QList<int>{8, 6} << none << 1 << Verdict::PortFull << -1;
    QTest::newRow("kept eighth for a new address") << 16 << QList<int>{8, 6} << none << 2 << Verdict::Admit << -1;
    QTest::newRow("kept eighth for an address that holds one")
        << 16 << QList<int>{8, 6, 1} << none << 2 << Verdict::Admit << -1;
    QTest::newRow("full: the busiest address lets one go")
        << 16 << QList<int>{7, 8, 1} << none << 3 << Verdict::Admit << 1;
    QTest::newRow("full: the next busiest when the busiest has none waiting")
        << 16 << QList<int>{7, 8, 1} << QList<int>{1} << 3 << Verdict::Admit << 0;
    QTest::newRow("full: nothing waiting anywhere")
        << 16 << QList<int>{7, 8, 1} << QList<int>{0, 1} << 3 << Verdict::PortFull << -1;
    QTest::newRow("full: an address that is not quiet takes none")
        << 16 << QList<int>{8, 6, 2} << none << 2 << Verdict::PortFull << -1;
    // A port of 4 keeps none.
    QTest::newRow("full: an address that holds one more than the newcomer keeps it")
        << 4 << QList<int>{1, 2, 1} << none << 0 << Verdict::PortFull << -1;
    QTest::newRow("full: two more, and one goes") << 4 << QList<int>{1, 2, 1} << none << 3 << Verdict::Admit << 1;
    QTest::newRow("full: every address holds one")
        << 4 << QList<int>{1, 1, 1, 1} << none << 4 << Verdict::PortFull << -1;
}

void TestServerLoad::admissionKeepsRoomForQuietAddresses()
{
    QFETCH(int, total);
    QFETCH(QList<int>, holdings);
    QFETCH(QList<int>, working);
    QFETCH(int, newcomer);
    QFETCH(ConnectionSlots::Verdict, verdict);
    QFETCH(int, letGoFrom);

    ConnectionSlots port;
    port.setLimits(total, 8);
    const auto address = [](int i) { return u"10.0.0.%1"_s.arg(i + 1); };
    // Every address's second connection has waited longest on its client.
    std::vector<std::unique_ptr<QObject>> connections;
    QHash<int, QObject *> longestWaiting;
    for (int i = 0; i < holdings.size(); ++i) {
        for (int j = 0; j < holdings.at(i); ++j) {
            connections.push_back(std::make_unique<QObject>());
            const qint64 wait = working.contains(i) ? -1 : (j == 1 ? 5000 : 100 + j);
            port.hold(address(i), connections.back().get(), [wait] { return wait; });
            if (j == 1 || holdings.at(i) == 1)
                longestWaiting[i] = connections.back().get();
        }
    }
    const ConnectionSlots::Room room = port.roomFor(address(newcomer));
    QCOMPARE(room.verdict, verdict);
    QCOMPARE(room.letGo, letGoFrom < 0 ? nullptr : longestWaiting.value(letGoFrom));

    // A connection that ends frees its place.
    const int held = port.total();
    connections.pop_back();
    QCOMPARE(port.total(), held - 1);
}

void TestServerLoad::idleFloodFromAFewAddressesLeavesRoomForOthers()
{
    // A few hosts take every connection of the port they can get, saying nothing, and open a new one
    // whenever one is closed or refused. The time-out that closes the silent ones is short here, so
    // that they are closed and opened again while the workstations ask.
    ServerFixture f(false);
    f.options.firstRequestTimeoutMs = 2000;
    QVERIFY(f.start());
    const int perHost = f.options.maxCommandConnectionsPerAddress;
    const int hosts = (f.options.maxCommandConnections + perHost - 1) / perHost;
    ConnectionFlood flood(f.port(), ConnectionFlood::addresses(hosts), perHost);
    QVERIFY(waitUntil([&] {
        return flood.opened() >= hosts * perHost
               && f.server->commandConnections() >= f.options.maxCommandConnections / 2;
    }));

    constexpr int kRequests = 16;
    const int answered = workstationRequestsAnswered(f.port(), kRequests);
    qInfo("%d of %d workstation requests answered while %d hosts flooded the port", answered, kRequests, hosts);
    QCOMPARE(answered, kRequests);
}

void TestServerLoad::fullPortLetsTheLongestWaitingConnectionOfTheBusiestAddressGo()
{
    ServerFixture f(false);
    f.options.maxCommandConnections = 4;
    f.options.firstRequestTimeoutMs = 60000;
    QVERIFY(f.start());
    const auto connectFrom = [&f](const char *address) {
        auto peer = std::make_unique<ServerPeer>(f.port(), QHostAddress(QString::fromLatin1(address)));
        return peer->waitConnected() ? std::move(peer) : nullptr;
    };
    const auto open = [](const std::unique_ptr<ServerPeer> &peer) {
        return peer->socket.state() == QAbstractSocket::ConnectedState && peer->received.isEmpty();
    };

    // 127.0.0.2 holds three connections, 127.0.0.3 one: the port is full. The first of 127.0.0.2
    // has made a request since, so its second has waited longest for its client.
    auto a1 = connectFrom("127.0.0.2");
    auto a2 = connectFrom("127.0.0.2");
    auto a3 = connectFrom("127.0.0.2");
    auto b1 = connectFrom("127.0.0.3");
    QVERIFY(a1 && a2 && a3 && b1);
    QTRY_COMPARE(f.server->commandConnections(), 4);
    QCOMPARE(a1->exchange("CMDNewID|tblStudies/CMD"), numberReply(1));

    // A new address gets the connection that has waited longest of the address that holds most.
    auto c1 = connectFrom("127.0.0.4");
    QVERIFY(c1);
    QCOMPARE(c1->exchange("CMDNewID|tblStudies/CMD"), numberReply(2));
    QVERIFY(a2->waitClosed());
    QVERIFY(open(a1) && open(a3) && open(b1));

    // 127.0.0.2 holds two now, one more than the next new address, which still gets one of them.
    auto d1 = connectFrom("127.0.0.5");
    QVERIFY(d1);
    QCOMPARE(d1->exchange("CMDNewID|tblStudies/CMD"), numberReply(3));
    QVERIFY(a3->waitClosed());
    QVERIFY(open(a1) && open(b1) && open(c1));

    // Every address holds one: neither another new address nor one that holds one already takes a
    // connection from the others.
    for (const char *address : {"127.0.0.6", "127.0.0.3"}) {
        ServerPeer refused(f.port(), QHostAddress(QString::fromLatin1(address)));
        QVERIFY2(refused.nextReply().startsWith("ERROR|103|"), address);
        QVERIFY(refused.waitClosed());
    }
    QVERIFY(open(a1) && open(b1) && open(c1) && open(d1));
    QCOMPARE(f.server->commandConnections(), 4);
}

void TestServerLoad::outsideWriterHoldsUpNoReader()
{
    ServerFixture f(false);
    QVERIFY(f.start());
    ServerPeer peer(f.server->commandPort());
    QVERIFY(peer.waitConnected());
    QCOMPARE(peer.exchange(registration(1, "F-1")), numberReply(1));

    // Another program takes the write lock of the file.
    Database outside;
    QVERIFY(outside.open(f.options.databasePath, nullptr, Database::Setup::Attach));
    Transaction lock(outside);
    QVERIFY(lock.isActive());

    ServerPeer writer(f.server->commandPort());
    QVERIFY(writer.waitConnected());
    writer.send(registration(2, "F-2"));
    // Reads go on while the write waits for the lock.
    ServerPeer reader(f.server->commandPort());
    QVERIFY(reader.waitConnected());
    QCOMPARE(recordCount(reader.exchange("CMDPATLIST|%|%/CMD")), 1);
    QCOMPARE(reader.exchange("CMDPATID1|F-1/CMD"), numberReply(1));
    QVERIFY(writer.received.isEmpty());

    // Once the lock is given up, the waiting write goes through.
    lock.rollback();
    QCOMPARE(writer.nextReply(), numberReply(1));
    QCOMPARE(f.scalar(u"SELECT COUNT(*) FROM tblPatienten"_s), 2);
}

void TestServerLoad::killDuringHeavyWritesKeepsEveryAcknowledgedWrite()
{
    QTemporaryDir dir;
    const TestDatabase location(dir.filePath(u"zel.db"_s));
    const QString db = location.location();
    QProcess process;
    process.start(QStringLiteral(ZELSERVER_EXECUTABLE),
                  location.serverArguments() + QStringList{u"--port"_s, u"0"_s, u"--logon-port"_s, u"0"_s, u"--require-logon"_s, u"no"_s});
    QVERIFY(process.waitForStarted());
    QByteArray output;
    QTRY_VERIFY_WITH_TIMEOUT((output += process.readAllStandardOutput()).count('\n') >= 2, kServerWaitMs);
    const quint16 port = output.split('\n').at(0).mid(13).toUShort();

    // Eight clients register patients as fast as they can, each chain on its own connection.
    constexpr int kClients = 8;
    std::vector<std::unique_ptr<ServerPeer>> peers;
    for (int i = 0; i < kClients; ++i) {
        peers.push_back(std::make_unique<ServerPeer>(port));
        QVERIFY(peers.back()->waitConnected());
    }
    QList<int> acknowledged;
    for (int round = 0; round < 30; ++round) {
        std::vector<int> drawn;
        for (auto &peer : peers)
            peer->send("CMDNewID|tblPatienten/CMD");
        for (auto &peer : peers) {
            drawn.push_back(ExtractID(WireCodec::decode(peer->nextReply())));
            QVERIFY(drawn.back() > 0);
        }
        for (int i = 0; i < kClients; ++i)
            peers[i]->send(registration(drawn[i], "K-" + QByteArray::number(drawn[i])));
        for (int i = 0; i < kClients; ++i) {
            QCOMPARE(peers[i]->nextReply(), numberReply(1));
            acknowledged.append(drawn[i]);
        }
    }
    // Then every client pipelines ids and registrations, and the server dies in the middle of them.
    for (auto &peer : peers) {
        QByteArray burst;
        for (int i = 0; i < 50; ++i)
            burst += "CMDNewID|tblPatienten/CMD";
        peer->send(burst);
    }
    int highestId = acknowledged.last();
    QVERIFY(QTest::qWaitFor([&] {
        for (auto &peer : peers) {
            while (replyLength(peer->received) > 0)
                highestId = qMax(highestId, ExtractID(WireCodec::decode(peer->nextReply())));
        }
        return highestId > acknowledged.last() + 40;
    }, kServerWaitMs));
    process.kill();
    QVERIFY(process.waitForFinished(kServerWaitMs));
    for (auto &peer : peers) {
        while (replyLength(peer->received) > 0)
            highestId = qMax(highestId, ExtractID(WireCodec::decode(peer->nextReply())));
    }

    Database database;
    QVERIFY(database.open(db, nullptr));
    QCOMPARE(TestDatabase::integrity(database), u"ok"_s);
    for (int id : std::as_const(acknowledged)) {
        QSqlQuery stored = database.prepare(u"SELECT COUNT(*) FROM tblPatienten WHERE PATID = :id"_s);
        stored.bindValue(u":id"_s, id);
        QVERIFY(Database::run(stored, nullptr) && stored.next());
        QVERIFY2(stored.value(0).toInt() == 1, qPrintable(QString::number(id)));
    }
    // And no id handed out before the crash is handed out again.
    QVERIFY(highestId > acknowledged.last());
    QSqlQuery last = database.prepare(u"SELECT LastID FROM tblNewID WHERE TableName = 'tblPatienten'"_s);
    QVERIFY(Database::run(last, nullptr) && last.next());
    QVERIFY(last.value(0).toInt() >= highestId);
}

QTEST_GUILESS_MAIN(TestServerLoad)
#include "tst_serverload.moc"
