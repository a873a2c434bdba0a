#pragma once

#include "commandregistry.h"
#include "connectionslots.h"
#include "database.h"
#include "databaseworker.h"
#include "securechannel.h"
#include "serveroptions.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QTcpServer>

#include <functional>
#include <memory>

class AuditTrail;
class DatabaseMonitor;
class LogonGuard;
class LogonQueue;
class QTcpSocket;
class WalCheckpointer;
class WorkstationLogons;
class WorklistService;

// The department server: the command port and the logon port on the thread that starts it, the
// database work on worker threads with connections of their own (readers beside each other, one
// writer, and the logon workers that check passwords). Tests start it in-process; main() wraps it in
// the zelserver program.
class ZelServer : public QObject
{
    Q_OBJECT

public:
    using Options = ServerOptions;

    explicit ZelServer(QObject *parent = nullptr);
    ~ZelServer() override;

    // Opens (or creates) the database, seeds it when asked and starts listening on both ports.
    // On failure nothing is left listening and `error` says why.
    bool start(const Options &options, QString *error);
    // Closes every connection, both ports, the workers and the database.
    void stop();
    bool isRunning() const { return m_commandServer.isListening(); }

    quint16 commandPort() const { return m_commandServer.serverPort(); }
    quint16 logonPort() const { return m_logonServer.serverPort(); }
    // The worklist's DICOM port; 0 while it is off.
    quint16 dicomPort() const;
    const Options &options() const { return m_options; }
    // The connection of the starting thread: setup, administration and tests.
    Database &database() { return m_database; }
    QString filesDirectory() const { return m_filesDirectory; }
    int commandConnections() const { return m_commandSlots.total(); }
    int logonConnections() const { return m_logonSlots.total(); }
    // Reply bytes held for all command connections together, not yet gone to the network.
    qint64 queuedReplyBytes() const;

    // Where accesses to patient data are recorded; null while stopped or with the trail off.
    AuditTrail *auditTrail() { return m_audit.get(); }

    // The commands the server answers; handlers register here.
    CommandRegistry &registry() { return m_registry; }

private:
    void onCommandConnection();
    void onLogonConnection();
    // Whether the port has room for a new connection from `address`; where another connection must
    // go to make it, that one is closed here.
    ConnectionSlots::Verdict makeRoom(ConnectionSlots &port, const QString &address);
    // Says `answer`, closes the connection and records why it was refused.
    void turnAway(QTcpSocket *socket, const QByteArray &answer, const QString &why);
    // Puts a refused connection on the audit trail.
    void recordRefusal(const QString &address, const QString &why);
    // What a port says to a connection it turns away: `why` is empty for clear text where only TLS
    // is taken, else what is wrong with the workstation's certificate.
    using Refusal = std::function<QByteArray(const QString &why)>;
    // With TLS on, a new connection waits for its first byte (and its handshake) before `start`
    // gives it its session; one that is refused gets the port's refusal.
    void admit(QTcpSocket *socket, ConnectionSlots &port, const QString &address, const Refusal &refusal,
               const std::function<void(QTcpSocket *)> &start);
    void startCommandSession(QTcpSocket *socket, const QString &address);
    void startLogonSession(QTcpSocket *socket, const QString &address);

    Options m_options;
    Database m_database;
    CommandRegistry m_registry;
    QString m_filesDirectory;
    std::unique_ptr<DatabaseMonitor> m_monitor; // PostgreSQL only; outlives the workers' use of it
    WorkerPool m_readers;
    WorkerPool m_writer;
    WorkerPool m_logonWorkers;
    WorkerPool m_worklistReaders;
    std::unique_ptr<WorklistService> m_worklist;
    std::unique_ptr<LogonQueue> m_logonQueue;
    std::unique_ptr<LogonGuard> m_guard;
    std::unique_ptr<WorkstationLogons> m_workstations;
    std::unique_ptr<AuditTrail> m_audit; // stops after the workers, which record into it
    std::unique_ptr<WalCheckpointer> m_checkpointer; // SQLite only; stops after the workers
    ServerTls m_tls;
    SecureTcpServer m_commandServer;
    SecureTcpServer m_logonServer;
    ConnectionSlots m_commandSlots;
    ConnectionSlots m_logonSlots;
};
