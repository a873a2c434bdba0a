// The department database goes away under a running zelserver and comes back: PostgreSQL crashes
// and is started again, or fails over to its standby. Requests in between are answered at once
// with an error that says so, the same server serves reads and writes again soon after the
// database is back, and every write it acknowledged is still there. The clusters are the tests'
// own (PgCluster), so crashing them takes nothing else down.

#include "support/pgcluster.h"
#include "support/serverfixture.h"
#include "support/wait.h"

#include "database.h"
#include "userstore.h"

#include <QElapsedTimer>
#include <QMutex>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QSet>
#include <QSqlQuery>
#include <QTest>

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// How soon after the database is back the server must serve reads and writes again.
constexpr int kRecoveryMs = 5000;
// "At once" for a request while the database is away: the server waits at most a second for its
// first attempt to reach the database again; the rest is room for a busy test machine.
constexpr int kAtOnceMs = 3000;
// What a request hears while the database is away.
constexpr QByteArrayView kAway = "department database is not reachable";
constexpr QByteArrayView kInDoubt = "may not have been stored";
constexpr int kReaders = 3;

QByteArray registration(int id)
{
    const QByteArray n = QByteArray::number(id);
    return "CMDPATNEW|" + n + ", 'R-" + n + "', 'Restart', 'Anna', Null, '1970-01-31', 'F',  1/CMD";
}

// The registered patients (folder numbers R-...).
const QByteArray kList = "CMDPATLIST|R-%|%/CMD";

// The patient ids of a PATLIST reply; nothing for any other reply.
std::optional<QSet<int>> listedIds(const QByteArray &reply)
{
    if (!reply.startsWith("CMDDATA\r\n") || !reply.endsWith("/CMDDATA\r\n"))
        return std::nullopt;
    QSet<int> ids;
    for (const QByteArray &record : replyRecords(reply))
        ids.insert(record.split('|').value(0).toInt());
    return ids;
}

// For a failure's message.
QByteArray idsText(const QSet<int> &ids)
{
    QList<int> sorted(ids.cbegin(), ids.cend());
    std::sort(sorted.begin(), sorted.end());
    QByteArray text;
    for (int id : std::as_const(sorted))
        text += QByteArray::number(id) + ' ';
    return text;
}

bool isAwayReply(const QByteArray &reply)
{
    return reply.startsWith("ERROR|500|") && reply.contains(kAway) && reply.endsWith("\r\n")
           && reply.count("\r\n") == 1;
}

// One request each on connections of their own, sent together, so that every reader of the server
// gets one of them; an empty reply where none came within `timeoutMs`.
QList<QByteArray> askTogether(quint16 port, const QByteArray &request, int count, int timeoutMs = kServerWaitMs)
{
    std::vector<std::unique_ptr<ServerPeer>> peers;
    for (int i = 0; i < count; ++i)
        peers.push_back(std::make_unique<ServerPeer>(port));
    for (auto &peer : peers) {
        if (peer->waitConnected())
            peer->send(request);
    }
    QList<QByteArray> replies;
    for (auto &peer : peers)
        replies.append(peer->nextReply(timeoutMs));
    return replies;
}

// What the server logs, gathered from every thread.
class LogCapture
{
public:
    LogCapture()
    {
        s_current = this;
        m_previous = qInstallMessageHandler(&LogCapture::handle);
    }
    ~LogCapture()
    {
        qInstallMessageHandler(m_previous);
        s_current = nullptr;
    }
    int count(QStringView text)
    {
        QMutexLocker lock(&m_mutex);
        return int(std::count_if(m_lines.cbegin(), m_lines.cend(),
                                 [text](const QString &line) { return line.contains(text); }));
    }
    // The waits the monitor logged before its next attempts.
    QList<int> retryWaits()
    {
        static const QRegularExpression wait(u"attempt \\d+ to reach the department database failed.*the next in (\\d+) ms"_s);
        QMutexLocker lock(&m_mutex);
        QList<int> waits;
        for (const QString &line : std::as_const(m_lines)) {
            if (const QRegularExpressionMatch match = wait.match(line); match.hasMatch())
                waits.append(match.captured(1).toInt());
        }
        return waits;
    }

private:
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        if (LogCapture *capture = s_current) {
            {
                QMutexLocker lock(&capture->m_mutex);
                capture->m_lines.append(message);
            }
            if (capture->m_previous)
                capture->m_previous(type, context, message);
        }
    }

    static inline LogCapture *s_current = nullptr;
    QMutex m_mutex;
    QStringList m_lines;
    QtMessageHandler m_previous = nullptr;
};

