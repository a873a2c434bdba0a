/*
 * Runs throwaway PostgreSQL clusters for tests, each in a temporary folder holding the data
 * folder, a socket folder, server.log and a creator file with the maker's process id. makeFolder
 * prepares folder, owner and port; create then runs initdb, appends settings and starts the
 * server, while createStandby copies a running cluster with pg_basebackup and starts the copy as
 * its standby. Every program goes through runAsOwner, under runuser as the owner when the test
 * runs as root. A cluster is stopped at once when its object goes, and one whose maker died is
 * cleared by the next makeFolder.
 */
#include "pgcluster.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QSqlDatabase>
#include <QTcpServer>

#include <cerrno>

#include <pwd.h>
#include <signal.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// Under root the cluster belongs to the user scripts/pg-test-server.sh makes for its own cluster.
constexpr const char *kRootsOwner = "zeltest";

// Names sort in reverse, so "17" is tried before "16"; empty means no version holds both programs,
// which available() reports.
QString programsFolder()
{
    const QDir versions(u"/usr/lib/postgresql"_s);
    // The newest version first.
    QStringList found = versions.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::Reversed);
    for (const QString &version : std::as_const(found)) {
        const QString bin = versions.filePath(version + u"/bin"_s);
        if (QFile::exists(bin + u"/initdb"_s) && QFile::exists(bin + u"/pg_ctl"_s))
            return bin;
    }
    return {};
}

// Under root the fixed account kRootsOwner; otherwise the effective user's own name, or empty when
// the password database has no entry, which makeFolder refuses.
QString ownerName()
{
    if (::geteuid() == 0)
        return QString::fromLatin1(kRootsOwner);
    const passwd *me = ::getpwuid(::geteuid());
    return me ? QString::fromLocal8Bit(me->pw_name) : QString();
}

// A port no one listens on now: the cluster takes it a moment later.
quint16 freePort()
{
    // Port 0 lets the system choose; the probe stops listening when it goes out of scope, leaving
    // the port for the cluster, and 0 means listen failed.
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : 0;
}

constexpr QLatin1StringView kFolderPrefix("zel-pgcluster-");
// The process that made a cluster, written into its folder.
constexpr QLatin1StringView kCreatorFile("creator");

// Runs one of PostgreSQL's programs as the clusters' owner; false with its output.
bool runAsOwner(const QString &owner, const QString &workingFolder, const QString &program,
                const QStringList &arguments, QString *why, int timeoutMs = 120000)
{
    QProcess process;
    // Merged channels put the program's error output into what readAll returns, so the message in
    // why carries it.
    process.setProcessChannelMode(QProcess::MergedChannels);
    // The programs' own working folder: under root, the owner may not enter the test's.
    process.setWorkingDirectory(workingFolder);
    // Under root this runs runuser -u <owner> -- <program> <arguments>.
    if (::geteuid() == 0)
        process.start(u"runuser"_s, QStringList{u"-u"_s, owner, u"--"_s, program} + arguments);
    else
        process.start(program, arguments);
    const bool finished = process.waitForFinished(timeoutMs);
    // Success needs all three: finished within timeoutMs (two minutes by default), a normal exit
    // and exit code 0.
    if (finished && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0)
        return true;
    if (!finished) {
        // A process still running at the time-out is killed and waited for, so it is not left
        // running.
        process.kill();
        process.waitForFinished();
    }
    // why may be null; it names only the last part of the program's path, e.g. "pg_ctl -D <data>
    // status: <output>".
    if (why) {
        *why = program.section(u'/', -1) + u' ' + arguments.join(u' ') + u": "_s
               + (finished ? QString::fromLocal8Bit(process.readAll()).trimmed() : u"did not finish"_s);
    }
    return false;
}

// A test that crashed, or was ended at its time-out, could not stop its cluster: the next one that
// makes a cluster stops and removes those whose maker is gone.
void endAbandonedClusters(const QString &owner, const QString &bin)
{
    const QDir temp(QDir::tempPath());
    const QStringList folders = temp.entryList({kFolderPrefix + u'*'}, QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &name : folders) {
        const QString folder = temp.filePath(name);
        QFile creator(folder + u'/' + kCreatorFile);
        // A folder without a readable creator file is left alone: makeFolder writes that file just
        // after creating the folder, so its maker may still be at work.
        if (!creator.open(QIODevice::ReadOnly))
            continue;
        bool isNumber = false;
        const qint64 pid = creator.readAll().trimmed().toLongLong(&isNumber);
        // Removed only when the id is a positive number and kill(pid, 0) fails with ESRCH (no such
        // process); a live maker, or EPERM for another user's process, keeps the folder.
        if (!isNumber || pid <= 0 || ::kill(pid_t(pid), 0) == 0 || errno != ESRCH)
            continue;
        // postmaster.pid means the server may still run; it is stopped at once, and a failure to
        // stop is ignored since the folder goes next either way.
        if (QFile::exists(folder + u"/data/postmaster.pid"_s)) {
            runAsOwner(owner, folder, bin + u"/pg_ctl"_s,
                       {u"-D"_s, folder + u"/data"_s, u"-m"_s, u"immediate"_s, u"-w"_s, u"stop"_s}, nullptr);
        }
        QDir(folder).removeRecursively();
    }
}

} // namespace

