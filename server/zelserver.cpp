#include "zelserver.h"

#include "audittrail.h"
#include "commandsession.h"
#include "databasemonitor.h"
#include "databaselocation.h"
#include "demoseed.h"
#include "seedreports.h"
#include "handlers/handlers.h"
#include "logonguard.h"
#include "logonqueue.h"
#include "logonsession.h"
#include "replywriter.h"
#include "servererrors.h"
#include "walcheckpointer.h"
#include "workstationlogons.h"
#include "worklistservice.h"

#include <QDir>
#include <QFileInfo>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace {

// Said to a logon client that finds every logon connection taken; not a number, so the client
// tells its user the server is full.
constexpr QByteArrayView kBusyAnswer = "BUSY";
// Said to a clear-text logon client where only TLS is taken, or to one whose certificate is refused:
// the logon client's "not allowed".
constexpr QByteArrayView kRefusedLogonAnswer = "-10";
// A turned-away connection that does not close after its answer is cut off after this.
constexpr int kTurnAwayMs = 2000;
// Password hashing runs at a lower share of the processor than the network and the database work.
constexpr int kLogonNiceness = 10;
// The worklist's database reads run beside the command port's readers, not before them: modalities
// ask for their lists in bursts, and a workstation waiting for its answer matters more.
constexpr int kWorklistNiceness = 5;
constexpr int kWorklistReaders = 1;

} // namespace

ZelServer::ZelServer(QObject *parent)
    : QObject(parent)
{
    connect(&m_commandServer, &QTcpServer::newConnection, this, &ZelServer::onCommandConnection);
    connect(&m_logonServer, &QTcpServer::newConnection, this, &ZelServer::onLogonConnection);
}

ZelServer::~ZelServer()
{
    stop();
}

bool ZelServer::start(const Options &options, QString *error)
{
    stop();
    m_options = options;
    const auto fail = [this, error](const QString &text) {
        if (error)
            *error = text;
        stop();
        return false;
    };

    if (m_options.databasePath.isEmpty())
        return fail(u"no database given"_s);
    // Servers that share a PostgreSQL database share their report texts and dictations too: the
    // folder is one they all reach, so it is named, never guessed.
    if (DatabaseLocation::isPostgresUrl(m_options.databasePath) && m_options.filesDirectory.isEmpty())
        return fail(u"a PostgreSQL database needs the files folder (--files DIR) that every server on it shares"_s);
    QString failure;
    if (!ServerTls::load(m_options, &m_tls, &failure))
        return fail(failure);
    m_commandServer.setTlsEnabled(m_tls.enabled);
    m_logonServer.setTlsEnabled(m_tls.enabled);
    if (!m_database.open(m_options.databasePath, &failure))
        return fail(failure);

    if (m_options.filesDirectory.isEmpty()) {
        const std::optional<DatabaseLocation> location = DatabaseLocation::parse(m_options.databasePath, &failure);
        m_filesDirectory = location ? location->defaultFilesDirectory() : QString();
    } else {
        m_filesDirectory = QDir(m_options.filesDirectory).absolutePath();
    }
    if (!QDir().mkpath(m_filesDirectory))
        return fail(u"cannot create the files folder "_s + m_filesDirectory);

    if (!m_options.seed.isEmpty()) {
        if (m_options.seed != u"demo"_s)
            return fail(u"unknown seed '"_s + m_options.seed + u"' (only 'demo' is known)"_s);
        // A demo seed goes only into an empty database; a filled one is left as it is.
        if (m_database.isEmpty()
            && (!DemoSeed::fill(m_database, m_options.passwordIterations, &failure)
                || !seedReports(m_database, m_filesDirectory, &failure)))
            return fail(u"demo seed failed: "_s + failure);
    }

    // On PostgreSQL the database server may go away under a running server and come back (a
    // restart, a failover): the workers then connect anew, led by the monitor.
    if (DatabaseLocation::isPostgresUrl(m_options.databasePath)) {
        m_monitor = std::make_unique<DatabaseMonitor>(m_options.databasePath);
        m_monitor->start();
    } else {
        // SQLite: every connection the audit trail and the workers open from here on leaves its log
        // to this thread.
        const std::optional<DatabaseLocation> location = DatabaseLocation::parse(m_options.databasePath, &failure);
        m_checkpointer = std::make_unique<WalCheckpointer>();
        if (!location || !m_checkpointer->start(location->file, &failure))
            return fail(failure);
    }
    if (m_options.auditTrail) {
        m_audit = std::make_unique<AuditTrail>();
        if (!m_audit->start(m_options, &failure))
            return fail(failure);
    }
    DatabaseMonitor *monitor = m_monitor.get();
    const int processors = qMax(1, QThread::idealThreadCount());
    const int readers = m_options.readerThreads > 0 ? m_options.readerThreads : qMax(2, processors);
    const int logons = m_options.logonThreads > 0 ? m_options.logonThreads : qMax(1, processors / 2);
    if (!m_readers.start(DatabaseWorker::Role::Reader, readers, 0, m_options, m_filesDirectory, monitor, &failure)
        || !m_writer.start(DatabaseWorker::Role::Writer, 1, 0, m_options, m_filesDirectory, monitor, &failure)
        || !m_logonWorkers.start(DatabaseWorker::Role::Logon, logons, kLogonNiceness, m_options, m_filesDirectory,
                                 monitor, &failure)) {
        return fail(u"cannot start the database workers: "_s + failure);
    }
    m_logonQueue = std::make_unique<LogonQueue>(m_logonWorkers);
    m_guard = std::make_unique<LogonGuard>(m_options);
    m_workstations = std::make_unique<WorkstationLogons>(m_options.logonIdleMs, &m_readers, &m_writer);
    m_commandSlots.setLimits(m_options.maxCommandConnections, m_options.maxCommandConnectionsPerAddress);
    m_logonSlots.setLimits(m_options.maxLogonConnections, m_options.maxLogonConnectionsPerAddress);
    m_registry = CommandRegistry();
    registerAllCommands(m_registry);

    if (!m_commandServer.listen(m_options.bindAddress, m_options.commandPort))
        return fail(u"cannot listen on command port "_s + QString::number(m_options.commandPort) + u": "_s
                    + m_commandServer.errorString());
    if (!m_logonServer.listen(m_options.bindAddress, m_options.logonPort))
        return fail(u"cannot listen on logon port "_s + QString::number(m_options.logonPort) + u": "_s
                    + m_logonServer.errorString());
    if (m_options.dicomPort != 0) {
        WorklistService::Settings worklist;
        worklist.address = m_options.bindAddress;
        worklist.port = m_options.dicomPort;
        worklist.requestSeconds = m_options.worklistRequestSeconds;
        worklist.silentGraceMs = m_options.worklistSilentGraceMs;
        worklist.aeTitle = m_options.aeTitle;
        if (!m_options.worklistSites.isEmpty() && !WorklistSites::read(m_options.worklistSites, &worklist.sites, &failure))
            return fail(failure);
        if (!m_worklistReaders.start(DatabaseWorker::Role::Reader, kWorklistReaders, kWorklistNiceness, m_options,
                                     m_filesDirectory, monitor, &failure))
            return fail(u"cannot start the worklist's database worker: "_s + failure);
        m_worklist = std::make_unique<WorklistService>(m_worklistReaders);
        if (!m_worklist->start(worklist, &failure))
            return fail(failure);
    }
    return true;
}

