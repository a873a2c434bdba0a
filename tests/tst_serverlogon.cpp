// The logon port: login, rights query, password change, connection limit, and logins while a few
// hosts flood it.

#include "support/connectionflood.h"
#include "support/serverfixture.h"
#include "support/wait.h"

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

#include "link/replyhelpers.h"
#include "passwords.h"

#include "wire/wirecodec.h"

#include <QRegularExpression>

#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

using namespace Qt::StringLiterals;

class TestServerLogon : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { ZEL_REQUIRE_TEST_DATABASE(); }
    void loginAnswers_data();
    void loginAnswers();
    void rightsOfTheDemoUsers_data();
    void rightsOfTheDemoUsers();
    void rightsOnlyForTheUserLoggedOnHere();
    void logonInPiecesWithRightsOnTheSameConnection();
    void passwordChange();
    void logonConnectionLimitAnswersBusy();

    void everyAnswerCostsTheSameWork_data();
    void everyAnswerCostsTheSameWork();
    void olderDigestIsUpgradedAtTheNextLogin();
    void wrongPasswordsSlowDownOnlyTheirUserAndAddress();
    void silentLogonConnectionsDoNotMakeLoginsBusy();
    void floodFromAFewAddressesLeavesRoomForLogins_data();
    void floodFromAFewAddressesLeavesRoomForLogins();
    void unknownNamesFromManyAddressesDoNotHoldUpALogin();
};

void TestServerLogon::loginAnswers_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("application");
    QTest::addColumn<int>("answer"); // 1: the user's id

    QTest::newRow("accepted") << u"admin"_s << u"zeladmin"_s << u"ZELCLIENT"_s << 1;
    QTest::newRow("accepted, name in other case") << u"CLERK"_s << u"zelclerk"_s << u"ZELCLIENT"_s << 1;
    QTest::newRow("accepted from the viewer") << u"stats"_s << u"zelstats"_s << u"VIEWER"_s << 1;
    QTest::newRow("empty password must be changed") << u"newbie"_s << QString() << u"ZELCLIENT"_s << -12;
    QTest::newRow("no user name") << QString() << u"zeladmin"_s << u"ZELCLIENT"_s << -1;
    QTest::newRow("unknown user") << u"nobody"_s << u"zeladmin"_s << u"ZELCLIENT"_s << -8;
    QTest::newRow("wrong password") << u"admin"_s << u"zelclerk"_s << u"ZELCLIENT"_s << -9;
    QTest::newRow("password in other case") << u"admin"_s << u"ZELADMIN"_s << u"ZELCLIENT"_s << -9;
    QTest::newRow("password for an empty one") << u"newbie"_s << u"guess"_s << u"ZELCLIENT"_s << -9;
    QTest::newRow("other application") << u"admin"_s << u"zeladmin"_s << u"PACSVIEW"_s << -10;
    QTest::newRow("disabled user") << u"retired"_s << u"old-pass"_s << u"ZELCLIENT"_s << -10;
}

void TestServerLogon::loginAnswers()
{
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(QString, application);
    QFETCH(int, answer);

    ServerFixture f;
    QVERIFY(f.start());
    UserStore users(f.server->database(), f.options.passwordIterations);
    QVERIFY(users.addUser(u"retired"_s, u"old-pass"_s, {true, true}, nullptr));
    QVERIFY(users.setDisabled(u"retired"_s, true, nullptr));

    ServerPeer peer(f.server->logonPort());
    QVERIFY(peer.waitConnected());
    peer.send(logonAttempt(user, password, {}, application));
    const QByteArray expected = answer == 1 ? QByteArray::number(f.userId(user)) : QByteArray::number(answer);
    QCOMPARE(peer.nextAnswer(), expected);
    if (answer == 1)
        QVERIFY(f.userId(user) > 0);
}

void TestServerLogon::rightsOfTheDemoUsers_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QByteArray>("rights");

    QTest::newRow("admin") << u"admin"_s << u"zeladmin"_s << "111"_ba;
    QTest::newRow("stats") << u"stats"_s << u"zelstats"_s << "101"_ba;
    QTest::newRow("clerk") << u"clerk"_s << u"zelclerk"_s << "100"_ba;
}