// The cluster runs again when the test ends, however it ends, for the tests after it.
struct KeepRunning
{
    const PgCluster &cluster;
    ~KeepRunning()
    {
        QString why;
        if (!cluster.isRunning() && !cluster.start(&why))
            qWarning("the test cluster does not start again: %s", qPrintable(why));
    }
};

// The writes a test made and what the server answered them.
struct Ledger
{
    int nextId = 1;
    QSet<int> acknowledged;
    QSet<int> refused; // the database was away: not stored
    QSet<int> inDoubt; // the database went during the commit: stored or not

    // Files the reply to the registration of `id`; false (and says why) for any other reply.
    bool file(int id, const QByteArray &reply)
    {
        if (reply == numberReply(1))
            acknowledged.insert(id);
        else if (reply.contains(kInDoubt))
            inDoubt.insert(id);
        else if (isAwayReply(reply))
            refused.insert(id);
        else {
            qWarning("registration %d: %s", id, reply.isEmpty() ? "no reply" : reply.constData());
            return false;
        }
        return true;
    }
};

// The server's database is one on a cluster of the test's own: the fixture's SQLite file stays unused.
void useDatabase(ServerFixture &f, const QString &url)
{
    f.options.databasePath = url;
    f.options.filesDirectory = f.dir.filePath(u"files"_s);
    f.options.readerThreads = kReaders;
}

// The ids of the registered patients, read on a connection of the test's own; nothing when the
// database cannot be read.
std::optional<QSet<int>> storedIds(const QString &url)
{
    Database database;
    QString error;
    if (!database.open(url, &error, Database::Setup::Attach)) {
        qWarning("%s", qPrintable(error));
        return std::nullopt;
    }
    QSqlQuery query = database.prepare(u"SELECT PATID FROM tblPatienten WHERE PATID1 LIKE 'R-%'"_s);
    if (!Database::run(query, &error)) {
        qWarning("%s", qPrintable(error));
        return std::nullopt;
    }
    QSet<int> ids;
    while (query.next())
        ids.insert(query.value(0).toInt());
    const QString integrity = TestDatabase::integrity(database);
    if (integrity != u"ok"_s) {
        qWarning("%s", qPrintable(integrity));
        return std::nullopt;
    }
    return ids;
}

} // namespace

class TestServerRecovery : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void serverComesBackAfterTheDatabaseRestarts();
    void firstRequestsAfterAnUnnoticedRestartAreServed();
    void writesAcrossACrashLoseNothingAcknowledged();
    void serverFollowsAFailoverToTheStandby();
    void logonGateLetsNobodyNewInWhileTheDatabaseIsAway();

private:
    // A zelserver with user anna on a fresh database of the cluster.
    bool startServer(ServerFixture &f, const QString &database);
    // Acknowledged registrations of fresh patients; false where one is not acknowledged.
    bool registerPatients(ServerPeer &peer, Ledger &ledger, int count);
    // The database is away: lists on every reader, a registration and a logon are each answered
    // with an error, at once.
    void checkAwayAnswers(ServerFixture &f, ServerPeer &peer, Ledger &ledger);
    // Polls until every reader answers a list and a registration is acknowledged; the time it took
    // in ms, or -1 when that does not happen within `limitMs`.
    qint64 waitUntilServed(ServerFixture &f, Ledger &ledger, int limitMs);
    // Everything acknowledged is listed, nothing refused is, and a logon goes through.
    void checkEverythingIsThere(ServerFixture &f, ServerPeer &peer, const Ledger &ledger);

    std::unique_ptr<PgCluster> m_cluster;
    int m_annasId = 0;
};