quint16 ZelServer::dicomPort() const
{
    return m_worklist ? m_worklist->port() : 0;
}

void ZelServer::stop()
{
    // The worklist's associations wait on their database worker: they end before it does.
    m_worklist.reset();
    m_worklistReaders.stop();
    m_commandServer.close();
    m_logonServer.close();
    // Sessions go first: closing them lets their jobs end on the workers, which then run out.
    const auto commandSessions = findChildren<CommandSession *>(Qt::FindDirectChildrenOnly);
    qDeleteAll(commandSessions);
    const auto logonSessions = findChildren<LogonSession *>(Qt::FindDirectChildrenOnly);
    qDeleteAll(logonSessions);
    const auto handshakes = findChildren<PendingConnection *>(Qt::FindDirectChildrenOnly);
    qDeleteAll(handshakes);
    m_readers.stop();
    m_writer.stop();
    m_logonWorkers.stop();
    m_monitor.reset();
    // Only now: a logon worker tells the queue when it is free until it has stopped.
    m_logonQueue.reset();
    m_commandSlots.clear();
    m_logonSlots.clear();
    m_guard.reset();
    m_workstations.reset(); // after the workers: their lookups and writes answer back to it
    // Last of all: what the sessions and workers recorded is stored before the server ends.
    m_audit.reset();
    m_checkpointer.reset(); // after every connection that leaves its log to it
    m_database.close();
}

qint64 ZelServer::queuedReplyBytes() const
{
    qint64 bytes = 0;
    for (const CommandSession *session : findChildren<CommandSession *>(Qt::FindDirectChildrenOnly))
        bytes += session->queuedBytes();
    return bytes;
}

ConnectionSlots::Verdict ZelServer::makeRoom(ConnectionSlots &port, const QString &address)
{
    const ConnectionSlots::Room room = port.roomFor(address);
    // Closed at once, so that its slot is free for the new connection; its client has kept it
    // waiting longest, and the server is doing nothing for it.
    delete room.letGo;
    return room.verdict;
}