// Takes the folder over: the QTemporaryDir removes it, with everything in it, when the cluster is
// destroyed.
PgCluster::PgCluster(std::unique_ptr<QTemporaryDir> folder, QString owner, QString bin, quint16 port)
    : m_folder(std::move(folder))
    , m_owner(std::move(owner))
    , m_bin(std::move(bin))
    , m_port(port)
{
}

PgCluster::~PgCluster()
{
    // Stopped before its folder goes, whatever state the test left it in.
    if (isRunning())
        crash();
}

// Checks, in order, the programs, Qt's PostgreSQL driver and, under root, the owner account; the
// first one missing is written to why, which must not be null.
bool PgCluster::available(QString *why)
{
    if (programsFolder().isEmpty()) {
        *why = u"PostgreSQL's programs (initdb, pg_ctl) are not installed (scripts/setup.sh installs them)"_s;
        return false;
    }
    if (!QSqlDatabase::isDriverAvailable(u"QPSQL"_s)) {
        *why = u"Qt's QPSQL driver (libqt6sql6-psql) is not installed"_s;
        return false;
    }
    if (::geteuid() == 0 && !::getpwnam(kRootsOwner)) {
        *why = u"PostgreSQL refuses to run as root, and the user zeltest is missing"
               u" (scripts/pg-test-server.sh start creates it)"_s;
        return false;
    }
    return true;
}

std::unique_ptr<PgCluster> PgCluster::makeFolder(QString *why)
{
    const QString owner = ownerName();
    const QString bin = programsFolder();
    endAbandonedClusters(owner, bin);
    // QTemporaryDir replaces XXXXXX with random characters, so each cluster gets a folder that the
    // prefix filter of endAbandonedClusters matches.
    auto folder = std::make_unique<QTemporaryDir>(QDir::tempPath() + u'/' + kFolderPrefix + u"XXXXXX"_s);
    if (!folder->isValid()) {
        *why = u"no temporary folder for the cluster: "_s + folder->errorString();
        return nullptr;
    }
    const quint16 port = freePort();
    if (owner.isEmpty() || port == 0) {
        *why = u"no owner or no free port for the cluster"_s;
        return nullptr;
    }
    const QString path = folder->path();
    QFile creator(folder->filePath(kCreatorFile));
    // A write of zero bytes, or a failed one, ends with why set.
    if (!creator.open(QIODevice::WriteOnly) || creator.write(QByteArray::number(QCoreApplication::applicationPid())) <= 0) {
        *why = creator.fileName() + u": "_s + creator.errorString();
        return nullptr;
    }
    creator.close();
    // Only the socket folder is made here; initdb or pg_basebackup create the data folder
    // themselves.
    if (!QDir(path).mkdir(u"socket"_s)) {
        *why = u"cannot create "_s + path + u"/socket"_s;
        return nullptr;
    }
    // Under root the owner must create the data folder, server.log and sockets, so the folder and
    // socket folder are handed to it; a missing account or a failed chown ends with why set.
    if (::geteuid() == 0) {
        const passwd *user = ::getpwnam(qPrintable(owner));
        for (const QString &own : QStringList{path, path + u"/socket"_s}) {
            if (!user || ::chown(QFile::encodeName(own).constData(), user->pw_uid, user->pw_gid) != 0) {
                *why = u"cannot give "_s + own + u" to "_s + owner;
                return nullptr;
            }
        }
    }
    return std::unique_ptr<PgCluster>(new PgCluster(std::move(folder), owner, bin, port));
}

std::unique_ptr<PgCluster> PgCluster::create(const QStringList &settings, QString *why)
{
    // initdb makes the owner the superuser with trust authentication, so connections need no
    // password; --no-sync skips flushing the new files.
    std::unique_ptr<PgCluster> cluster = makeFolder(why);
    if (!cluster
        || !cluster->run(cluster->m_bin + u"/initdb"_s,
                         {u"-D"_s, cluster->dataFolder(), u"-U"_s, cluster->m_owner, u"--auth=trust"_s,
                          u"--encoding=UTF8"_s, u"--locale=C.UTF-8"_s, u"--no-sync"_s},
                         why)) {
        return nullptr;
    }
    // A crash of the server process loses nothing its clients were told is committed (the commit
    // waits until its record is written); only a crash of the whole machine could, and the tests
    // leave out the flushes to disk that guard against that.
    const QStringList own{u"listen_addresses = '127.0.0.1'"_s, u"fsync = off"_s, u"full_page_writes = off"_s,
                          u"shared_buffers = 16MB"_s, u"max_connections = 60"_s};
    // The caller's settings follow the defaults, and in postgresql.conf a later line for a setting
    // wins, so "max_connections = 100" would replace the 60.
    if (!cluster->appendSettings(own + settings, why) || !cluster->start(why))
        return nullptr;
    return cluster;
}