void TestServerRecovery::initTestCase()
{
    QString why;
    if (!PgCluster::available(&why))
        QSKIP(qPrintable(u"PostgreSQL is not available: "_s + why));
    m_cluster = PgCluster::create({}, &why);
    QVERIFY2(m_cluster, qPrintable(why));
}

bool TestServerRecovery::startServer(ServerFixture &f, const QString &database)
{
    QString error;
    if (!m_cluster->createDatabase(database, &error)) {
        qWarning("%s", qPrintable(error));
        return false;
    }
    useDatabase(f, m_cluster->url(database));
    if (!f.start())
        return false;
    UserStore users(f.server->database(), f.options.passwordIterations);
    if (!users.addUser(u"anna"_s, u"pw-anna"_s, {}, &error)) {
        qWarning("%s", qPrintable(error));
        return false;
    }
    m_annasId = f.userId(u"anna"_s);
    return m_annasId > 0;
}

bool TestServerRecovery::registerPatients(ServerPeer &peer, Ledger &ledger, int count)
{
    for (int i = 0; i < count; ++i) {
        const int id = ledger.nextId++;
        const QByteArray reply = peer.exchange(registration(id));
        if (reply != numberReply(1)) {
            qWarning("registration %d: %s", id, reply.constData());
            return false;
        }
        ledger.acknowledged.insert(id);
    }
    return true;
}

void TestServerRecovery::checkAwayAnswers(ServerFixture &f, ServerPeer &peer, Ledger &ledger)
{
    QElapsedTimer clock;
    clock.start();
    // A client's connection of before, and new ones on every reader.
    peer.send(kList);
    const QByteArray onLastingConnection = peer.nextReply(kAtOnceMs);
    QVERIFY2(isAwayReply(onLastingConnection), onLastingConnection.constData());
    for (const QByteArray &reply : askTogether(f.port(), kList, 2 * kReaders, kAtOnceMs))
        QVERIFY2(isAwayReply(reply), reply.isEmpty() ? "no reply" : reply.constData());
    // Writes are refused, so the client knows they are not stored.
    for (int i = 0; i < 2; ++i) {
        const int id = ledger.nextId++;
        peer.send(registration(id));
        const QByteArray reply = peer.nextReply(kAtOnceMs);
        QVERIFY2(isAwayReply(reply), reply.isEmpty() ? "no reply" : reply.constData());
        ledger.refused.insert(id);
    }
    // The logon port answers with its internal failure rather than keeping the client waiting.
    ServerPeer logon(f.server->logonPort());
    QVERIFY(logon.waitConnected());
    logon.send(logonAttempt(u"anna"_s, u"pw-anna"_s));
    QCOMPARE(logon.nextAnswer(kAtOnceMs), QByteArray("-4"));
    qInfo("the requests while the database was away were all answered within %lld ms", clock.elapsed());
}

qint64 TestServerRecovery::waitUntilServed(ServerFixture &f, Ledger &ledger, int limitMs)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < limitMs) {
        const QList<QByteArray> lists = askTogether(f.port(), kList, 2 * kReaders);
        const bool read = std::all_of(lists.cbegin(), lists.cend(), [](const QByteArray &r) { return listedIds(r).has_value(); });
        if (read) {
            const int id = ledger.nextId++;
            const QByteArray reply = f.ask(registration(id));
            if (!ledger.file(id, reply))
                return -1;
            if (ledger.acknowledged.contains(id))
                return clock.elapsed();
        }
        QTest::qWait(20);
    }
    return -1;
}

