#pragma once

#include "commandregistry.h"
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
class QTcpSocket;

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
    const Options &options() const { return m_options; }
    // The connection of the starting thread: setup, administration and tests.
    Database &database() { return m_database; }
    QString filesDirectory() const { return m_filesDirectory; }
    int commandConnections() const { return m_commandConnections; }
    int logonConnections() const { return m_logonConnections; }
    // Reply bytes held for all command connections together, not yet gone to the network.
    qint64 queuedReplyBytes() const;

    // The commands the server answers; handlers register here.
    CommandRegistry &registry() { return m_registry; }

private:
    struct Port
    {
        int total = 0;
        QHash<QString, int> perAddress;
    };

    void onCommandConnection();
    void onLogonConnection();
    // Whether the port's limits leave room for one more connection from the socket's address.
    bool admits(const Port &port, QTcpSocket *socket, int maxTotal, int maxPerAddress) const;
    // Counts the session's connection until the session ends.
    void count(Port &port, QTcpSocket *socket, QObject *session);
    void turnAway(QTcpSocket *socket, const QByteArray &answer);

    Options m_options;
    Database m_database;
    CommandRegistry m_registry;
    QString m_filesDirectory;
    std::unique_ptr<DatabaseMonitor> m_monitor; // PostgreSQL only; outlives the workers' use of it
    WorkerPool m_readers;
    WorkerPool m_writer;
    WorkerPool m_logonWorkers;
    std::unique_ptr<LogonGuard> m_guard;
    QTcpServer m_commandServer;
    QTcpServer m_logonServer;
    Port m_commandPort;
    Port m_logonPort;
    int m_commandConnections = 0;
    int m_logonConnections = 0;
};