// Needs this cluster running: pg_basebackup connects to its port over TCP as the owner, streaming
// the log (-X stream) after a fast checkpoint.
std::unique_ptr<PgCluster> PgCluster::createStandby(const QStringList &settings, QString *why) const
{
    std::unique_ptr<PgCluster> standby = makeFolder(why);
    // -R: the copy starts as a standby that streams from this cluster.
    if (!standby
        || !standby->run(m_bin + u"/pg_basebackup"_s,
                         {u"-h"_s, u"127.0.0.1"_s, u"-p"_s, QString::number(m_port), u"-U"_s, m_owner, u"-D"_s,
                          standby->dataFolder(), u"-R"_s, u"-X"_s, u"stream"_s, u"-c"_s, u"fast"_s, u"--no-sync"_s},
                         why)
        || !standby->appendSettings(settings, why) || !standby->start(why)) {
        return nullptr;
    }
    return standby;
}

bool PgCluster::appendSettings(const QStringList &settings, QString *why) const
{
    // Written after the copied settings of a standby's primary, so its own port and folder win.
    const QStringList own{u"port = "_s + QString::number(m_port),
                          u"unix_socket_directories = '"_s + socketFolder() + u"'"_s};
    QFile conf(dataFolder() + u"/postgresql.conf"_s);
    if (!conf.open(QIODevice::Append | QIODevice::Text)) {
        *why = conf.fileName() + u": "_s + conf.errorString();
        return false;
    }
    // The leading line break keeps the first setting off a last line that lacks one; for port
    // 54321 this adds "port = 54321", the socket line, then the caller's settings.
    conf.write('\n' + (own + settings).join(u'\n').toUtf8() + '\n');
    return true;
}

bool PgCluster::crash(QString *why) const
{
    // Immediate mode stops without a clean shutdown, as a crash would, so the next start runs
    // recovery; -w waits until the server is down.
    return run(m_bin + u"/pg_ctl"_s, {u"-D"_s, dataFolder(), u"-m"_s, u"immediate"_s, u"-w"_s, u"stop"_s}, why);
}

bool PgCluster::start(QString *why) const
{
    // The log goes beside the data folder, where logTail reads it; -w -t 60 waits up to 60 seconds
    // for the server to accept connections.
    return run(m_bin + u"/pg_ctl"_s,
               {u"-D"_s, dataFolder(), u"-l"_s, m_folder->filePath(u"server.log"_s), u"-w"_s, u"-t"_s, u"60"_s,
                u"start"_s},
               why);
}

bool PgCluster::promote(QString *why) const
{
    // Ends a standby's recovery so it takes writes; waits up to 60 seconds for that.
    return run(m_bin + u"/pg_ctl"_s, {u"-D"_s, dataFolder(), u"-w"_s, u"-t"_s, u"60"_s, u"promote"_s}, why);
}

bool PgCluster::isRunning() const
{
    // pg_ctl status exits with 0 only while a server runs on the data folder; any failure counts
    // as not running.
    return run(m_bin + u"/pg_ctl"_s, {u"-D"_s, dataFolder(), u"status"_s}, nullptr);
}

bool PgCluster::createDatabase(const QString &name, QString *why) const
{
    // Copies template0 with UTF8 encoding, so nothing added to template1 comes along.
    return run(m_bin + u"/createdb"_s,
               {u"-h"_s, u"127.0.0.1"_s, u"-p"_s, QString::number(m_port), u"-U"_s, m_owner, u"-E"_s, u"UTF8"_s,
                u"-T"_s, u"template0"_s, name},
               why);
}

QString PgCluster::hostAndPort() const
{
    return u"127.0.0.1:"_s + QString::number(m_port);
}

QString PgCluster::url(const QString &database) const
{
    return u"postgresql://"_s + m_owner + u'@' + hostAndPort() + u'/' + database;
}

QString PgCluster::logTail() const
{
    QFile log(m_folder->filePath(u"server.log"_s));
    if (!log.open(QIODevice::ReadOnly))
        return {};
    const QByteArray text = log.readAll();
    // At most the last 2000 bytes; empty when the log cannot be opened, as before the first start.
    return QString::fromLocal8Bit(text.right(2000));
}

QString PgCluster::dataFolder() const
{
    return m_folder->filePath(u"data"_s);
}

QString PgCluster::socketFolder() const
{
    return m_folder->filePath(u"socket"_s);
}

bool PgCluster::run(const QString &program, const QStringList &arguments, QString *why, int timeoutMs) const
{
    // Each program runs in the cluster's own folder, which under root the owner may enter.
    return runAsOwner(m_owner, m_folder->path(), program, arguments, why, timeoutMs);
}