void TestServerRecovery::checkEverythingIsThere(ServerFixture &f, ServerPeer &peer, const Ledger &ledger)
{
    const QByteArray list = peer.exchange(kList);
    QCOMPARE(listedIds(list).value_or(QSet<int>{-1}), ledger.acknowledged);
    ServerPeer logon(f.server->logonPort());
    QVERIFY(logon.waitConnected());
    logon.send(logonAttempt(u"anna"_s, u"pw-anna"_s));
    QCOMPARE(logon.nextAnswer(), QByteArray::number(m_annasId));
}

// PostgreSQL dies as at a power cut and is started again, twice under one zelserver, with clients
// asking all the while.
void TestServerRecovery::serverComesBackAfterTheDatabaseRestarts()
{
    LogCapture log;
    ServerFixture f(false, ServerFixture::Backend::SQLite);
    QVERIFY(startServer(f, u"restarts"_s));
    const KeepRunning keepRunning{*m_cluster};
    QString error;

    ServerPeer peer(f.port());
    QVERIFY(peer.waitConnected());
    Ledger ledger;
    for (int cycle = 1; cycle <= 2; ++cycle) {
        QVERIFY(registerPatients(peer, ledger, 5));
        QVERIFY2(m_cluster->crash(&error), qPrintable(error));

        checkAwayAnswers(f, peer, ledger);
        if (QTest::currentTestFailed())
            return;

        QVERIFY2(m_cluster->start(&error), qPrintable(error));
        const qint64 servedAfter = waitUntilServed(f, ledger, 4 * kRecoveryMs);
        qInfo("cycle %d: reads and writes served again %lld ms after the database was back", cycle, servedAfter);
        QVERIFY2(servedAfter >= 0 && servedAfter <= kRecoveryMs, qPrintable(QString::number(servedAfter)));

        checkEverythingIsThere(f, peer, ledger);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(log.count(u"reachable again"), cycle);
    }
    // The attempts that found the database away were logged, and none waited so long that a return
    // could go unnoticed for the time the server has to come back.
    const QList<int> waits = log.retryWaits();
    QVERIFY(!waits.isEmpty());
    QVERIFY(*std::max_element(waits.cbegin(), waits.cend()) < kRecoveryMs);
}

// The database restarts while no one asks (a nightly update restarts PostgreSQL): every worker's
// connection is gone without its knowing. The first requests afterwards are served all the same,
// and a list that was on its way to a slow client when the database went ends with an error
// rather than passing for the whole list.
void TestServerRecovery::firstRequestsAfterAnUnnoticedRestartAreServed()
{
    ServerFixture f(false, ServerFixture::Backend::SQLite);
    // Replies leave in small paced pieces, so a long list is still on its way during the restart.
    f.options.replyPieceSize = 512;
    f.options.pieceGapMs = 5;
    QVERIFY(startServer(f, u"unnoticed"_s));
    const KeepRunning keepRunning{*m_cluster};
    QString error;
    QVERIFY(f.execute(u"INSERT INTO tblPatienten (PATID, PATID1, PATNachname, PATVorname)"
                      u" SELECT g, 'B-' || g, 'Bulk', 'Row' FROM generate_series(100000, 119999) AS g"_s));

    ServerPeer peer(f.port());
    QVERIFY(peer.waitConnected());
    Ledger ledger;
    QVERIFY(registerPatients(peer, ledger, 3));
    ServerPeer slow(f.port());
    QVERIFY(slow.waitConnected());
    slow.send("CMDPATLIST|B-%|%/CMD");
    QVERIFY(waitUntil([&slow] { return slow.received.count("|Bulk|") >= 10; }, kServerWaitMs));

    QVERIFY2(m_cluster->crash(&error), qPrintable(error));
    QVERIFY2(m_cluster->start(&error), qPrintable(error));

    // Every reader, the writer and a logon worker find their connection gone at their next job.
    for (const QByteArray &reply : askTogether(f.port(), kList, 2 * kReaders))
        QCOMPARE(listedIds(reply).value_or(QSet<int>{-1}), ledger.acknowledged);
    const int id = ledger.nextId++;
    QCOMPARE(peer.exchange(registration(id)), numberReply(1));
    ledger.acknowledged.insert(id);
    checkEverythingIsThere(f, peer, ledger);

    // The list's rows came from the connection the database took with it.
    const QByteArray list = slow.takeWhen([&slow](const QByteArray &bytes) {
        return bytes.endsWith("/CMDDATA\r\n") || slow.socket.state() == QAbstractSocket::UnconnectedState;
    });
    QVERIFY2(!list.endsWith("/CMDDATA\r\n"), "a list cut short was passed off as whole");
    QVERIFY2(list.contains("\r\nERROR|500|") && list.contains(kAway), list.right(300).constData());
    QVERIFY(slow.waitClosed());
}