void TestServerLogon::rightsOfTheDemoUsers()
{
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(QByteArray, rights);

    ServerFixture f;
    QVERIFY(f.start());
    ServerPeer peer(f.server->logonPort());
    QVERIFY(peer.waitConnected());
    peer.send(logonAttempt(user, password));
    QCOMPARE(peer.nextAnswer(), QByteArray::number(f.userId(user)));
    peer.send(rightsQuery(user));
    QCOMPARE(peer.nextAnswer(), rights);

    // Rights changed by the administrator count from the next query on.
    UserStore users(f.server->database(), 1);
    QVERIFY(users.setRights(user, {true, false}, nullptr));
    peer.send(rightsQuery(user));
    QCOMPARE(peer.nextAnswer(), "110"_ba);
}

void TestServerLogon::rightsOnlyForTheUserLoggedOnHere()
{
    ServerFixture f;
    QVERIFY(f.start());

    ServerPeer fresh(f.server->logonPort());
    QVERIFY(fresh.waitConnected());
    fresh.send(rightsQuery(u"admin"_s));
    QCOMPARE(fresh.nextAnswer(), "-9"_ba);

    ServerPeer clerk(f.server->logonPort());
    QVERIFY(clerk.waitConnected());
    clerk.send(logonAttempt(u"clerk"_s, u"zelclerk"_s));
    QCOMPARE(clerk.nextAnswer(), QByteArray::number(f.userId(u"clerk"_s)));
    clerk.send(rightsQuery(u"admin"_s));
    QCOMPARE(clerk.nextAnswer(), "-9"_ba);

    // A failed login on the same connection ends what the earlier one allowed.
    clerk.send(logonAttempt(u"clerk"_s, u"wrong"_s));
    QCOMPARE(clerk.nextAnswer(), "-9"_ba);
    clerk.send(rightsQuery(u"clerk"_s));
    QCOMPARE(clerk.nextAnswer(), "-9"_ba);

    // The empty-password login is no logon either.
    ServerPeer newbie(f.server->logonPort());
    QVERIFY(newbie.waitConnected());
    newbie.send(logonAttempt(u"newbie"_s, {}));
    QCOMPARE(newbie.nextAnswer(), "-12"_ba);
    newbie.send(rightsQuery(u"newbie"_s));
    QCOMPARE(newbie.nextAnswer(), "-9"_ba);
}

void TestServerLogon::logonInPiecesWithRightsOnTheSameConnection()
{
    ServerFixture f;
    QVERIFY(f.start());
    ServerPeer peer(f.server->logonPort());
    QVERIFY(peer.waitConnected());
    peer.sendInPieces(logonAttempt(u"admin"_s, u"zeladmin"_s), 1);
    QCOMPARE(peer.nextAnswer(), QByteArray::number(f.userId(u"admin"_s)));
    peer.sendInPieces(rightsQuery(u"admin"_s), 4);
    QCOMPARE(peer.nextAnswer(), "111"_ba);

    // Whatever does not follow the five tags ends the connection without an answer.
    peer.send("USERNAMEadmin/USERNAMEPASSWRD2");
    QVERIFY(peer.waitClosed());
    QVERIFY(peer.received.isEmpty());
}

