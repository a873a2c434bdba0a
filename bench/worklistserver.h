#pragma once

#include <QHostAddress>
#include <QProcess>
#include <QString>
#include <QTcpServer>

namespace bench {

// A port nobody listens on at the moment.
inline quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::Any, 0);
    return probe.serverPort();
}

// Starts the zelserver program on `databasePath` with its worklist on `dicomPort` under `title` and
// the site table `sites`, its logon gate off (the worklist benchmarks measure other work); returns its
// command port once it listens, 0 when it did not start.
inline quint16 startWorklistServer(QProcess &program, const QString &databasePath, quint16 dicomPort,
                                   const QString &title, const QString &sites)
{
    using namespace Qt::StringLiterals;
    program.setStandardErrorFile(QProcess::nullDevice());
    program.start(QStringLiteral(ZELSERVER_EXECUTABLE),
                  {u"--db"_s, databasePath, u"--port"_s, u"0"_s, u"--logon-port"_s, u"0"_s, u"--dicom-port"_s,
                   QString::number(dicomPort), u"--ae-title"_s, title, u"--worklist-sites"_s, sites,
                   u"--require-logon"_s, u"no"_s});
    quint16 commandPort = 0;
    while (commandPort == 0 && program.waitForReadyRead(30000)) {
        while (program.canReadLine()) {
            const QByteArray line = program.readLine().trimmed();
            if (line.startsWith("command port "))
                commandPort = quint16(line.mid(13).toUInt());
        }
    }
    return commandPort;
}

} // namespace bench
