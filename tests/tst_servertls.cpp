// TLS on both ports of zelserver, from outside: OpenSSL's own client and plain TCP as the peers, and
// the client's command link and logon exchange against servers whose certificates do not check.
// Every certificate is made for the test by the openssl command line.

#include "app/logonexchange.h"
#include "app/tlsini.h"
#include "core/logbook.h"
#include "core/session.h"
#include "link/commandlink.h"
#include "link/linksecurity.h"
#include "audittrail.h"
#include "securechannel.h"
#include "support/promptrecorder.h"
#include "support/serverfixture.h"
#include "support/testtls.h"
#include "support/wait.h"

#include <QProcess>
#include <QSignalSpy>
#include <QSslSocket>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// The command-port request that the tests send whenever they need one reply to check. The
// shared-port test shows that two of these sent in a row get consecutive numbers: the second
// answer is the first plus one.
constexpr QByteArrayView kRequest = "CMDNewID|tblUeberweiser/CMD";

// The CA is a function-local static, so it is made on first use and shared by all later tests. The
// servers here are only given the department CA as --tls-ca, so anything this authority signs
// fails verification. initTestCase touches it first, so a failure to make it is reported there.
TestTls::Authority &otherAuthority()
{
    static TestTls::Authority authority(u"Some Other CA"_s);
    return authority;
}

// A server of the test department over TLS; `require` adds --require-tls and
// --require-client-certificates.
std::unique_ptr<ServerFixture> secureServer(const TestTls::Identity &identity, bool require)
{
    // Returns the fixture before it is started, so a caller can still change options first, as the
    // handshake time-out test does. The trusted CA is the department's in every case, whatever
    // identity the server itself presents.
    auto fixture = std::make_unique<ServerFixture>(true, ServerFixture::Backend::SQLite);
    fixture->options.tlsCertificate = identity.certificate;
    fixture->options.tlsKey = identity.key;
    fixture->options.tlsCa = TestTls::department().authority->certificate();
    fixture->options.requireTls = require;
    fixture->options.requireClientCertificates = require;
    return fixture;
}

// openssl s_client on a port, sending `input` once the handshake is through.
struct OpenSslClient
{
    // -verify_return_error makes s_client give up when the server's certificate does not verify
    // against the department CA. -quiet keeps session and certificate details off standard output,
    // so what say() collects is what the server sent.
    OpenSslClient(quint16 port, const TestTls::Identity &identity)
    {
        QStringList arguments{u"s_client"_s,  u"-connect"_s, u"127.0.0.1:"_s + QString::number(port),
                              u"-CAfile"_s,   TestTls::department().authority->certificate(),
                              u"-verify_return_error"_s, u"-quiet"_s};
        // An empty identity offers no client certificate. The "no certificate" row and the
        // shared-port test rely on this.
        if (!identity.certificate.isEmpty())
            arguments << u"-cert"_s << identity.certificate << u"-key"_s << identity.key;
        // start() returns without waiting for the process. say() does the waiting, by polling
        // until output arrives or s_client has exited.
        process.start(u"openssl"_s, arguments);
    }
    ~OpenSslClient()
    {
        // kill ends s_client whether or not the server has closed. The bounded wait then reaps it
        // before the QProcess member is destroyed.
        process.kill();
        process.waitForFinished(5000);
    }
    // What the server said back to `input`, once `done` holds for it or the time is up.
    QByteArray say(QByteArrayView input, const std::function<bool(const QByteArray &)> &done)
    {
        // `input` may be empty, as in the second say() of the admission test. Then nothing is
        // written, and the call only waits for more output or for the exit.
        process.write(input.data(), input.size());
        // `received` is a member that keeps growing across calls. A second say() therefore returns
        // the first call's bytes too, which is why the admission test compares its second result
        // with the whole answer. The poll also ends once s_client has exited, which happens when
        // the handshake fails or the server closes.
        waitUntil([&] {
            received += process.readAllStandardOutput();
            return done(received) || process.state() == QProcess::NotRunning;
        });
        // One last read after the loop takes in output that arrived together with the exit.
        received += process.readAllStandardOutput();
        return received;
    }

    QProcess process;
    QByteArray received;
};

// Used as say()'s `done` on the command port: the wait ends as soon as replyLength reports a
// positive length for the bytes so far.
bool hasReply(const QByteArray &bytes)
{
    return replyLength(bytes) > 0;
}