void TestServerLogon::passwordChange()
{
    ServerFixture f;
    f.options.maxPasswordChangesPerDay = 3;
    QVERIFY(f.start());
    const QString viewer = u"VIEWER"_s;
    const auto attempt = [&f](const QByteArray &bytes) {
        ServerPeer peer(f.server->logonPort());
        if (!peer.waitConnected())
            return QByteArray("no connection");
        peer.send(bytes);
        return peer.nextAnswer();
    };

    QCOMPARE(attempt(logonAttempt(u"newbie"_s, {})), "-12"_ba);
    QCOMPARE(attempt(logonAttempt(u"newbie"_s, u"wrong"_s, u"Secret-1"_s, viewer)), "-5"_ba);
    QCOMPARE(attempt(logonAttempt(u"newbie"_s, {}, u"Secret-1"_s, viewer)), "-7"_ba);
    QCOMPARE(attempt(logonAttempt(u"newbie"_s, u"Secret-1"_s)), QByteArray::number(f.userId(u"newbie"_s)));
    QCOMPARE(attempt(logonAttempt(u"newbie"_s, {})), "-9"_ba);

    // The old password is checked against the stored one, not just against being empty.
    QCOMPARE(attempt(logonAttempt(u"newbie"_s, {}, u"Other-2"_s, viewer)), "-5"_ba);
    QCOMPARE(attempt(logonAttempt(u"nobody"_s, u"x"_s, u"y"_s, viewer)), "-8"_ba);
    QCOMPARE(attempt(logonAttempt(QString(), u"x"_s, u"y"_s, viewer)), "-1"_ba);
    QCOMPARE(attempt(logonAttempt(u"newbie"_s, u"Secret-1"_s, u"Other-2"_s, u"SOMETHING"_s)), "-10"_ba);

    // Non-ASCII passwords of the code page survive the round trip.
    QCOMPARE(attempt(logonAttempt(u"newbie"_s, u"Secret-1"_s, u"Grüße-3"_s, viewer)), "-7"_ba);
    QCOMPARE(attempt(logonAttempt(u"newbie"_s, u"Grüße-3"_s)), QByteArray::number(f.userId(u"newbie"_s)));

    QCOMPARE(attempt(logonAttempt(u"newbie"_s, u"Grüße-3"_s, u"Third-4"_s, viewer)), "-7"_ba);
    // The fourth change of the day is refused and leaves the password as it was.
    QCOMPARE(attempt(logonAttempt(u"newbie"_s, u"Third-4"_s, u"Fourth-5"_s, viewer)), "-6"_ba);
    QCOMPARE(attempt(logonAttempt(u"newbie"_s, u"Third-4"_s)), QByteArray::number(f.userId(u"newbie"_s)));

    // Only salt, digest and rounds are stored.
    QSqlQuery query(f.server->database().connection());
    QVERIFY(query.exec(u"SELECT COUNT(*) FROM tblUsers WHERE CAST(PasswordHash AS TEXT) LIKE '%Third%'"
                       u" OR CAST(PasswordSalt AS TEXT) LIKE '%Third%'"_s));
    QVERIFY(query.next());
    QCOMPARE(query.value(0).toInt(), 0);
}

void TestServerLogon::logonConnectionLimitAnswersBusy()
{
    ServerFixture f;
    f.options.maxLogonConnections = 2;
    QVERIFY(f.start());
    auto first = std::make_unique<ServerPeer>(f.server->logonPort());
    ServerPeer second(f.server->logonPort());
    QVERIFY(first->waitConnected());
    QVERIFY(second.waitConnected());
    QTRY_COMPARE(f.server->logonConnections(), 2);

    ServerPeer third(f.server->logonPort());
    QCOMPARE(third.nextAnswer(), "BUSY"_ba);
    QVERIFY(third.waitClosed());
    bool isNumber = false;
    WireCodec::decode("BUSY").toShort(&isNumber);
    QVERIFY(!isNumber);

    first.reset();
    QTRY_COMPARE(f.server->logonConnections(), 1);
    ServerPeer fourth(f.server->logonPort());
    QVERIFY(fourth.waitConnected());
    fourth.send(logonAttempt(u"admin"_s, u"zeladmin"_s));
    QCOMPARE(fourth.nextAnswer(), QByteArray::number(f.userId(u"admin"_s)));
}

void TestServerLogon::everyAnswerCostsTheSameWork_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QByteArray>("answer"); // empty: the user's id

    QTest::newRow("accepted") << u"admin"_s << u"zeladmin"_s << QByteArray();
    QTest::newRow("wrong password") << u"admin"_s << u"guess"_s << "-9"_ba;
    QTest::newRow("unknown user") << u"nobody"_s << u"guess"_s << "-8"_ba;
    QTest::newRow("guess at an empty password") << u"newbie"_s << u"guess"_s << "-9"_ba;
    QTest::newRow("empty password") << u"newbie"_s << QString() << "-12"_ba;
}

