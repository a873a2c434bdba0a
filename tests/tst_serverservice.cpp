// zelserver as a service runs it: its options from a configuration file, its events on standard
// error a line each with a level, and SIGTERM ending it cleanly.

#include "support/serverfixture.h"
#include "support/testtls.h"

#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

void writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
}

// A configuration a site might write: comments, blank lines, spaces around '=' and a quoted value.
QByteArray siteConfiguration(const QTemporaryDir &dir)
{
    return "# the department server\n\n"
           "db = " + dir.filePath(u"department.sqlite"_s).toUtf8() + "\n"
           "files = \"" + dir.filePath(u"files"_s).toUtf8() + "\"\n"
           "port = 0\n"
           "logon-port=0\n"
           "   iterations =   500\n"
           "seed = demo\n";
}

struct Started
{
    quint16 commandPort = 0;
    quint16 logonPort = 0;
};

Started waitForPorts(QProcess &process)
{
    QByteArray out;
    if (!process.waitForStarted(10000)
        || !QTest::qWaitFor([&] { return (out += process.readAllStandardOutput()).contains("logon port"); }, 30000))
        return {};
    const QList<QByteArray> lines = out.split('\n');
    return {quint16(lines.value(0).mid(13).toUShort()), quint16(lines.value(1).mid(11).toUShort())};
}

} // namespace

class TestServerService : public QObject
{
    Q_OBJECT

private slots:
    // Started with the configuration file alone, as the service starts it, under the journal: it
    // serves the file's database, says so in a line of level info, and SIGTERM ends it with 0.
    void theConfigurationFileAloneStartsAServer()
    {
        QTemporaryDir dir;
        const QString config = dir.filePath(u"zelserver.conf"_s);
        writeFile(config, siteConfiguration(dir));
        QProcess server;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(u"ZEL_DB"_s);
        environment.insert(u"JOURNAL_STREAM"_s, u"8:12345"_s);
        server.setProcessEnvironment(environment);
        server.start(QStringLiteral(ZELSERVER_EXECUTABLE), {u"--config"_s, config});
        const Started ports = waitForPorts(server);
        // (Its log is read only where it failed to start: what is read here is gone for the end.)
        if (ports.logonPort == 0)
            QFAIL(server.readAllStandardError().constData());

        ServerPeer workstation(ports.logonPort);
        QVERIFY(workstation.waitConnected());
        workstation.send(logonAttempt(u"admin"_s, u"zeladmin"_s));
        const QByteArray answer = workstation.nextAnswer();
        QVERIFY2(answer.toLongLong() > 0, answer.constData());
        QVERIFY(QFile::exists(dir.filePath(u"department.sqlite"_s)));

        server.terminate();
        QVERIFY(server.waitForFinished(10000));
        QCOMPARE(server.exitStatus(), QProcess::NormalExit);
        QCOMPARE(server.exitCode(), 0);
        const QList<QByteArray> log = server.readAllStandardError().trimmed().split('\n');
        const QByteArray serving = "<6>serving " + dir.filePath(u"department.sqlite"_s).toUtf8();
        QVERIFY2(log.first().startsWith(serving),
                 log.first().constData());
        QCOMPARE(log.last(), QByteArray("<6>stopped"));
    }

    // An option on the command line wins over the file's: a one-off start can change one setting.
    void theCommandLineWins()
    {
        QTemporaryDir dir;
        const QString config = dir.filePath(u"zelserver.conf"_s);
        writeFile(config, siteConfiguration(dir) + "port = 70000\n");
        QProcess server;
        server.start(QStringLiteral(ZELSERVER_EXECUTABLE), {u"--config"_s, config, u"--port"_s, u"0"_s});
        const Started ports = waitForPorts(server);
        if (ports.commandPort == 0)
            QFAIL(server.readAllStandardError().constData());
        server.terminate();
        QVERIFY(server.waitForFinished(10000));
        QCOMPARE(server.exitCode(), 0);
        const QByteArray log = server.readAllStandardError();
        QVERIFY2(log.startsWith("zelserver: info: serving "), log.constData());
    }

    // TLS from the file as a site sets it up: switches written "yes", so a clear-text logon is
    // turned away, and the log says how the ports are served.
    void tlsIsSwitchedOnFromTheFile()
    {
        QTemporaryDir dir;
        const TestTls::Department &department = TestTls::department();
        const QString config = dir.filePath(u"zelserver.conf"_s);
        writeFile(config, siteConfiguration(dir) + "tls-certificate = " + department.server.certificate.toUtf8()
                              + "\ntls-key = " + department.server.key.toUtf8() + "\ntls-ca = \""
                              + department.authority->certificate().toUtf8()
                              + "\"\nrequire-tls = yes\nrequire-client-certificates = Yes\n");
        QProcess server;
        server.start(QStringLiteral(ZELSERVER_EXECUTABLE), {u"--config"_s, config});
        const Started ports = waitForPorts(server);
        if (ports.logonPort == 0)
            QFAIL(server.readAllStandardError().constData());
        ServerPeer workstation(ports.logonPort);
        QVERIFY(workstation.waitConnected());
        workstation.send(logonAttempt(u"admin"_s, u"zeladmin"_s));
        QVERIFY(workstation.waitClosed());
        QCOMPARE(workstation.received, QByteArray("-10"));
        server.terminate();
        QVERIFY(server.waitForFinished(10000));
        const QByteArray log = server.readAllStandardError();
        QVERIFY2(log.contains("over TLS with workstation certificates"), log.constData());
    }

    // What is wrong with a file is said with its line; the server does not start.
    void aWrongFileIsNamedWithItsLine_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QString>("says");
        QTest::newRow("unknown key") << QByteArray("colour = blue") << u"zelserver.conf:9: 'colour' is not a setting"_s;
        QTest::newRow("no equals sign") << QByteArray("port 5000") << u"zelserver.conf:9: expected 'key = value'"_s;
        QTest::newRow("a user action") << QByteArray("add-user = mallory")
                                       << u"zelserver.conf:9: 'add-user' is not a setting"_s;
        QTest::newRow("a bad value") << QByteArray("idle-timeout-ms = soon") << u"--idle-timeout-ms needs a number"_s;
        QTest::newRow("a switch neither yes nor no") << QByteArray("require-tls = maybe")
                                                     << u"zelserver.conf:9: 'require-tls' takes yes or no"_s;
    }
    void aWrongFileIsNamedWithItsLine()
    {
        QFETCH(QByteArray, line);
        QFETCH(QString, says);
        QTemporaryDir dir;
        const QString config = dir.filePath(u"zelserver.conf"_s);
        writeFile(config, siteConfiguration(dir) + line + '\n');
        QProcess server;
        server.start(QStringLiteral(ZELSERVER_EXECUTABLE), {u"--config"_s, config});
        QVERIFY(server.waitForFinished(30000));
        QCOMPARE(server.exitCode(), 2);
        const QString error = QString::fromUtf8(server.readAllStandardError());
        QVERIFY2(error.startsWith(u"zelserver: error: "_s) && error.contains(says), qPrintable(error));
        QVERIFY(!QFile::exists(dir.filePath(u"department.sqlite"_s)));
    }
};

QTEST_GUILESS_MAIN(TestServerService)
#include "tst_serverservice.moc"
