// Who may use the command port, and the audit trail of who touched which patient: the logon gate on
// other addresses of the loopback, the trail in the database and at a real rsyslog collector as DICOM
// audit messages, its rows beyond change, and the listing of one patient's trail.

#include "auditrecord.h"
#include "audittrail.h"
#include "userstore.h"

#include "support/serverfixture.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTest>
#include <QXmlStreamReader>

using namespace Qt::StringLiterals;

namespace {

const QHostAddress kWard{u"127.0.0.2"_s};
const QHostAddress kOther{u"127.0.0.3"_s};

QStringList departmentRows()
{
    return {
        u"INSERT INTO tblPatienten (PATID, PATID1, PATNachname, Rasse) VALUES (877, '12345678', 'Smith', 1)"_s,
        u"INSERT INTO tblPatienten (PATID, PATID1, PATNachname, Rasse) VALUES (878, '12345679', 'Botha', 1)"_s,
        u"INSERT INTO tblUeberweiser (UeberweiserID, UeberweiserName) VALUES (12, 'Casualty')"_s,
        u"INSERT INTO tblDoctors (DoctorID, DoctorName) VALUES (3, 'Dr. Naidoo')"_s,
        u"INSERT INTO tblICD9 (ICD9ID, ICD9Code, ICD9Description) VALUES (305, '87.44', 'Chest X-ray PA')"_s,
        u"INSERT INTO tblArchives (ArchiveID, ArchiveName, Active) VALUES (3, 'Main', 1)"_s,
        u"INSERT INTO tblModality (ModalityID, ModalityName, Room, Description, SortOrder) VALUES (3, 'CT', 'Room 2', 'CT', 1)"_s,
        u"INSERT INTO tblXRay (XRayNumber, Status) VALUES (100, 0)"_s,
        u"INSERT INTO tblStudies (StudyID, StudyNr, PATID, FKeyUeberweiserID, StudyDesc, StudyUID, StudyDate, Department,"
        u" OfficeHours, HospitalPrivate, InOutPatient) VALUES (1, 51234, 877, 12, '51234', '2.25.1', '2008-03-05', 0, 0, 0, 0)"_s,
        u"INSERT INTO tblStudies (StudyID, StudyNr, PATID, FKeyUeberweiserID, StudyDesc, StudyUID, StudyDate, Department,"
        u" OfficeHours, HospitalPrivate, InOutPatient) VALUES (2, 60001, 878, 12, '60001', '2.25.2', '2008-03-06', 0, 0, 0, 0)"_s,
    };
}

const QByteArray kNewStudy = "CMDSTDNEW|4711, 51299, 51299, 877, 3, 12, -2, 'w', 0, 0, 1, 1, '2008-03-05',"
                             " '1899-12-30 14:35', '2.25.4711'/CMD";

// One request from `from` on a fresh connection: the reply, and whether the server closed after it.
struct Answer
{
    QByteArray reply;
    bool closed = false;
};

Answer askFrom(quint16 port, const QHostAddress &from, const QByteArray &request)
{
    ServerPeer peer(port, from);
    if (!peer.waitConnected())
        return {};
    peer.send(request);
    Answer answer;
    answer.reply = peer.nextReply();
    // A refused connection is closed with its answer; a served one stays open for the next request.
    answer.closed = answer.reply.startsWith("ERROR|") && peer.waitClosed();
    return answer;
}

bool isRefusal(const Answer &answer)
{
    return answer.reply.startsWith("ERROR|105|") && answer.closed;
}

// A real rsyslog of the test's own: imtcp on a free loopback port, every message's app name, message
// id and text one line of a file.
class Collector
{
public:
    Collector()
    {
        const QString program = QStandardPaths::findExecutable(u"rsyslogd"_s, {u"/usr/sbin"_s, u"/sbin"_s});
        if (program.isEmpty()) {
            m_why = u"rsyslogd is not installed (scripts/setup.sh installs rsyslog)"_s;
            return;
        }
        QTcpServer probe;
        if (!probe.listen(QHostAddress::LocalHost, 0)) {
            m_why = u"no free port for rsyslog"_s;
            return;
        }
        port = probe.serverPort();
        probe.close();
        const QString dir = m_dir.path();
        file = dir + u"/audit.log"_s;
        QFile conf(dir + u"/rsyslog.conf"_s);
        if (!conf.open(QIODevice::WriteOnly)) {
            m_why = u"cannot write rsyslog's configuration"_s;
            return;
        }
        conf.write(u"global(workDirectory=\"%1\" maxMessageSize=\"64k\")\n"
                   u"module(load=\"imtcp\")\n"
                   u"template(name=\"audit\" type=\"string\" string=\"%app-name% %msgid% %msg%\\n\")\n"
                   u"ruleset(name=\"audit\") { action(type=\"omfile\" file=\"%2\" template=\"audit\") }\n"
                   u"input(type=\"imtcp\" address=\"127.0.0.1\" port=\"%3\" ruleset=\"audit\")\n"_s
                       .arg(dir, file, QString::number(port))
                       .toUtf8());
        conf.close();
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(program, {u"-n"_s, u"-f"_s, conf.fileName(), u"-i"_s, dir + u"/rsyslogd.pid"_s});
        if (!m_process.waitForStarted(10000)) {
            m_why = u"rsyslogd did not start: "_s + m_process.errorString();
            return;
        }
        const bool listening = QTest::qWaitFor(
            [this] {
                if (m_process.state() != QProcess::Running)
                    return true;
                QTcpSocket socket;
                socket.connectToHost(QHostAddress::LocalHost, port);
                return socket.waitForConnected(200);
            },
            15000);
        if (!listening || m_process.state() != QProcess::Running)
            m_why = u"rsyslogd does not listen: "_s + QString::fromLocal8Bit(m_process.readAll());
    }
    ~Collector()
    {
        m_process.terminate();
        if (!m_process.waitForFinished(10000))
            m_process.kill();
    }