void TestServerLogon::everyAnswerCostsTheSameWork()
{
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(QByteArray, answer);

    // The time of an answer must not tell which user names exist: each costs one derivation at the
    // server's work factor, which the demo users' digests have.
    ServerFixture f;
    QVERIFY(f.start());
    ServerPeer peer(f.server->logonPort());
    QVERIFY(peer.waitConnected());
    const quint64 before = Passwords::derivationCount();
    peer.send(logonAttempt(user, password));
    QCOMPARE(peer.nextAnswer(), answer.isEmpty() ? QByteArray::number(f.userId(user)) : answer);
    QCOMPARE(Passwords::derivationCount() - before, quint64(1));
}

void TestServerLogon::olderDigestIsUpgradedAtTheNextLogin()
{
    ServerFixture f(false);
    f.options.passwordIterations = 2000;
    QVERIFY(f.start());
    UserStore older(f.server->database(), 500);
    QVERIFY(older.addUser(u"bob"_s, u"pw-1"_s, {}, nullptr));
    const auto storedRounds = [&f] { return f.scalar(u"SELECT PasswordIterations FROM tblUsers WHERE UserName = 'bob'"_s); };

    ServerPeer peer(f.server->logonPort());
    QVERIFY(peer.waitConnected());
    peer.send(logonAttempt(u"bob"_s, u"wrong"_s));
    QCOMPARE(peer.nextAnswer(), "-9"_ba);
    QCOMPARE(storedRounds(), 500);
    peer.send(logonAttempt(u"bob"_s, u"pw-1"_s));
    QCOMPARE(peer.nextAnswer(), QByteArray::number(f.userId(u"bob"_s)));
    QCOMPARE(storedRounds(), 2000);
    // The new digest still takes the password, and only it.
    peer.send(logonAttempt(u"bob"_s, u"pw-1"_s));
    QCOMPARE(peer.nextAnswer(), QByteArray::number(f.userId(u"bob"_s)));
    peer.send(logonAttempt(u"bob"_s, u"pw-2"_s));
    QCOMPARE(peer.nextAnswer(), "-9"_ba);
}

void TestServerLogon::wrongPasswordsSlowDownOnlyTheirUserAndAddress()
{
    ServerFixture f;
    f.options.freeLogonFailuresPerUser = 3;
    f.options.freeLogonFailuresPerAddress = 100;
    f.options.firstLogonPenaltyMs = 1500;
    QVERIFY(f.start());

    ServerPeer guesser(f.server->logonPort(), QHostAddress(u"127.0.0.2"_s));
    QVERIFY(guesser.waitConnected());
    for (int i = 0; i < 3; ++i) {
        guesser.send(logonAttempt(u"admin"_s, u"guess-"_s + QString::number(i)));
        QCOMPARE(guesser.nextAnswer(), "-9"_ba);
    }
    // The next attempt waits, even with the right password; it is logged.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"4 wrong passwords for user 'admin'"_s));
    guesser.send(logonAttempt(u"admin"_s, u"guess-3"_s));
    QCOMPARE(guesser.nextAnswer(), "-9"_ba);
    guesser.send(logonAttempt(u"admin"_s, u"zeladmin"_s));

    // Meanwhile other users log on, and commands are answered.
    ServerPeer clerk(f.server->logonPort(), QHostAddress(u"127.0.0.3"_s));
    QVERIFY(clerk.waitConnected());
    clerk.send(logonAttempt(u"clerk"_s, u"zelclerk"_s));
    QCOMPARE(clerk.nextAnswer(), QByteArray::number(f.userId(u"clerk"_s)));
    ServerPeer command(f.server->commandPort());
    QVERIFY(command.waitConnected());
    QCOMPARE(command.exchange("CMDNewID|tblStudies/CMD"), numberReply(DemoSeed::ExaminationCount + 1));
    QVERIFY(guesser.received.isEmpty());

    // The right password still logs on once the wait is over, and clears the count.
    QCOMPARE(guesser.nextAnswer(), QByteArray::number(f.userId(u"admin"_s)));
    guesser.send(logonAttempt(u"admin"_s, u"zeladmin"_s));
    QCOMPARE(guesser.nextAnswer(kServerWaitMs), QByteArray::number(f.userId(u"admin"_s)));
}