void ZelServer::recordRefusal(const QString &address, const QString &why)
{
    // Every refused connection is on the record, whatever refused it.
    if (!m_audit)
        return;
    AuditRecord record;
    record.event = AuditRecord::Event::SecurityAlert;
    record.action = 'E';
    record.outcome = AuditRecord::MinorFailure;
    record.address = address;
    record.command = u"connection"_s;
    record.detail = u"refused: "_s + why;
    m_audit->record(std::move(record));
}

void ZelServer::turnAway(QTcpSocket *socket, const QByteArray &answer, const QString &why)
{
    recordRefusal(socket->peerAddress().toString(), why);
    // Said, then closed; a peer that does not take it is cut off soon after.
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    QTimer::singleShot(kTurnAwayMs, socket, [socket] {
        socket->abort();
        socket->deleteLater();
    });
    socket->write(answer);
    socket->disconnectFromHost();
}

void ZelServer::onCommandConnection()
{
    while (QTcpSocket *socket = m_commandServer.nextPendingConnection()) {
        socket->setParent(this);
        const QString address = socket->peerAddress().toString();
        switch (makeRoom(m_commandSlots, address)) {
        case ConnectionSlots::Verdict::Admit:
            break;
        case ConnectionSlots::Verdict::AddressFull:
            turnAway(socket, ReplyWriter::errorReply(ServerErrors::TooManyConnections,
                                                     u"Too many connections to the server from this address"_s,
                                                     u"Connect"_s),
                     u"too many connections from this address"_s);
            continue;
        case ConnectionSlots::Verdict::PortFull:
            turnAway(socket, ReplyWriter::errorReply(ServerErrors::TooManyConnections,
                                                     u"Too many connections to the server"_s, u"Connect"_s),
                     u"too many connections to the server"_s);
            continue;
        }
        admit(socket, m_commandSlots, address,
              [](const QString &why) {
                  return why.isEmpty() ? ReplyWriter::errorReply(ServerErrors::TlsRequired,
                                                                 u"This server takes only encrypted connections (TLS)"_s,
                                                                 u"Connect"_s)
                                       : ReplyWriter::errorReply(ServerErrors::CertificateRefused,
                                                                 QString(u"This workstation's certificate was not accepted: "_s
                                                                             + why),
                                                                 u"Connect"_s);
              },
              [this, address](QTcpSocket *ready) { startCommandSession(ready, address); });
    }
}

void ZelServer::admit(QTcpSocket *socket, ConnectionSlots &port, const QString &address, const Refusal &refusal,
                      const std::function<void(QTcpSocket *)> &start)
{
    if (!m_tls.enabled) {
        start(socket);
        return;
    }
    auto *pending = new PendingConnection(socket, m_tls,
                                          qMax(1, qMin(m_options.firstRequestTimeoutMs, m_options.idleTimeoutMs)),
                                          this);
    // The handshake holds a slot like any connection, so a flood of silent peers finds the limits.
    port.hold(address, pending, [pending] { return pending->clientWaitNs(); });
    connect(pending, &PendingConnection::ready, this, [this, start](QTcpSocket *ready) {
        ready->setParent(this);
        start(ready);
    });
    connect(pending, &PendingConnection::handshakeFailed, this, [this](const QString &from, const QString &why) {
        recordRefusal(from, u"TLS connection ended before a request: "_s + why);
    });
    connect(pending, &PendingConnection::refused, this, [this, refusal](QTcpSocket *refused, const QString &why) {
        refused->setParent(this);
        turnAway(refused, refusal(why),
                 why.isEmpty() ? u"clear text where only TLS is taken"_s : u"workstation certificate: "_s + why);
    });
}

void ZelServer::startCommandSession(QTcpSocket *socket, const QString &address)
{
    auto *session = new CommandSession(socket, m_registry, CommandSession::Pools{m_readers, m_writer},
                                       CommandSession::Admission{*m_workstations, m_audit.get()}, m_options,
                                       m_filesDirectory, this);
    m_commandSlots.hold(address, session, [session] { return session->clientWaitNs(); });
}

void ZelServer::startLogonSession(QTcpSocket *socket, const QString &address)
{
    auto *session = new LogonSession(socket, *m_logonQueue, *m_guard, *m_workstations, m_audit.get(), m_options,
                                     this);
    m_logonSlots.hold(address, session, [session] { return session->clientWaitNs(); });
}

void ZelServer::onLogonConnection()
{
    while (QTcpSocket *socket = m_logonServer.nextPendingConnection()) {
        socket->setParent(this);
        const QString address = socket->peerAddress().toString();
        if (makeRoom(m_logonSlots, address) != ConnectionSlots::Verdict::Admit) {
            turnAway(socket, kBusyAnswer.toByteArray(), u"every logon connection is taken"_s);
            continue;
        }
        admit(socket, m_logonSlots, address, [](const QString &) { return kRefusedLogonAnswer.toByteArray(); },
              [this, address](QTcpSocket *ready) { startLogonSession(ready, address); });
    }
}