    bool running() const { return m_why.isEmpty(); }
    QString why() const { return m_why; }
    QList<QByteArray> lines() const
    {
        QFile log(file);
        if (!log.open(QIODevice::ReadOnly))
            return {};
        QList<QByteArray> lines = log.readAll().split('\n');
        lines.removeAll(QByteArray());
        return lines;
    }

    quint16 port = 0;
    QString file;

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    QString m_why;
};

// What a test compares of one record, from the database or from a message.
struct Seen
{
    QString event;
    QString action;
    QString outcome;
    QString user;
    QString address;
    QStringList objects; // the patient, folder, X-ray number and study UID it names, in that order

    bool operator==(const Seen &) const = default;
};

QString describe(const QList<Seen> &seen)
{
    QStringList lines;
    for (const Seen &s : seen) {
        lines.append(s.event + u' ' + s.action + u' ' + s.outcome + u' ' + s.user + u'@' + s.address + u' '
                     + s.objects.join(u','));
    }
    return lines.join(u"\n"_s);
}

QList<Seen> storedRecords(const ServerFixture &f)
{
    QSqlQuery rows(f.server->database().connection());
    if (!rows.exec(u"SELECT EventID, Action, Outcome, UserName, Address, PatientID, FolderNo, XRayNo, StudyUID"
                   u" FROM tblAudit ORDER BY AuditID"_s))
        return {};
    QList<Seen> seen;
    while (rows.next()) {
        QStringList objects;
        for (int i = 5; i < 9; ++i) {
            if (!rows.value(i).toString().isEmpty())
                objects.append(rows.value(i).toString());
        }
        seen.append({rows.value(0).toString(), rows.value(1).toString(), rows.value(2).toString(),
                     rows.value(3).toString(), rows.value(4).toString(), objects});
    }
    return seen;
}

// One message's DICOM audit XML, read as an audit repository reads it; nothing when it is not one.
std::optional<Seen> parseMessage(const QByteArray &line)
{
    const QByteArray head = "zelserver DICOM+RFC3881 ";
    if (!line.startsWith(head))
        return std::nullopt;
    QXmlStreamReader xml(line.mid(head.size()));
    Seen seen;
    bool requestor = false;
    bool root = false;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        const auto attributes = xml.attributes();
        const QStringView name = xml.name();
        if (name == u"AuditMessage")
            root = true;
        else if (name == u"EventIdentification") {
            seen.action = attributes.value(u"EventActionCode"_s).toString();
            seen.outcome = attributes.value(u"EventOutcomeIndicator"_s).toString();
        } else if (name == u"EventID")
            seen.event = attributes.value(u"csd-code"_s).toString();
        else if (name == u"ActiveParticipant" && attributes.value(u"UserIsRequestor"_s) == u"true") {
            requestor = true;
            const QString user = attributes.value(u"UserID"_s).toString();
            seen.user = user == u"unknown"_s ? QString() : user;
            seen.address = attributes.value(u"NetworkAccessPointID"_s).toString();
        } else if (name == u"ParticipantObjectIdentification")
            seen.objects.append(attributes.value(u"ParticipantObjectID"_s).toString());
    }
    if (xml.hasError() || !root || !requestor || seen.event.isEmpty())
        return std::nullopt;
    return seen;
}

} // namespace