void TestServerLogon::silentLogonConnectionsDoNotMakeLoginsBusy()
{
    ServerFixture f;
    f.options.maxLogonConnectionsPerAddress = 3;
    f.options.firstRequestTimeoutMs = 1500;
    QVERIFY(f.start());
    std::vector<std::unique_ptr<ServerPeer>> idle;
    for (int i = 0; i < 10; ++i) {
        idle.push_back(std::make_unique<ServerPeer>(f.server->logonPort()));
        QVERIFY(idle.back()->waitConnected());
    }
    QTRY_COMPARE(f.server->logonConnections(), 3);

    // A login from another computer is answered, not "BUSY".
    ServerPeer ward(f.server->logonPort(), QHostAddress(u"127.0.0.2"_s));
    QVERIFY(ward.waitConnected());
    ward.send(logonAttempt(u"admin"_s, u"zeladmin"_s));
    QCOMPARE(ward.nextAnswer(), QByteArray::number(f.userId(u"admin"_s)));

    // The silent ones do not keep their slots.
    for (auto &peer : idle)
        QVERIFY(peer->waitClosed());
    ServerPeer again(f.server->logonPort());
    QVERIFY(again.waitConnected());
    again.send(logonAttempt(u"clerk"_s, u"zelclerk"_s));
    QCOMPARE(again.nextAnswer(), QByteArray::number(f.userId(u"clerk"_s)));
}

void TestServerLogon::floodFromAFewAddressesLeavesRoomForLogins_data()
{
    QTest::addColumn<bool>("guessing");

    // Silent connections wait on their clients; guessing ones keep the server busy, or wait out the
    // slow-down of their address, and none of them can be let go for a newcomer.
    QTest::newRow("silent connections") << false;
    QTest::newRow("guessing connections") << true;
}

void TestServerLogon::floodFromAFewAddressesLeavesRoomForLogins()
{
    QFETCH(bool, guessing);

    // A few hosts take every logon connection they can get, and open a new one whenever one is
    // closed or turned away. The time-out that closes the silent ones is short here, so that they are
    // closed and opened again while the workstations log on.
    ServerFixture f;
    f.options.firstRequestTimeoutMs = 2000;
    QVERIFY(f.start());
    const int perHost = f.options.maxLogonConnectionsPerAddress;
    const int hosts = (f.options.maxLogonConnections + perHost - 1) / perHost;
    int guesses = 0;
    std::function<QByteArray()> guess;
    if (guessing)
        guess = [&guesses] { return logonAttempt(u"guess-"_s + QString::number(++guesses), u"pw"_s); };
    ConnectionFlood flood(f.server->logonPort(), ConnectionFlood::addresses(hosts), perHost, guess);
    QVERIFY(waitUntil([&] {
        return flood.opened() >= hosts * perHost && f.server->logonConnections() >= f.options.maxLogonConnections / 2;
    }));

    // Each login on a connection of its own, from four workstations in turn.
    constexpr int kLogins = 16;
    const QList<QHostAddress> workstations = ConnectionFlood::addresses(4, 20);
    const QStringList users{u"admin"_s, u"clerk"_s, u"stats"_s};
    const QStringList passwords{u"zeladmin"_s, u"zelclerk"_s, u"zelstats"_s};
    int answered = 0;
    for (int i = 0; i < kLogins; ++i) {
        ServerPeer workstation(f.server->logonPort(), workstations.at(i % workstations.size()));
        if (workstation.waitConnected()) {
            const int user = i % users.size();
            workstation.send(logonAttempt(users.at(user), passwords.at(user)));
            if (workstation.nextAnswer() == QByteArray::number(f.userId(users.at(user))))
                ++answered;
        }
        QTest::qWait(200);
    }
    qInfo("%d of %d logins answered while %d hosts flooded the logon port", answered, kLogins, hosts);
    QCOMPARE(answered, kLogins);
}