// Clients register patients as fast as they can while PostgreSQL crashes and starts again: every
// registration is answered, none after more than a moment; every one acknowledged is stored, every
// one refused is not, and only those whose commit met the crash may be either.
void TestServerRecovery::writesAcrossACrashLoseNothingAcknowledged()
{
    ServerFixture f(false, ServerFixture::Backend::SQLite);
    QVERIFY(startServer(f, u"crashload"_s));
    const KeepRunning keepRunning{*m_cluster};
    QString error;

    struct Client
    {
        std::unique_ptr<ServerPeer> peer;
        int pending = 0; // the id of the registration waiting for its reply
        QElapsedTimer sent;
        int acknowledgedSince = 0;
    };
    constexpr int kClients = 8;
    std::vector<Client> clients(kClients);
    for (Client &client : clients) {
        client.peer = std::make_unique<ServerPeer>(f.port());
        QVERIFY(client.peer->waitConnected());
    }
    Ledger ledger;
    bool sending = true;
    bool faulty = false;
    // One round: files the replies that came, sends the next registrations; false once a reply is
    // not one the server may give, or has not come in time.
    const auto round = [&] {
        for (Client &client : clients) {
            QByteArray &received = client.peer->received;
            if (client.pending > 0 && replyLength(received) > 0) {
                const qsizetype length = replyLength(received);
                const QByteArray reply = received.first(length);
                received.remove(0, length);
                faulty = faulty || !ledger.file(client.pending, reply);
                client.acknowledgedSince += ledger.acknowledged.contains(client.pending) ? 1 : 0;
                client.pending = 0;
            }
            if (client.pending > 0 && client.sent.elapsed() > kAtOnceMs) {
                qWarning("registration %d has no reply after %d ms", client.pending, kAtOnceMs);
                faulty = true;
            }
            if (client.pending == 0 && sending) {
                client.pending = ledger.nextId++;
                client.peer->send(registration(client.pending));
                client.sent.start();
            }
        }
        return faulty;
    };
    // The clock of a waiting registration does not run while the test itself holds up the server
    // (the cluster's programs run on the server's thread).
    const auto restartClocks = [&] {
        for (Client &client : clients)
            client.sent.start();
    };

    QVERIFY(waitUntil([&] { return round() || ledger.acknowledged.size() >= 100; }, 4 * kServerWaitMs));
    QVERIFY(!faulty);
    const qsizetype acknowledgedBefore = ledger.acknowledged.size();
    QVERIFY2(m_cluster->crash(&error), qPrintable(error));
    restartClocks();
    // A second of refusals.
    QElapsedTimer away;
    away.start();
    (void)waitUntil([&] { return round() || away.elapsed() > 1000; }, 4 * kServerWaitMs);
    QVERIFY(!faulty);
    QVERIFY2(ledger.refused.size() >= kClients, qPrintable(QString::number(ledger.refused.size())));

    QVERIFY2(m_cluster->start(&error), qPrintable(error));
    restartClocks();
    for (Client &client : clients)
        client.acknowledgedSince = 0;
    QElapsedTimer back;
    back.start();
    QVERIFY(waitUntil(
        [&] {
            return round() || std::all_of(clients.cbegin(), clients.cend(), [](const Client &c) { return c.acknowledgedSince > 0; });
        },
        4 * kRecoveryMs));
    QVERIFY(!faulty);
    qInfo("every client had a registration acknowledged %lld ms after the database was back", back.elapsed());
    QVERIFY(back.elapsed() <= kRecoveryMs);
    sending = false;
    QVERIFY(waitUntil([&] {
        return round() || std::all_of(clients.cbegin(), clients.cend(), [](const Client &c) { return c.pending == 0; });
    }, kServerWaitMs));
    QVERIFY(!faulty);
    QVERIFY(ledger.acknowledged.size() > acknowledgedBefore);
    qInfo("%lld acknowledged, %lld refused, %lld in doubt", qlonglong(ledger.acknowledged.size()),
          qlonglong(ledger.refused.size()), qlonglong(ledger.inDoubt.size()));

    const std::optional<QSet<int>> stored = storedIds(m_cluster->url(u"crashload"_s));
    QVERIFY(stored);
    const QSet<int> lost = ledger.acknowledged - *stored;
    QVERIFY2(lost.isEmpty(), QByteArray("acknowledged, not stored: " + idsText(lost)).constData());
    const QSet<int> storedThoughRefused = *stored & ledger.refused;
    QVERIFY2(storedThoughRefused.isEmpty(), QByteArray("refused, stored: " + idsText(storedThoughRefused)).constData());
    const QSet<int> neverAsked = *stored - ledger.acknowledged - ledger.inDoubt;
    QVERIFY2(neverAsked.isEmpty(), QByteArray("stored, never answered: " + idsText(neverAsked)).constData());
}