// A client of its own: an application folder with the department CA and, unless `workstation` is
// false, the workstation's certificate.
struct SecureClient
{
    // equipClient writes the client's files into the temporary folder. Removing Workstation.pem
    // and Workstation.key before TlsIni::read gives a configuration with TLS on but no local
    // certificate, as the "without a workstation certificate" row of the Tls.ini test shows.
    explicit SecureClient(quint16 port, bool workstation = true)
    {
        TestTls::equipClient(dir.path());
        if (!workstation) {
            QFile::remove(dir.filePath(u"Workstation.pem"_s));
            QFile::remove(dir.filePath(u"Workstation.key"_s));
        }
        // Read after any files were removed, so the session holds the settings of the folder as it
        // now stands. missingTlsFilesRefuseEveryConnection reads again after removing the CA for
        // the same reason.
        session.state<LinkSecurity>() = TlsIni::read(dir.path());
        // These timeouts bound how long a connect or command that gets no answer keeps the link
        // waiting.
        session.settings.ConnectTimeout = 5;
        session.settings.CommandTimeout = 5;
        session.ServerHost = u"127.0.0.1"_s;
        session.ServerPort = port;
        // The first callable sends the REFNEWID request line. The handler wrapped by numberReply
        // stores the number and closes the socket. `number` therefore stays -1 unless a reply was
        // read, which the refusal tests check.
        link.bind(Command::REFNEWID, [](CommandLink &l) { l.send(CommandLink::requestLine(Command::REFNEWID)); },
                  numberReply([this](CommandLink &l, std::int32_t n) {
                      number = n;
                      l.CloseSocket();
                  }));
    }

    // The members are built in declaration order. The folder exists before the log uses its path,
    // and session, prompts and log exist before the link is given them; the constructor body runs
    // after all five.
    QTemporaryDir dir;
    Session session;
    PromptRecorder prompts;
    LogBook log{dir.path(), prompts};
    CommandLink link{session, prompts, log};
    // -1 means no REFNEWID reply has arrived.
    std::int32_t number = -1;
};

} // namespace

