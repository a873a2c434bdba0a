#pragma once

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

// A PostgreSQL cluster of one test's own, which it may crash, start again and fail over as a
// hospital's database server would go down: a fresh cluster (initdb) in a folder of its own under
// the system's temporary folder, listening on 127.0.0.1 on a port that was free and on a unix
// socket in its folder, and stopped and removed with this object, whether the test passed or not.
// Its programs run as the cluster's owner: PostgreSQL refuses root, so under root that is the user
// scripts/pg-test-server.sh creates ("zeltest"). Every client may connect as the owner without a
// password. Nothing of it touches the shared test cluster or any other cluster of the machine.
class PgCluster
{
public:
    ~PgCluster();
    PgCluster(const PgCluster &) = delete;
    PgCluster &operator=(const PgCluster &) = delete;

    // Whether clusters can be made here: PostgreSQL's programs, Qt's driver and an owner; if not, why.
    static bool available(QString *why);
    // A new cluster, started; `settings` are added to its postgresql.conf. Nothing, and why, where it
    // cannot be made.
    static std::unique_ptr<PgCluster> create(const QStringList &settings, QString *why);
    // A hot standby of this running cluster (pg_basebackup), started: it follows this one, takes no
    // writes and refuses a client that asks for a read-write session, until it is promoted.
    std::unique_ptr<PgCluster> createStandby(const QStringList &settings, QString *why) const;

    // pg_ctl stop -m immediate: the server dies as at a power cut; the clients' connections break.
    bool crash(QString *why = nullptr) const;
    // pg_ctl start, waiting until it takes connections.
    bool start(QString *why = nullptr) const;
    // pg_ctl promote, waiting until the standby is a primary that takes writes.
    bool promote(QString *why = nullptr) const;
    bool isRunning() const;
    // createdb, UTF-8.
    bool createDatabase(const QString &name, QString *why = nullptr) const;

    quint16 port() const { return m_port; }
    QString owner() const { return m_owner; }
    // 127.0.0.1:PORT, as a postgresql:// URL writes a host.
    QString hostAndPort() const;
    // postgresql://OWNER@127.0.0.1:PORT/DATABASE
    QString url(const QString &database) const;
    // The end of the server's log, for a failure's message.
    QString logTail() const;

private:
    PgCluster(std::unique_ptr<QTemporaryDir> folder, QString owner, QString bin, quint16 port);
    static std::unique_ptr<PgCluster> makeFolder(QString *why);
    QString dataFolder() const;
    QString socketFolder() const;
    bool appendSettings(const QStringList &settings, QString *why) const;
    // Runs one of the cluster's programs as its owner; false with its output.
    bool run(const QString &program, const QStringList &arguments, QString *why, int timeoutMs = 120000) const;

    std::unique_ptr<QTemporaryDir> m_folder;
    QString m_owner;
    QString m_bin;
    quint16 m_port = 0;
};