// The primary fails and its standby takes over, on another host and port. The server names both in
// one URL, the standby first, and asks for a read-write session: it writes to the primary while the
// primary lives (the standby takes no writes), and to the standby once it is promoted. The standby
// is synchronous, so every write acknowledged before the failover is on it.
void TestServerRecovery::serverFollowsAFailoverToTheStandby()
{
    LogCapture log;
    QString error;
    // Every commit waits until the standby has applied it: what the primary acknowledged, the standby
    // holds, and a database made on the primary is there on the standby at once.
    const std::unique_ptr<PgCluster> primary =
        PgCluster::create({u"synchronous_standby_names = '*'"_s, u"synchronous_commit = remote_apply"_s}, &error);
    QVERIFY2(primary, qPrintable(error));
    // Once promoted it has no standby of its own to wait for.
    const std::unique_ptr<PgCluster> standby =
        primary->createStandby({u"synchronous_standby_names = ''"_s, u"synchronous_commit = on"_s}, &error);
    QVERIFY2(standby, qPrintable(error));
    // Its commit waits for the standby, as every commit on the primary does from now on.
    QVERIFY2(primary->createDatabase(u"zel"_s, &error), qPrintable(error));

    ServerFixture f(false, ServerFixture::Backend::SQLite);
    useDatabase(f, u"postgresql://"_s + primary->owner() + u'@' + standby->hostAndPort() + u','
                       + primary->hostAndPort() + u"/zel?target_session_attrs=read-write"_s);
    QVERIFY(f.start());
    UserStore users(f.server->database(), f.options.passwordIterations);
    QVERIFY2(users.addUser(u"anna"_s, u"pw-anna"_s, {}, &error), qPrintable(error));
    m_annasId = f.userId(u"anna"_s);

    ServerPeer peer(f.port());
    QVERIFY(peer.waitConnected());
    Ledger ledger;
    QVERIFY(registerPatients(peer, ledger, 5));

    QVERIFY2(primary->crash(&error), qPrintable(error));
    // The standby still refuses writes: the server keeps refusing rather than reading from it.
    checkAwayAnswers(f, peer, ledger);
    if (QTest::currentTestFailed())
        return;

    QVERIFY2(standby->promote(&error), qPrintable(error));
    const qint64 servedAfter = waitUntilServed(f, ledger, 4 * kRecoveryMs);
    qInfo("reads and writes served again %lld ms after the standby was promoted", servedAfter);
    QVERIFY2(servedAfter >= 0 && servedAfter <= kRecoveryMs,
             qPrintable(QString::number(servedAfter) + u"\n"_s + standby->logTail()));
    checkEverythingIsThere(f, peer, ledger);
    QCOMPARE(log.count(u"reachable again"), 1);
}