void TestServerLogon::unknownNamesFromManyAddressesDoNotHoldUpALogin()
{
    // One derivation is made to cost about 50 ms here, measured now: far less than the server's
    // default, so that a processor shared with other work still hashes a login well within the
    // second, and enough that the flood's derivations (one waiting on each of its 96 connections, two
    // workers) would hold a login up for seconds if they were served as they came.
    constexpr int kProbeRounds = 20000;
    qint64 probeNs = std::numeric_limits<qint64>::max();
    for (int i = 0; i < 3; ++i) {
        QElapsedTimer probe;
        probe.start();
        Passwords::spendDerivation(kProbeRounds);
        probeNs = qMin(probeNs, probe.nsecsElapsed());
    }
    const int rounds = int(qBound(qint64(kProbeRounds), kProbeRounds * 50'000'000LL / qMax<qint64>(1, probeNs),
                                  qint64(Passwords::kRecommendedIterations)));

    ServerFixture f;
    f.options.passwordIterations = rounds; // the demo users' digests are made with it
    f.options.logonThreads = 2;
    // Room for every guessing connection, so that only the password work can hold a login up.
    f.options.maxLogonConnections = 128;
    f.options.maxLogonConnectionsPerAddress = 12;
    // Each host's own slow-down would soon stop eight hosts; this flood stands for one spread over
    // more hosts than that, each guessing within its allowance, which no slow-down of an address stops.
    f.options.freeLogonFailuresPerAddress = 1000000;
    QVERIFY(f.start());

    // Eight hosts guess at unknown names on every connection they may hold, a new name as soon as
    // the last is answered: each costs the server a whole derivation.
    constexpr int kHosts = 8;
    int guesses = 0;
    ConnectionFlood flood(f.server->logonPort(), ConnectionFlood::addresses(kHosts),
                          f.options.maxLogonConnectionsPerAddress,
                          [&guesses] { return logonAttempt(u"guess-"_s + QString::number(++guesses), u"pw"_s); });
    // Every connection has asked, and the workers have answered a few rounds.
    QVERIFY(waitUntil([&] { return guesses >= kHosts * f.options.maxLogonConnectionsPerAddress + 2 * kHosts; },
                      30000));

    // Logins from a workstation elsewhere are each answered within a second.
    const QStringList users{u"admin"_s, u"clerk"_s, u"stats"_s};
    const QStringList passwords{u"zeladmin"_s, u"zelclerk"_s, u"zelstats"_s};
    // How long a login waits is counted in the flood's guesses answered meanwhile, not in time: on a
    // processor busy with other work the niced password workers slow down for the flood and the login
    // alike. Taking turns by address, a login waits for at most one guess of each host and the ones
    // already being hashed; served as they came, it would wait for the whole queue of about a hundred.
    qint64 longest = 0;
    int mostGuessesMeanwhile = 0;
    for (int i = 0; i < users.size(); ++i) {
        ServerPeer workstation(f.server->logonPort(), QHostAddress(u"127.0.0.20"_s));
        QVERIFY(workstation.waitConnected());
        QElapsedTimer clock;
        clock.start();
        const int guessesBefore = guesses;
        workstation.send(logonAttempt(users.at(i), passwords.at(i)));
        QCOMPARE(workstation.nextAnswer(), QByteArray::number(f.userId(users.at(i))));
        longest = qMax(longest, clock.elapsed());
        mostGuessesMeanwhile = qMax(mostGuessesMeanwhile, guesses - guessesBefore);
    }
    qInfo("one derivation of %d rounds; the longest of %d logins took %lld ms and waited for at most %d of the "
          "%d guesses made",
          rounds, int(users.size()), longest, mostGuessesMeanwhile, guesses);
    QVERIFY2(mostGuessesMeanwhile <= 2 * kHosts, qPrintable(QString::number(mostGuessesMeanwhile)));
}

QTEST_GUILESS_MAIN(TestServerLogon)
#include "tst_serverlogon.moc"