class TestServerTls : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Both authorities are made here first. If the openssl command fails, initTestCase fails
        // with openssl's message and QTest runs no test function of this class.
        QVERIFY2(TestTls::department().authority->ok(), qPrintable(TestTls::department().authority->error()));
        QVERIFY2(otherAuthority().ok(), qPrintable(otherAuthority().error()));
    }

    void clearTextIsRefusedWhereOnlyTlsIsTaken_data()
    {
        // `logonPort` picks the port. `answer` is the whole of what the server must send before it
        // closes.
        QTest::addColumn<bool>("logonPort");
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QByteArray>("answer");
        QTest::newRow("command port") << false << kRequest.toByteArray()
                                      << QByteArray("ERROR|106|This server takes only encrypted connections (TLS)|Connect\r\n");
        // On the logon port a clear-text attempt gets "-10", the same answer a turned-away TLS
        // logon gets in the admission test.
        QTest::newRow("logon port") << true << logonAttempt(u"admin"_s, u"zeladmin"_s) << QByteArray("-10");
    }
    void clearTextIsRefusedWhereOnlyTlsIsTaken()
    {
        QFETCH(bool, logonPort);
        QFETCH(QByteArray, request);
        QFETCH(QByteArray, answer);
        // `require` is true, so the server takes only TLS on both ports.
        auto f = secureServer(TestTls::department().server, true);
        QVERIFY(f->start());
        // ServerPeer speaks plain TCP, so the request reaches the server as clear text.
        ServerPeer peer(logonPort ? f->server->logonPort() : f->port());
        QVERIFY(peer.waitConnected());
        peer.send(request);
        // The server closes after its refusal. Comparing all received bytes shows that nothing
        // else was sent.
        QVERIFY(peer.waitClosed());
        QCOMPARE(peer.received, answer);
        // A refused connection is on the audit trail.
        f->server->auditTrail()->waitStored();
        QCOMPARE(f->scalar(u"SELECT COUNT(*) FROM tblAudit WHERE EventID = '110113'"
                           u" AND Detail = 'refused: clear text where only TLS is taken'"_s),
                 1);
    }

    // A small write after a large one must not wait for the peer's delayed acknowledgement: both
    // ends turn Nagle off, on a descriptor that exists (an option set before connecting is lost).
    void bothEndsSendSmallWritesAtOnce_data()
    {
        // Run once over plain TCP and once over TLS, so that LowDelay is shown to be set on the
        // accepted socket of both kinds.
        QTest::addColumn<bool>("tls");
        QTest::newRow("clear text") << false;
        QTest::newRow("TLS") << true;
    }
    void bothEndsSendSmallWritesAtOnce()
    {
        QFETCH(bool, tls);
        // The server class is used without ZelServer, so only the socket setup is under test.
        SecureTcpServer server;
        server.setTlsEnabled(tls);
        QVERIFY(server.listen(QHostAddress::LocalHost));
        LinkSecurity security;
        security.enabled = tls;
        // The socket is made with no parent and owned by the unique_ptr.
        std::unique_ptr<QTcpSocket> client(SecureLink::makeSocket(security, nullptr));
        SecureLink::connectSocket(client.get(), security, u"127.0.0.1"_s, server.serverPort());
        // Both conditions are awaited, so that the accepted socket and the client both exist as
        // connected descriptors before their options are read.
        QVERIFY(waitUntil([&] { return server.hasPendingConnections() && client->state() == QAbstractSocket::ConnectedState; }));
        std::unique_ptr<QTcpSocket> accepted(server.nextPendingConnection());
        // The accepted socket is a QSslSocket exactly when TLS is on.
        QCOMPARE(accepted->inherits("QSslSocket"), tls);
        QCOMPARE(accepted->socketOption(QAbstractSocket::LowDelayOption).toInt(), 1);
        QCOMPARE(client->socketOption(QAbstractSocket::LowDelayOption).toInt(), 1);
    }

    // With --require-tls off, one port accepts both clear text and TLS.
    void clearTextAndTlsShareAPortUnlessTlsIsRequired()
    {
        auto f = secureServer(TestTls::department().server, false);
        QVERIFY(f->start());
        // The clear-text ask comes first. The TLS reply of first + 1 then shows that both requests
        // reached the same counter.
        const qint64 first = replyNumber(f->ask(kRequest.toByteArray()));
        QVERIFY(first > 0);
        // An empty identity is accepted here because client certificates are not required.
        OpenSslClient client(f->port(), {});
        QCOMPARE(replyNumber(client.say(kRequest, hasReply)), first + 1);
        // The logon port alike.
        OpenSslClient logon(f->server->logonPort(), {});
        // The logon reply is read as a number, and a positive one counts as a successful logon.
        // Any output ends the wait.
        QVERIFY(logon.say(logonAttempt(u"admin"_s, u"zeladmin"_s), [](const QByteArray &b) { return !b.isEmpty(); })
                    .toInt() > 0);
    }

    void onlyWorkstationsOfTheDepartmentAreAdmitted_data()
    {
        // `who` picks the identity: 0 is the department workstation, 1 the other CA's, and 2 none
        // at all.
        QTest::addColumn<int>("who");
        QTest::addColumn<bool>("admitted");
        QTest::newRow("department workstation") << 0 << true;
        QTest::newRow("certificate of another CA") << 1 << false;
        QTest::newRow("no certificate") << 2 << false;
    }
    void onlyWorkstationsOfTheDepartmentAreAdmitted()
    {
        QFETCH(int, who);
        QFETCH(bool, admitted);
        // Both TLS and client certificates are required, so rows 1 and 2 must be turned away.
        auto f = secureServer(TestTls::department().server, true);
        QVERIFY(f->start());
        // Row 1 is signed under the same common name the department workstation proves (see the
        // check on workstation-01 below), so only the signer differs.
        const TestTls::Identity identity = who == 0   ? TestTls::department().workstation
                                           : who == 1 ? otherAuthority().sign(u"workstation-01"_s)
                                                      : TestTls::Identity{};
        // The same identity is tried on both ports, each time with a new s_client process.
        for (const quint16 port : {f->port(), f->server->logonPort()}) {
            OpenSslClient client(port, identity);
            const bool logon = port == f->server->logonPort();
            // The first say() waits for any answer, or for s_client to exit.
            const QByteArray said = client.say(logon ? logonAttempt(u"admin"_s, u"zeladmin"_s) : kRequest.toByteArray(),
                                               [](const QByteArray &b) { return !b.isEmpty(); });
            if (!admitted) {
                // Turned away over TLS in the port's protocol, saying why, and closed: no session.
                const QByteArray all = client.say({}, [](const QByteArray &) { return false; });
                QVERIFY(client.process.state() == QProcess::NotRunning);
                if (logon)
                    QCOMPARE(all, QByteArray("-10"));
                else
                    QVERIFY2(all.startsWith("ERROR|107|This workstation's certificate was not accepted: ")
                                 && all.endsWith("|Connect\r\n"),
                             all.constData());
                continue;
            }
            // An admitted workstation gets a positive logon answer, or a positive number on the
            // command port.
            QVERIFY2(logon ? said.toInt() > 0 : replyNumber(said) > 0, said.constData());
            if (logon)
                continue;
            // What the audit records read: the proven name of the workstation on the other end.
            QStringList names;
            // Every QSslSocket in the server's object tree is asked for its peer's common name.
            // One of them must be the admitted workstation's.
            for (QSslSocket *socket : f->server->findChildren<QSslSocket *>())
                names << peerCommonName(socket);
            QVERIFY2(names.contains(u"workstation-01"_s), qPrintable(names.join(u',')));
        }
    }

    void unfinishedHandshakesHoldNoSlotBeyondTheFirstRequestTimeout()
    {
        // With 500 ms to the first request, the two stalled peers are closed quickly.
        // SecureClient's own request is sent at once, so it is not affected.
        auto f = secureServer(TestTls::department().server, true);
        f->options.firstRequestTimeoutMs = 500;
        QVERIFY(f->start());
        // One peer sends nothing at all; the other stops partway into a handshake.
        ServerPeer silent(f->port());
        ServerPeer stalled(f->port());
        QVERIFY(silent.waitConnected());
        QVERIFY(stalled.waitConnected());
        // The start of a TLS record, and then nothing.
        stalled.send(QByteArray("\x16\x03\x01\x00\xc8\x01", 6));
        // Both are counted as command connections before the time-out closes them.
        QVERIFY(waitUntil([&] { return f->server->commandConnections() == 2; }));
        // Meanwhile the network thread serves others.
        SecureClient client(f->port());
        client.link.StartCommand(Command::REFNEWID);
        QVERIFY(waitUntil([&] { return client.number > 0; }));
        QVERIFY(silent.waitClosed());
        QVERIFY(stalled.waitClosed());
        // Once both are closed, the count is back to zero, so neither keeps its place.
        QVERIFY(waitUntil([&] { return f->server->commandConnections() == 0; }));
    }

    void unreadRepliesDoNotPileUpOverTls()
    {
        // A QSslSocket counts data as written once it is encrypted: the server must still hold no
        // more than a window of a reply that a TLS client does not read.
        auto f = secureServer(TestTls::department().server, true);
        QVERIFY(f->start());
        // The recursive CTE makes 20000 patients with PATID 100001 to 120000. The final check,
        // kRequests * 20000 records, shows that each request's reply holds all of these rows.
        QVERIFY(f->execute(u"INSERT INTO tblPatienten (PATID, PATID1, PATNachname, PATVorname, PAT2Vorname,"
                           u" PATGebDatum, PATGeschlecht, Rasse) WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL"
                           u" SELECT i + 1 FROM n WHERE i < 20000) SELECT 100000 + i, printf('T%07d', i), 'Slow',"
                           u" 'Reader' || i, 'AB', '1970-01-31', 'F', 1 FROM n"_s));
        QSslSocket greedy;
        // The lambda is called on the spot. Its static folder outlives the lambda, so the files
        // equipClient wrote stay in place for the rest of the run.
        greedy.setSslConfiguration(TlsIni::read([] {
            static QTemporaryDir dir;
            TestTls::equipClient(dir.path());
            return dir.path();
        }()).configuration);
        // Capping QSslSocket's read buffer at 4096 bytes makes it stop reading from the operating
        // system once the buffer is full. The network backs up, and the server's writes can no
        // longer drain.
        greedy.setReadBufferSize(4096);
        greedy.connectToHostEncrypted(u"127.0.0.1"_s, f->port());
        QVERIFY(waitUntil([&] { return greedy.isEncrypted(); }));
        constexpr int kRequests = 12;
        QByteArray requests;
        // All twelve requests go out in one write, pipelined, so the server has all twelve replies
        // to produce while the client reads none.
        for (int i = 0; i < kRequests; ++i)
            requests += "CMDPATLIST|T%|%/CMD";
        greedy.write(requests);

        // No signal tells that nothing more happens: give the server time to pile up if it would.
        QTest::qWait(1000);
        qint64 held = 0;
        // Both plain bytes waiting to be encrypted and encrypted bytes waiting to be sent are
        // summed over every QSslSocket the server owns.
        for (const QSslSocket *socket : f->server->findChildren<QSslSocket *>())
            held += socket->bytesToWrite() + socket->encryptedBytesToWrite();
        // oneReply comes to 800000. Both the sockets' pending bytes and queuedReplyBytes must stay
        // under half of that, 400000.
        const qint64 oneReply = 20000LL * 40;
        QVERIFY2(held < oneReply / 2 && f->server->queuedReplyBytes() < oneReply / 2, QByteArray::number(held).constData());

        // Once the client reads, every reply arrives whole.
        greedy.setReadBufferSize(0);
        QByteArray received;
        QVERIFY(waitUntil([&] {
            received += greedy.readAll();
            // Each complete reply ends with "/CMDDATA\r\n", so twelve of these mean all replies
            // have arrived. The wait is allowed 60 s.
            return received.count("/CMDDATA\r\n") == kRequests;
        }, 60000));
        QCOMPARE(replyRecords(received).size(), kRequests * 20000);
    }

    void clientRefusesAServerItCannotTrust_data()
    {
        // `which` picks a server certificate that is wrong in one respect, named by its row.
        // `reason` is the text that both the prompt and the logon failure must contain.
        QTest::addColumn<int>("which");
        QTest::addColumn<QString>("reason");
        QTest::newRow("expired") << 0 << u"the server's certificate has expired"_s;
        QTest::newRow("wrong CA") << 1 << u"not signed by the department's certificate authority"_s;
        QTest::newRow("wrong host") << 2 << u"not made out to '127.0.0.1' (wrong host name)"_s;
    }
    void clientRefusesAServerItCannotTrust()
    {
        QFETCH(int, which);
        QFETCH(QString, reason);
        TestTls::Authority &department = *TestTls::department().authority;
        const TestTls::Identity identity =
            which == 0   ? department.sign(u"zelserver"_s, u"IP:127.0.0.1,DNS:localhost"_s, true)
            : which == 1 ? otherAuthority().sign(u"zelserver"_s, u"IP:127.0.0.1,DNS:localhost"_s)
                         : department.sign(u"zelserver"_s, u"DNS:pacs.hospital.example"_s);
        // The server does not require client certificates; the handshake fails only on the
        // client's own check.
        auto f = secureServer(identity, false);
        QVERIFY(f->start());

        // The command link: the box the user sees when the server cannot be reached, with why.
        SecureClient client(f->port());
        client.link.StartCommand(Command::REFNEWID);
        // Exactly one prompt is expected, and its text carries the reason.
        QTRY_COMPARE_WITH_TIMEOUT(client.prompts.shown.size(), 1, kServerWaitMs);
        const QString text = client.prompts.shown.first().text;
        QVERIFY2(text.contains(u"is not available"_s) && text.contains(reason), qPrintable(text));
        QCOMPARE(client.number, -1);

        // The logon exchange: "no response", with why.
        LogonExchange exchange;
        // Both spies are attached before start(), so neither signal can be missed.
        QSignalSpy failed(&exchange, &LogonExchange::noResponse);
        QSignalSpy answered(&exchange, &LogonExchange::answered);
        // The logon exchange is given the same LinkSecurity as the command link, so it applies the
        // same trust.
        exchange.start(u"127.0.0.1"_s, f->server->logonPort(), {logonAttempt(u"admin"_s, u"zeladmin"_s)},
                       client.session.state<LinkSecurity>());
        QVERIFY(failed.wait(kServerWaitMs));
        QVERIFY2(exchange.secureFailure().contains(reason), qPrintable(exchange.secureFailure()));
        QCOMPARE(answered.size(), 0);

        // Each handshake the workstation gave up on is on the server's audit trail.
        const auto givenUp = [&f] {
            f->server->auditTrail()->waitStored();
            return f->scalar(u"SELECT COUNT(*) FROM tblAudit WHERE EventID = '110113' AND Address = '127.0.0.1'"
                             u" AND Detail LIKE 'refused: TLS connection ended before a request: %'"_s);
        };
        QTRY_COMPARE_WITH_TIMEOUT(givenUp(), 2, kServerWaitMs);
    }

    void workstationWithoutCertificateHearsItWasTurnedAway()
    {
        // Client certificates are required, and the client below has none.
        auto f = secureServer(TestTls::department().server, true);
        QVERIFY(f->start());
        SecureClient client(f->port(), false);
        client.link.StartCommand(Command::REFNEWID);
        QTRY_COMPARE_WITH_TIMEOUT(client.prompts.shown.size(), 1, kServerWaitMs);
        const QString text = client.prompts.shown.first().text;
        // The prompt carries the same "not accepted" wording the server sends on the command port
        // in the admission test, followed by the reason the handshake gave.
        QVERIFY2(text.contains(u"This workstation's certificate was not accepted: "_s)
                     && text.contains(u"did not present any certificate"_s),
                 qPrintable(text));
        QCOMPARE(client.number, -1);
        // After turning the workstation away, the server drops the connection, and its count
        // returns to zero.
        QVERIFY(waitUntil([&] { return f->server->commandConnections() == 0; }));
    }

    void missingTlsFilesRefuseEveryConnection()
    {
        // Tls.ini asks for TLS but the CA's certificate is not there: never clear text instead.
        auto f = secureServer(TestTls::department().server, false);
        QVERIFY(f->start());
        SecureClient client(f->port());
        // The CA is removed after SecureClient has read its settings. Reading again yields TLS
        // still enabled, with a problem naming the missing file.
        QFile::remove(client.dir.filePath(u"DepartmentCA.pem"_s));
        client.session.state<LinkSecurity>() = TlsIni::read(client.dir.path());
        QVERIFY(client.session.state<LinkSecurity>().enabled);
        client.link.StartCommand(Command::REFNEWID);
        // The prompt is counted without waiting, so StartCommand reports the problem before it
        // returns. No command connection reached the server.
        QCOMPARE(client.prompts.shown.size(), 1);
        QVERIFY2(client.prompts.shown.first().text.contains(u"DepartmentCA.pem"_s),
                 qPrintable(client.prompts.shown.first().text));
        QCOMPARE(f->server->commandConnections(), 0);
    }

    void tlsIniSwitchesTheWorkstationAndNamesWhatIsWrong_data()
    {
        // `ini` is the text of Tls.ini; a null array means none is written. `remove` names files
        // taken away afterwards. `problem` is a text the read problem must contain, or empty for
        // none.
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<QStringList>("remove");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QString>("problem");
        QTest::addColumn<bool>("showsCertificate");
        QTest::newRow("no file: clear text") << QByteArray() << QStringList{u"Tls.ini"_s} << false << QString() << false;
        QTest::newRow("switched off") << QByteArray("TLS=no\r\n") << QStringList() << false << QString() << false;
        // This row shows that the key and value are matched without regard to case, that a line
        // starting with ';' is passed over, and that LF line ends are read like CRLF.
        QTest::newRow("on, every file there") << QByteArray("; the department\ntls = Yes\n") << QStringList() << true
                                              << QString() << true;
        QTest::newRow("on, without a workstation certificate")
            << QByteArray("TLS=yes\r\n") << QStringList{u"Workstation.pem"_s} << true << QString() << false;
        QTest::newRow("on, the CA missing") << QByteArray("TLS=yes\r\n") << QStringList{u"DepartmentCA.pem"_s} << true
                                            << u"DepartmentCA.pem"_s << false;
        QTest::newRow("on, a named certificate missing")
            << QByteArray("TLS=yes\r\nCertificate=ward7.pem\r\n") << QStringList() << true << u"ward7.pem"_s << false;
        QTest::newRow("on, the key missing") << QByteArray("TLS=yes\r\n") << QStringList{u"Workstation.key"_s} << true
                                             << u"Workstation.key"_s << false;
    }
    void tlsIniSwitchesTheWorkstationAndNamesWhatIsWrong()
    {
        QFETCH(QByteArray, ini);
        QFETCH(QStringList, remove);
        QFETCH(bool, enabled);
        QFETCH(QString, problem);
        QFETCH(bool, showsCertificate);
        QTemporaryDir dir;
        TestTls::equipClient(dir.path());
        // isNull, not isEmpty, marks the rows that write no file. These rows keep whatever Tls.ini
        // equipClient left, and the first row then removes it.
        if (!ini.isNull()) {
            QFile file(TlsIni::path(dir.path()));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(ini);
        }
        // Removal is verified, so a row naming a file equipClient did not make fails here.
        for (const QString &name : remove)
            QVERIFY(QFile::remove(dir.filePath(name)));
        const LinkSecurity security = TlsIni::read(dir.path());
        QCOMPARE(security.enabled, enabled);
        if (problem.isEmpty())
            QVERIFY2(security.problem.isEmpty(), qPrintable(security.problem));
        else
            QVERIFY2(security.problem.contains(problem), qPrintable(security.problem));
        // A local certificate is loaded only in the row where every file is there.
        QCOMPARE(!security.configuration.localCertificate().isNull(), showsCertificate);
        // For a working configuration, the CA list must equal the department CA file's
        // certificates, and the server must be verified.
        if (enabled && problem.isEmpty()) {
            QCOMPARE(security.configuration.caCertificates(),
                     QSslCertificate::fromPath(TestTls::department().authority->certificate()));
            QCOMPARE(security.configuration.peerVerifyMode(), QSslSocket::VerifyPeer);
        }
    }

    void serverRefusesToStartWithOptionsThatDoNotGoTogether_data()
    {
        QTest::addColumn<QString>("certificate");
        QTest::addColumn<QString>("ca");
        QTest::addColumn<bool>("requireTls");
        QTest::addColumn<bool>("requireClients");
        QTest::addColumn<QString>("error");
        // An empty key column means the server's own key is used at 469. Rows with no certificate
        // get no key at all.
        QTest::addColumn<QString>("key"); // empty: the server's own
        const QString pem = TestTls::department().server.certificate;
        // TLS is required here, but no certificate is given.
        QTest::newRow("require TLS without a certificate") << QString() << QString() << true << false << u"need the server's certificate"_s
                                                           << QString();
        // Client certificates are required, but no CA is given. The error names the --tls-ca
        // option.
        QTest::newRow("client certificates without the CA") << pem << QString() << true << true << u"--tls-ca"_s << QString();
        QTest::newRow("certificate file missing") << u"/nonexistent/server.pem"_s << QString() << false << false
                                                  << u"cannot read the certificate"_s << QString();
        // The key file is passed in the certificate's place.
        QTest::newRow("key given as certificate") << TestTls::department().server.key << QString() << false << false
                                                  << u"holds no PEM certificate"_s << QString();
        // Would otherwise show only as every handshake failing.
        QTest::newRow("the key of another certificate") << pem << QString() << false << false
                                                        << u"does not belong to the certificate"_s
                                                        << TestTls::department().workstation.key;
    }
    void serverRefusesToStartWithOptionsThatDoNotGoTogether()
    {
        QFETCH(QString, certificate);
        QFETCH(QString, ca);
        QFETCH(bool, requireTls);
        QFETCH(bool, requireClients);
        QFETCH(QString, error);
        QFETCH(QString, key);
        QTemporaryDir dir;
        // ZelServer is used directly, not through the fixture, so start()'s failure text can be
        // read. The database goes into the temporary folder.
        ZelServer server;
        ServerOptions options;
        options.databasePath = dir.filePath(u"d.sqlite"_s);
        options.tlsCertificate = certificate;
        // No certificate means no key. Otherwise the row's key is used when one is given, and the
        // server's own key when the column is empty.
        options.tlsKey = certificate.isEmpty() ? QString() : key.isEmpty() ? TestTls::department().server.key : key;
        options.tlsCa = ca;
        options.requireTls = requireTls;
        options.requireClientCertificates = requireClients;
        QString failure;
        // Start must fail with the row's text, and the server must not be left running.
        QVERIFY(!server.start(options, &failure));
        QVERIFY2(failure.contains(error), qPrintable(failure));
        QVERIFY(!server.isRunning());
    }
};

QTEST_MAIN(TestServerTls)
#include "tst_servertls.moc"