// The logons are kept in the database, and a workstation this server has not seen logged on is
// looked up there: while the database is away that lookup cannot be answered, and the connection is
// told so and closed, never let in. A workstation this server knows to be logged on stays served
// (its commands hear that the database is away). Once the database is back, a logon made meanwhile
// at another server counts, and an address with none is refused.
void TestServerRecovery::logonGateLetsNobodyNewInWhileTheDatabaseIsAway()
{
    ServerFixture f(false, ServerFixture::Backend::SQLite);
    f.options.requireLogon = true;
    QVERIFY(startServer(f, u"gate"_s));
    const KeepRunning keepRunning{*m_cluster};
    QString error;
    QCOMPARE(logOn(f.server->logonPort(), u"anna"_s, u"pw-anna"_s), m_annasId);
    // A logon at another server on the database, which this one has not seen.
    const QHostAddress ward(u"127.0.0.2"_s);
    const QHostAddress stranger(u"127.0.0.3"_s);
    QVERIFY(f.execute(u"INSERT INTO tblWorkstationLogon (Address, Computer, UserName, UserID, LoggedOnAt, LastUseAt)"
                      u" VALUES ('127.0.0.2', 'WARD-PC', 'anna', "_s
                      + QString::number(m_annasId) + u", "_s + f.server->database().dialect().epochMs() + u", "_s
                      + f.server->database().dialect().epochMs() + u")"_s));

    QVERIFY2(m_cluster->crash(&error), qPrintable(error));
    ServerPeer known(f.port());
    QVERIFY(known.waitConnected());
    known.send(kList);
    const QByteArray served = known.nextReply(kAtOnceMs);
    QVERIFY2(isAwayReply(served) && served.endsWith("|PATLIST\r\n"), served.constData());
    for (const QHostAddress &from : {ward, stranger}) {
        ServerPeer peer(f.port(), from);
        QVERIFY(peer.waitConnected());
        peer.send(kList);
        const QByteArray refused = peer.nextReply(kAtOnceMs);
        QVERIFY2(isAwayReply(refused) && refused.endsWith("|Logon\r\n"), refused.constData());
        QVERIFY(peer.waitClosed());
    }
    // The known workstation's connection is still open for its next request.
    known.send(kList);
    QVERIFY(isAwayReply(known.nextReply(kAtOnceMs)));

    QVERIFY2(m_cluster->start(&error), qPrintable(error));
    QByteArray reply;
    QVERIFY(QTest::qWaitFor(
        [&] {
            ServerPeer peer(f.port(), ward);
            if (!peer.waitConnected())
                return false;
            peer.send(kList);
            reply = peer.nextReply();
            return listedIds(reply).has_value();
        },
        4 * kRecoveryMs));
    ServerPeer peer(f.port(), stranger);
    QVERIFY(peer.waitConnected());
    peer.send(kList);
    QVERIFY(peer.nextReply().startsWith("ERROR|105|"));
    QVERIFY(peer.waitClosed());
}

QTEST_GUILESS_MAIN(TestServerRecovery)
#include "tst_serverrecovery.moc"