class TestServerAudit : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { ZEL_REQUIRE_TEST_DATABASE(); }

    // Every record's time is written by the trail itself; it reads as Qt's own ISO form of the
    // time in UTC, whatever the time's zone, at the edges of days, years and the epoch.
    void recordTimesReadAsQtWritesThem_data()
    {
        QTest::addColumn<QDateTime>("when");
        const auto utc = [](qint64 ms) { return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC); };
        QTest::newRow("the epoch") << utc(0);
        QTest::newRow("just before the epoch") << utc(-1);
        QTest::newRow("a leap day's noon and a half") << QDateTime(QDate(2000, 2, 29), QTime(12, 0, 0, 500), Qt::UTC);
        QTest::newRow("the last moment of a year") << QDateTime(QDate(1999, 12, 31), QTime(23, 59, 59, 999), Qt::UTC);
        QTest::newRow("a working morning") << QDateTime(QDate(2026, 12, 14), QTime(8, 5, 9, 42), Qt::UTC);
        QTest::newRow("local time across midnight in UTC")
            << QDateTime(QDate(2026, 6, 1), QTime(0, 30), Qt::OffsetFromUTC, 2 * 3600);
        QTest::newRow("the last day of the ISO years") << QDateTime(QDate(9999, 12, 31), QTime(23, 59, 59, 999), Qt::UTC);
        QTest::newRow("the first") << QDateTime(QDate(1, 1, 1), QTime(0, 0), Qt::UTC);
    }
    void recordTimesReadAsQtWritesThem()
    {
        QFETCH(QDateTime, when);
        QCOMPARE(AuditRecord::timeText(when), when.toUTC().toString(Qt::ISODateWithMs));
    }

    // Without a logon from its address a connection is answered with the error and closed, and
    // nothing it asked is done; a logon opens the address, a quiet spell shuts it again.
    void commandsAreServedOnlyWhileTheirAddressIsLoggedOn()
    {
        ServerFixture f(departmentRows());
        f.options.requireLogon = true;
        f.options.logonIdleMs = 2000;
        QVERIFY(f.start());
        const quint16 port = f.port();
        const QByteArray newPatient = "CMDPATNEW|900, 'F9', 'Jones', Null, Null, '1970-01-01', 'M', 1/CMD";

        QVERIFY(isRefusal(askFrom(port, kWard, newPatient)));
        QCOMPARE(f.scalar(u"SELECT COUNT(*) FROM tblPatienten"_s), 2);
        // A request in pieces, or a file block, is refused just the same before any of it is taken.
        QVERIFY(isRefusal(askFrom(port, kWard, "GET UID2.25.1/UID FORMATTXT/FORMAT /GET")));

        QVERIFY(logOnWorkstation(*f.server, kWard) > 0);
        QCOMPARE(askFrom(port, kWard, "CMDPATID1|12345678/CMD").reply, numberReply(1));
        // The logon is the ward's, not the whole network's; a failed logon elsewhere opens nothing.
        QVERIFY(isRefusal(askFrom(port, kOther, "CMDPATID1|12345678/CMD")));
        QCOMPARE(logOn(f.server->logonPort(), u"desk"_s, u"wrong"_s, kOther), -1);
        QVERIFY(isRefusal(askFrom(port, kOther, "CMDPATID1|12345678/CMD")));
        // Nor does a wrong password from the ward end its logon.
        QCOMPARE(logOn(f.server->logonPort(), u"desk"_s, u"wrong"_s, kWard), -1);
        QCOMPARE(askFrom(port, kWard, "CMDPATID1|12345678/CMD").reply, numberReply(1));

        // Commands keep the logon alive; once none has come for the idle time, it has ended.
        QTest::qWait(2600);
        QVERIFY(isRefusal(askFrom(port, kWard, newPatient)));
        QCOMPARE(f.scalar(u"SELECT COUNT(*) FROM tblPatienten"_s), 2);
        QVERIFY(logOnWorkstation(*f.server, kWard) > 0);
        QCOMPARE(askFrom(port, kWard, newPatient).reply, numberReply(1));
        QCOMPARE(f.scalar(u"SELECT COUNT(*) FROM tblPatienten"_s), 3);

        // The next logon from the ward replaces the last: its commands are the new user's.
        QString error;
        QVERIFY2(UserStore(f.server->database(), 500).addUser(u"night"_s, u"night-pw"_s, {}, &error), qPrintable(error));
        QVERIFY(logOn(f.server->logonPort(), u"night"_s, u"night-pw"_s, kWard) > 0);
        QCOMPARE(askFrom(port, kWard, "CMDPATID1|12345679/CMD").reply, numberReply(1));
        f.server->auditTrail()->waitStored();
        QCOMPARE(f.value(u"SELECT UserName FROM tblAudit WHERE FolderNo = '12345679'"_s).toString(), u"night"_s);
    }

    // A main and a second server on one database: a logon at either opens the workstation at both,
    // a command at either keeps it alive for both, and the idle end comes at both alike. A use is
    // written back at most once a quarter of the idle time here, but never later than that after it.
    void aLogonAtOneServerHoldsAtEveryServerOnTheDatabase()
    {
        ServerFixture f(departmentRows());
        f.options.requireLogon = true;
        f.options.logonIdleMs = 3000;
        QVERIFY(f.start());
        ZelServer second;
        QString error;
        QVERIFY2(startTestServer(second, f.options, &error), qPrintable(error));
        const quint16 a = f.port();
        const quint16 b = second.commandPort();
        const QByteArray read = "CMDPATID1|12345678/CMD";

        QVERIFY(isRefusal(askFrom(b, kWard, read)));
        QVERIFY(logOnWorkstation(*f.server, kWard) > 0);
        QElapsedTimer sinceFirst;
        sinceFirst.start();
        QCOMPARE(askFrom(b, kWard, read).reply, numberReply(1));
        // A command at B is the user's who logged on at A.
        second.auditTrail()->waitStored();
        QCOMPARE(f.value(u"SELECT UserName FROM tblAudit WHERE FolderNo = '12345678'"_s).toString(), u"desk"_s);
        // A failed logon at B opens nothing and ends nothing.
        QCOMPARE(logOn(second.logonPort(), u"desk"_s, u"wrong"_s, kOther), -1);
        QVERIFY(isRefusal(askFrom(a, kOther, read)));
        QCOMPARE(logOn(second.logonPort(), u"desk"_s, u"wrong"_s, kWard), -1);
        QCOMPARE(askFrom(a, kWard, read).reply, numberReply(1));

        // A use that came within the throttle of the last write reaches the database in its time:
        // it then holds this use, not the one before.
        QTest::qWait(qMax<qint64>(0, 300 - sinceFirst.elapsed()));
        QElapsedTimer sinceLast;
        sinceLast.start();
        QCOMPARE(askFrom(b, kWard, read).reply, numberReply(1));
        const QString ago = u"SELECT "_s + f.server->database().dialect().epochMs()
                            + u" - LastUseAt FROM tblWorkstationLogon WHERE Address = '"_s + kWard.toString() + u"'"_s;
        QTRY_VERIFY_WITH_TIMEOUT(f.scalar(ago) <= sinceLast.elapsed() + 5, kServerWaitMs);

        // Uses at B alone keep the logon alive at A, long after A's own last use.
        for (int i = 0; i < 3; ++i) {
            QTest::qWait(1200);
            QCOMPARE(askFrom(b, kWard, read).reply, numberReply(1));
        }
        QCOMPARE(askFrom(a, kWard, read).reply, numberReply(1));

        // Once nothing has come from the ward for the idle time, the logon has ended at both.
        QTest::qWait(3400);
        QVERIFY(isRefusal(askFrom(a, kWard, read)));
        QVERIFY(isRefusal(askFrom(b, kWard, read)));
        // And the next logon, at B, opens it again at A.
        QVERIFY(logOnWorkstation(second, kWard) > 0);
        sinceLast.restart();
        QCOMPARE(askFrom(a, kWard, read).reply, numberReply(1));
        QTRY_VERIFY_WITH_TIMEOUT(f.scalar(ago) <= sinceLast.elapsed() + 5, kServerWaitMs); // A wrote its use

        // A logon from the ward at B replaces the one A holds alive: once A's view of it is older
        // than two write-backs, A asks again, and the ward's commands there are the new user's.
        QVERIFY2(UserStore(f.server->database(), 500).addUser(u"night"_s, u"night-pw"_s, {}, &error), qPrintable(error));
        QVERIFY(logOn(second.logonPort(), u"night"_s, u"night-pw"_s, kWard) > 0);
        QTest::qWait(1600);
        QCOMPARE(askFrom(a, kWard, "CMDPATID1|12345679/CMD").reply, numberReply(1));
        f.server->auditTrail()->waitStored();
        QCOMPARE(f.value(u"SELECT UserName FROM tblAudit WHERE FolderNo = '12345679'"_s).toString(), u"night"_s);
    }

    // A patient read, an examination and a report saved, a logon, a failed logon and a refused
    // connection: one row each in the database, and the same as a DICOM audit message at the
    // collector. The listing of a patient's trail finds what touched it, by any of its keys.
    void accessesAreRecordedAndSentToTheCollector()
    {
        Collector collector;
        if (!collector.running())
            QSKIP(qPrintable(collector.why()));
        ServerFixture f(departmentRows());
        f.options.requireLogon = true;
        f.options.auditSyslog = u"127.0.0.1:"_s + QString::number(collector.port);
        QVERIFY(f.start());
        const quint16 port = f.port();

        QVERIFY(isRefusal(askFrom(port, kWard, "CMDPatdataid|877/CMD")));
        const int desk = logOnWorkstation(*f.server, kWard);
        QVERIFY(desk > 0);
        QCOMPARE(logOn(f.server->logonPort(), u"desk"_s, u"wrong"_s, kWard), -1);
        QVERIFY(askFrom(port, kWard, "CMDPatdataid|877/CMD").reply.contains("12345678|Smith"));
        QCOMPARE(askFrom(port, kWard, kNewStudy).reply, numberReply(1));
        QCOMPARE(askFrom(port, kWard, "CMDRepSend|12, 51234, '2.25.1.txt', 'tj', 3, '05.03.2008'/CMD").reply,
                 numberReply(1));
        // Another patient's examination, for the listing to leave out.
        QVERIFY(askFrom(port, kWard, "CMDStddata|60001/CMD").reply.startsWith("CMDDATA"));
        f.server->auditTrail()->waitStored();

        const QString ward = kWard.toString();
        const QList<Seen> expected{
            {u"110113"_s, u"E"_s, u"4"_s, {}, ward, {}},
            {u"110114"_s, u"E"_s, u"0"_s, u"desk"_s, ward, {}},
            {u"110114"_s, u"E"_s, u"4"_s, u"desk"_s, ward, {}},
            {u"110110"_s, u"R"_s, u"0"_s, u"desk"_s, ward, {u"877"_s}},
            {u"110110"_s, u"C"_s, u"0"_s, u"desk"_s, ward, {u"877"_s, u"51299"_s, u"2.25.4711"_s}},
            {u"110110"_s, u"C"_s, u"0"_s, u"desk"_s, ward, {u"51234"_s}},
            {u"110110"_s, u"R"_s, u"0"_s, u"desk"_s, ward, {u"60001"_s}},
        };
        const QList<Seen> stored = storedRecords(f);
        QVERIFY2(stored == expected, qPrintable(describe(stored)));

        QTRY_COMPARE_WITH_TIMEOUT(collector.lines().size(), expected.size(), kServerWaitMs);
        QList<Seen> sent;
        for (const QByteArray &line : collector.lines()) {
            const std::optional<Seen> message = parseMessage(line);
            QVERIFY2(message, line.constData());
            sent.append(*message);
        }
        QVERIFY2(sent == expected, qPrintable(describe(sent)));

        // Patient 877's trail: read by id, its examination created, its report by the X-ray number.
        QProcess listing;
        listing.start(QStringLiteral(ZELSERVER_EXECUTABLE), f.database.serverArguments() + QStringList{u"--audit"_s, u"877"_s});
        QVERIFY(listing.waitForFinished(kServerWaitMs));
        QCOMPARE(listing.exitCode(), 0);
        const QList<QByteArray> lines = listing.readAllStandardOutput().trimmed().split('\n');
        QCOMPARE(lines.size(), 3);
        const QByteArray commands[] = {"command Patdataid", "command STDNEW", "command RepSend"};
        for (int i = 0; i < 3; ++i) {
            QVERIFY2(lines.at(i).contains(commands[i]) && lines.at(i).contains(QByteArray("user desk (" + QByteArray::number(desk) + ")"))
                         && lines.at(i).contains("from 127.0.0.2 computer WARD-PC-07"),
                     lines.at(i).constData());
        }
    }

    // Rows of the trail are only ever added: no command changes one, and the database itself refuses
    // to change or remove them.
    void auditRowsCannotBeChangedOrRemoved()
    {
        ServerFixture f(departmentRows());
        QVERIFY(f.start());
        QVERIFY(f.ask("CMDPatdataid|877/CMD").contains("Smith"));
        QCOMPARE(f.number("CMDPATID1|12345678/CMD"), 1);
        f.server->auditTrail()->waitStored();
        const QList<Seen> before = storedRecords(f);
        QCOMPARE(before.size(), 2);

        for (const QByteArray &request : {QByteArray("CMDNewID|tblAudit/CMD"), QByteArray("CMDDelStudy|51234/CMD"),
                                          QByteArray("CMDDELAPP2|20990101/CMD")}) {
            f.ask(request);
        }
        f.server->auditTrail()->waitStored();
        QCOMPARE(storedRecords(f).mid(0, before.size()), before);
        QVERIFY(storedRecords(f).size() > before.size());

        QStringList statements{u"UPDATE tblAudit SET UserName = 'nobody'"_s, u"DELETE FROM tblAudit"_s,
                               u"DELETE FROM tblAudit WHERE AuditID = 1"_s};
        if (f.database.isPostgres())
            statements.append(u"TRUNCATE tblAudit"_s);
        for (const QString &statement : statements)
            QVERIFY2(!f.execute(statement), qPrintable(statement));
        QCOMPARE(storedRecords(f).mid(0, before.size()), before);
    }
};

QTEST_GUILESS_MAIN(TestServerAudit)
#include "tst_serveraudit.moc"
