#pragma once

#include "commandregistry.h"
#include "connectionslots.h"
#include "database.h"
#include "databaseworker.h"
#include "serveroptions.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QTcpServer>

#include <memory>

class DatabaseMonitor;
class LogonGuard;
class LogonQueue;
class QTcpSocket;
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

    // The commands the server answers; handlers register here.
    CommandRegistry &registry() { return m_registry; }

private:
    void onCommandConnection();
    void onLogonConnection();
    // Whether the port has room for a new connection from `address`; where another connection must
    // go to make it, that one is closed here.
    ConnectionSlots::Verdict makeRoom(ConnectionSlots &port, const QString &address);
    void turnAway(QTcpSocket *socket, const QByteArray &answer);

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
    QTcpServer m_commandServer;
    QTcpServer m_logonServer;
    ConnectionSlots m_commandSlots;
    ConnectionSlots m_logonSlots;
};
