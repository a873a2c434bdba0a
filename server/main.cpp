// zelserver: the department server as a program.
//
//   zelserver --db FILE|URL --port N --logon-port M [--seed demo] [--files DIR] [--bind ADDR]
//             [--tls-certificate FILE --tls-key FILE [--tls-ca FILE] [--require-tls]
//              [--require-client-certificates]]
//             [--dicom-port P [--ae-title TITLE] [--worklist-sites FILE]]
//   zelserver --db FILE|URL --add-user NAME --password PW [--rights utilities,statistics]
//   zelserver --db FILE|URL --set-password NAME PW
//   zelserver --db FILE|URL --set-rights NAME utilities,statistics|none
//   zelserver --db FILE|URL --rebuild-statistics
//   zelserver --db FILE|URL [--files DIR] --backup FILE | --restore FILE
//   zelserver --verify-backup FILE
//   zelserver --config FILE [options]
//
// FILE is a SQLite file; URL a PostgreSQL database, postgresql://USER@HOST:PORT/DBNAME, whose
// password comes from the environment (ZEL_PG_PASSWORD, PGPASSWORD or ~/.pgpass), never from the
// command line. Without --db the environment variable ZEL_DB names the database.
//
// Once both ports listen it prints "command port N" and "logon port M", one line each, so a caller
// that asked for port 0 learns the ports. SIGTERM and SIGINT end it cleanly with exit code 0. What
// happens meanwhile is logged on standard error, a line per event with its level (serverlog.h).
//
// --config FILE reads the options of a running server from a file, `key = value` a line
// (configfile.h); the command line wins over it. A service runs `zelserver --config
// /etc/zelserver/zelserver.conf`.

#include "auditquery.h"
#include "backup.h"
#include "configfile.h"
#include "database.h"
#include "databaselocation.h"
#include "serverlog.h"
#include "signalwatcher.h"
#include "statcounts.h"
#include "userstore.h"
#include "zelserver.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDate>

#include <algorithm>
#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

// Usage (2) is for arguments or option values the program cannot take, Failure (1) for a database,
// listing or start that fails once the arguments were fine, and Success (0) for a finished action.
enum ExitCode { Success = 0, Failure = 1, Usage = 2 };

// Logs the text at critical level and hands the code back, so every caller can give up with a
// single `return fail(...)`; without a second argument the code is Failure.
int fail(const QString &text, int code = Failure)
{
    qCritical("%s", qPrintable(text));
    return code;
}

// What a configuration file may not hold: the actions that change the database and end, and the
// file itself.
const QSet<QString> &notSettings()
{
    // Built once on first use and shared by every later call. The names must match the long names
    // declared in main, because main compares them with each option's names(); the password,
    // rights and audit listing options are here too, since they only make sense with an action
    // that ends the program.
    static const QSet<QString> names{u"help"_s,     u"config"_s,  u"add-user"_s,      u"password"_s,
                                     u"rights"_s,   u"set-password"_s, u"set-rights"_s, u"backup"_s,
                                     u"restore"_s,  u"verify-backup"_s, u"rebuild-statistics"_s,
                                     u"audit"_s,    u"audit-from"_s, u"audit-to"_s};
    return names;
}

// An option that was not given leaves `*value` untouched and counts as success, so the caller's
// default stays. A value that is not a whole number, or lies outside low..high, fails with a
// message naming the range: "--port 70000" gives "--port needs a number from 0 to 65535".
bool readNumber(const QCommandLineParser &parser, const QString &name, int low, int high, int *value,
                QString *error)
{
    if (!parser.isSet(name))
        return true;
    bool ok = false;
    const int number = parser.value(name).toInt(&ok);
    if (!ok || number < low || number > high) {
        *error = u"--"_s + name + u" needs a number from "_s + QString::number(low) + u" to "_s
                 + QString::number(high);
        return false;
    }
    *value = number;
    return true;
}

// --add-user, --set-password, --set-rights: change the users in the file and end.
int administerUsers(const QCommandLineParser &parser, const ServerOptions &options)
{
    // Opens the database on its own, with no server running; `options.passwordIterations` already
    // holds --iterations, so a password set here is hashed with that many rounds.
    Database database;
    QString error;
    if (!database.open(options.databasePath, &error))
        return fail(error);
    UserStore users(database, options.passwordIterations);
    const QStringList rest = parser.positionalArguments();

    // main lets exactly one of the three actions through, so when neither --add-user nor
    // --set-password is set, the code after these two blocks serves --set-rights.
    if (parser.isSet(u"add-user"_s)) {
        const auto rights = UserStore::parseRights(parser.value(u"rights"_s));
        if (!rights)
            return fail(u"--rights takes utilities, statistics, both joined by a comma, or none"_s, Usage);
        const QString name = parser.value(u"add-user"_s);
        if (!users.addUser(name, parser.value(u"password"_s), *rights, &error))
            return fail(u"cannot add user "_s + name + u": "_s + error);
        std::printf("user %s added\n", qPrintable(name));
        return Success;
    }
    if (parser.isSet(u"set-password"_s)) {
        const QString name = parser.value(u"set-password"_s);
        // The password is the one positional argument or, without one, the value of --password;
        // with both, the positional one wins. No password at all, or two positional arguments, is
        // a usage error.
        if (rest.size() > 1 || (rest.isEmpty() && !parser.isSet(u"password"_s)))
            return fail(u"--set-password NAME PASSWORD"_s, Usage);
        const QString password = rest.isEmpty() ? parser.value(u"password"_s) : rest.first();
        if (!users.setPassword(name, password, &error))
            return fail(u"cannot set the password of "_s + name + u": "_s + error);
        std::printf("password of %s set\n", qPrintable(name));
        return Success;
    }
    // The rights must be the single positional argument; none or more than one turns into nullopt
    // and so into the usage message below.
    const QString name = parser.value(u"set-rights"_s);
    const auto rights = rest.size() == 1 ? UserStore::parseRights(rest.first()) : std::nullopt;
    if (!rights)
        return fail(u"--set-rights NAME utilities,statistics|utilities|statistics|none"_s, Usage);
    if (!users.setRights(name, *rights, &error))
        return fail(u"cannot set the rights of "_s + name + u": "_s + error);
    std::printf("rights of %s set\n", qPrintable(name));
    return Success;
}

} // namespace

// Every filter option is checked before the database is opened, so a wrong argument never touches
// it. Options that are not given leave the filter's fields as they are.
int listAudit(const QCommandLineParser &parser, const ServerOptions &options)
{
    AuditQuery::Filter filter;
    if (parser.isSet(u"audit"_s)) {
        bool ok = false;
        // Spaces around the id are tolerated; zero, negative and non-numeric ids are refused.
        const qint64 id = parser.value(u"audit"_s).trimmed().toLongLong(&ok);
        if (!ok || id <= 0)
            return fail(u"--audit takes a patient's id, a number"_s, Usage);
        filter.patientId = id;
    }
    // Pairs each option name with the filter field it fills, so both days are parsed and checked
    // the same way, as ISO yyyy-mm-dd.
    for (const auto &[name, day] : {std::pair{u"audit-from"_s, &filter.from}, std::pair{u"audit-to"_s, &filter.to}}) {
        if (!parser.isSet(name))
            continue;
        const QDate date = QDate::fromString(parser.value(name), Qt::ISODate);
        if (!date.isValid())
            return fail(u"--"_s + name + u" takes a day as yyyy-mm-dd"_s, Usage);
        *day = date;
    }
    Database database;
    QString error;
    qint64 count = 0;
    // The listing runs only if the open succeeded; one message covers both failures, with the
    // error of whichever step failed.
    if (!database.open(options.databasePath, &error) || !AuditQuery::list(database, filter, stdout, &count, &error))
        return fail(u"cannot list the audit trail: "_s + error);
    // Flushed so the whole listing is written out before the exit code is returned.
    std::fflush(stdout);
    return Success;
}

int main(int argc, char *argv[])
{
    // Must exist before the arguments are read and before the event loop runs.
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(u"zelserver"_s);
    // Installed first, so that even the usage errors below go through the server's log.
    installServerLog();

    QCommandLineParser parser;
    parser.setApplicationDescription(
        u"ZEL department server: command and logon protocols on SQLite or PostgreSQL.\n"
        u"\n"
        u"The database is a SQLite file, or a PostgreSQL database given as a URL:\n"
        u"  postgresql://USER@HOST:PORT/DBNAME[?sslmode=require&...]\n"
        u"HOST may be a socket folder with %2F for its slashes. Its password is never given on the\n"
        u"command line: zelserver reads it from ZEL_PG_PASSWORD (or libpq's PGPASSWORD, ~/.pgpass).\n"
        u"Servers on one PostgreSQL database serve the same data; give them the same --files folder.\n"
        u"Without --db the environment variable ZEL_DB names the database."_s);
    parser.addHelpOption();
    // Kept in a variable because the --config step walks it to learn which names a file may set
    // and which of them take no value.
    const QList<QCommandLineOption> declared{
        {u"config"_s, u"Read options from this file, 'key = value' a line (the command line wins)."_s,
         u"file"_s},
        {u"db"_s, u"The SQLite database file (created when missing) or a postgresql:// URL."_s, u"file|url"_s},
        {u"port"_s, u"Command port; 0 picks a free one."_s, u"port"_s},
        {u"logon-port"_s, u"Logon port; 0 picks a free one."_s, u"port"_s},
        {u"seed"_s, u"Fill an empty database: 'demo'."_s, u"name"_s},
        {u"files"_s, u"Folder for report texts and dictations (default: beside the SQLite file; required"
                     u" with PostgreSQL: the folder every server on the database shares)."_s, u"dir"_s},
        {u"bind"_s, u"Address to listen on (default 127.0.0.1)."_s, u"address"_s},
        {u"tls-certificate"_s, u"The server's certificate (PEM; CAs between it and the department CA may"
                               u" follow): both ports take TLS beside clear text."_s, u"file"_s},
        {u"tls-key"_s, u"The private key of --tls-certificate (unencrypted PEM)."_s, u"file"_s},
        {u"tls-ca"_s, u"The department CA's certificate (PEM), which signs the workstations' certificates."_s,
         u"file"_s},
        {u"require-tls"_s, u"Refuse clear-text connections on both ports with an error reply."_s},
        {u"require-client-certificates"_s, u"Admit over TLS only workstations whose certificate the"
                                           u" department CA (--tls-ca) signed."_s},
        {u"dicom-port"_s, u"Serve the modality worklist (DICOM C-FIND and C-ECHO) on this port; off when not"
                          u" given."_s, u"port"_s},
        {u"ae-title"_s, u"The worklist's AE title, which the modalities call (default ZELSERVER)."_s, u"title"_s},
        {u"worklist-sites"_s, u"The site's table of DICOM modalities and scanner AE titles for the department's"
                              u" modalities and departments."_s, u"file"_s},
        {u"add-user"_s, u"Add a user and exit."_s, u"name"_s},
        {u"password"_s, u"Password for --add-user (empty: must be changed at logon)."_s, u"password"_s},
        {u"rights"_s, u"Rights for --add-user: utilities,statistics or none."_s, u"rights"_s},
        {u"set-password"_s, u"Set a user's password (next argument) and exit."_s, u"name"_s},
        {u"set-rights"_s, u"Set a user's rights (next argument) and exit."_s, u"name"_s},
        {u"rebuild-statistics"_s, u"Count the statistics' kept counts anew from the examinations and exit."_s},
        {u"iterations"_s, u"PBKDF2-SHA256 rounds for new passwords (default 600000); older ones are"
                          u" brought up to it at the next login."_s, u"n"_s},
        {u"max-logon-connections"_s, u"Concurrent logon connections before 'BUSY'."_s, u"n"_s},
        {u"max-connections-per-address"_s, u"Concurrent command connections from one address."_s, u"n"_s},
        {u"max-logon-connections-per-address"_s, u"Concurrent logon connections from one address."_s, u"n"_s},
        {u"first-request-timeout-ms"_s, u"Close connections that send nothing whole this soon."_s, u"ms"_s},
        {u"idle-timeout-ms"_s, u"Close connections that make no progress this long."_s, u"ms"_s},
        {u"max-file-mb"_s, u"The largest report text or dictation taken, in MiB (default 512)."_s, u"n"_s},
        {u"min-file-rate"_s, u"Bytes a second a file's data must come at at least (default 4096; 0: any)."_s,
         u"n"_s},
        {u"file-grace-ms"_s, u"How far a file's data may fall behind that pace (default 15000)."_s, u"ms"_s},
        {u"require-logon"_s, u"Serve command connections only from an address where a user has logged on"
                             u" (or a workstation with a department certificate): yes (default) or no."_s,
         u"yes|no"_s},
        {u"logon-idle-minutes"_s, u"A logon ends after this many minutes without a command from its address"
                                  u" (default 480)."_s, u"n"_s},
        {u"audit-syslog"_s, u"Send every audit record to this syslog collector too (TCP, RFC 5424, DICOM audit"
                            u" messages)."_s, u"host:port"_s},
        {u"audit"_s, u"List who touched this patient's records (its id), and exit."_s, u"patient"_s},
        {u"audit-from"_s, u"List the audit records from this day (yyyy-mm-dd, UTC) on, and exit."_s, u"date"_s},
        {u"audit-to"_s, u"List the audit records up to this day (yyyy-mm-dd, UTC), and exit."_s, u"date"_s},
        {u"piece-size"_s, u"Test: send every reply in pieces of this many bytes."_s, u"n"_s},
        {u"delay-ms"_s, u"Test: delay every reply."_s, u"ms"_s},
        {u"silent"_s, u"Test: never answer this command (repeatable)."_s, u"keyword"_s},
        {u"fail"_s, u"Test: answer this command with an error reply (repeatable)."_s, u"keyword"_s},
        {u"backup"_s, u"Write a backup of the database and its files folder to this file while servers run,"
                      u" and exit."_s, u"file"_s},
        {u"restore"_s, u"Bring a backup back into an empty database and its files folder, and exit."_s, u"file"_s},
        {u"verify-backup"_s, u"Check a backup through, and exit."_s, u"file"_s},
    };
    parser.addOptions(declared);
    parser.addPositionalArgument(u"value"_s, u"The password or rights of --set-password / --set-rights."_s);
    // A copy, so the file's options can be spliced in before a second parse.
    QStringList arguments = QCoreApplication::arguments();
    // This first parse is needed to find --config; it also stops at an unknown option before any
    // file is read.
    if (!parser.parse(arguments))
        return fail(parser.errorText(), Usage);
    if (parser.isSet(u"config"_s)) {
        QSet<QString> settings;
        QSet<QString> flags;
        // Each name of each declared option becomes a setting unless it is one of notSettings; an
        // option declared without a value name is a flag, written without a value.
        for (const QCommandLineOption &option : declared) {
            for (const QString &name : option.names()) {
                if (notSettings().contains(name))
                    continue;
                settings.insert(name);
                if (option.valueName().isEmpty())
                    flags.insert(name);
            }
        }
        QStringList fromFile;
        QString error;
        if (!readConfigFile(parser.value(u"config"_s), settings, &fromFile, &error, flags))
            return fail(error, Usage);
        // The file's options go right after the program name and before the command line's.
        // QCommandLineParser returns an option's last value, so a command-line value overrides the
        // file's; a repeatable option such as --silent gathers values from both.
        arguments = arguments.mid(0, 1) + fromFile + arguments.mid(1);
        // Errors are prefixed with the file's name, because they may come from the lines read out
        // of it.
        if (!parser.parse(arguments))
            return fail(parser.value(u"config"_s) + u": "_s + parser.errorText(), Usage);
    }
    // Checked only after the file is read, so a broken configuration file fails before any help is
    // shown; help itself can only come from the command line.
    if (parser.isSet(u"help"_s)) {
        std::printf("%s", qPrintable(parser.helpText()));
        return Success;
    }

    // Handled before the database requirement below, since --verify-backup needs no database. The
    // database comes from --db or, failing that, ZEL_DB, just as for the server.
    if (parser.isSet(u"backup"_s) || parser.isSet(u"restore"_s) || parser.isSet(u"verify-backup"_s)) {
        return ServerBackup::run({parser.value(u"backup"_s), parser.value(u"restore"_s), parser.value(u"verify-backup"_s),
                                  parser.isSet(u"db"_s) ? parser.value(u"db"_s) : qEnvironmentVariable("ZEL_DB"),
                                  parser.value(u"files"_s)});
    }

    ServerOptions options;
    QString error;
    // --db takes precedence over ZEL_DB; an empty result either way is a usage error.
    options.databasePath = parser.isSet(u"db"_s) ? parser.value(u"db"_s) : qEnvironmentVariable("ZEL_DB");
    if (options.databasePath.isEmpty())
        return fail(u"--db FILE or --db postgresql://USER@HOST:PORT/DBNAME is required (or ZEL_DB)"_s, Usage);
    // Parsed here so a malformed location fails before any action; the result also gives the name
    // shown in the final log line.
    const auto location = DatabaseLocation::parse(options.databasePath, &error);
    if (!location)
        return fail(error, Usage);
    // Read before the user actions, which hash new passwords with this many rounds.
    if (!readNumber(parser, u"iterations"_s, 1, 10000000, &options.passwordIterations, &error))
        return fail(error, Usage);

    // Each set action adds 1, so more than one at once is refused.
    const int adminActions = int(parser.isSet(u"add-user"_s)) + int(parser.isSet(u"set-password"_s))
                             + int(parser.isSet(u"set-rights"_s));
    if (adminActions > 1)
        return fail(u"one of --add-user, --set-password, --set-rights at a time"_s, Usage);
    if (adminActions == 1)
        return administerUsers(parser, options);
    // Runs only when no user action was given, since those return above.
    if (parser.isSet(u"rebuild-statistics"_s)) {
        Database database;
        if (!database.open(options.databasePath, &error) || !StatCounts::rebuild(database, &error))
            return fail(u"cannot rebuild the statistics: "_s + error);
        std::printf("statistics rebuilt\n");
        return Success;
    }
    // Any one of the three audit options turns the run into a listing.
    if (parser.isSet(u"audit"_s) || parser.isSet(u"audit-from"_s) || parser.isSet(u"audit-to"_s))
        return listAudit(parser, options);
    // Positional arguments belong only to --set-password and --set-rights, which have already
    // returned.
    if (!parser.positionalArguments().isEmpty())
        return fail(u"unexpected argument "_s + parser.positionalArguments().first(), Usage);

    // Checked with isSet because readNumber accepts a missing option; both ports must be named
    // even when 0 lets the system choose.
    if (!parser.isSet(u"port"_s) || !parser.isSet(u"logon-port"_s))
        return fail(u"--port N and --logon-port M are required (0 picks a free port)"_s, Usage);
    int commandPort = 0;
    int logonPort = 0;
    // The default limit expressed in MiB, 536870912 bytes giving 512, so that an unset
    // --max-file-mb keeps the default when it is turned back into bytes below.
    int maxFileMb = int(options.maxFileBytes >> 20);
    // The chain stops at the first bad option, so `error` holds only that option's message.
    if (!readNumber(parser, u"port"_s, 0, 65535, &commandPort, &error)
        || !readNumber(parser, u"logon-port"_s, 0, 65535, &logonPort, &error)
        || !readNumber(parser, u"max-logon-connections"_s, 1, 100000, &options.maxLogonConnections, &error)
        || !readNumber(parser, u"max-connections-per-address"_s, 1, 100000,
                       &options.maxCommandConnectionsPerAddress, &error)
        || !readNumber(parser, u"max-logon-connections-per-address"_s, 1, 100000,
                       &options.maxLogonConnectionsPerAddress, &error)
        || !readNumber(parser, u"first-request-timeout-ms"_s, 1, 86400000, &options.firstRequestTimeoutMs, &error)
        || !readNumber(parser, u"idle-timeout-ms"_s, 1, 86400000, &options.idleTimeoutMs, &error)
        || !readNumber(parser, u"max-file-mb"_s, 1, 1 << 20, &maxFileMb, &error)
        || !readNumber(parser, u"min-file-rate"_s, 0, 1 << 30, &options.minBlockBytesPerSecond, &error)
        || !readNumber(parser, u"file-grace-ms"_s, 1, 86400000, &options.blockGraceMs, &error)
        || !readNumber(parser, u"piece-size"_s, 0, 1 << 30, &options.replyPieceSize, &error)
        || !readNumber(parser, u"delay-ms"_s, 0, 3600000, &options.replyDelayMs, &error)) {
        return fail(error, Usage);
    }
    // Round-trips through minutes: an unset option keeps the default, and 480 minutes becomes
    // 28800000 ms. The upper bound is one week, 10080 minutes, which still fits an int in ms.
    int logonIdleMinutes = options.logonIdleMs / 60000;
    if (!readNumber(parser, u"logon-idle-minutes"_s, 1, 7 * 24 * 60, &logonIdleMinutes, &error))
        return fail(error, Usage);
    options.logonIdleMs = logonIdleMinutes * 60000;
    // Only a lowercase "yes" or "no" is taken; without the option the default in ServerOptions
    // stays.
    if (parser.isSet(u"require-logon"_s)) {
        const QString value = parser.value(u"require-logon"_s);
        if (value != u"yes"_s && value != u"no"_s)
            return fail(u"--require-logon takes yes or no"_s, Usage);
        options.requireLogon = value == u"yes"_s;
    }
    options.auditSyslog = parser.value(u"audit-syslog"_s);
    // Widened to 64 bits before the shift, so the largest value, 1048576 MiB, gives 2^40 bytes
    // instead of overflowing an int.
    options.maxFileBytes = qint64(maxFileMb) << 20;
    options.commandPort = quint16(commandPort);
    options.logonPort = quint16(logonPort);
    options.seed = parser.value(u"seed"_s);
    options.filesDirectory = parser.value(u"files"_s);
    options.silentKeywords = parser.values(u"silent"_s);
    options.failKeywords = parser.values(u"fail"_s);
    options.tlsCertificate = parser.value(u"tls-certificate"_s);
    options.tlsKey = parser.value(u"tls-key"_s);
    options.tlsCa = parser.value(u"tls-ca"_s);
    options.requireTls = parser.isSet(u"require-tls"_s);
    options.requireClientCertificates = parser.isSet(u"require-client-certificates"_s);
    // Unlike the other ports, 0 is refused here, because a dicom port of 0 means the worklist is
    // off, as the check after start shows.
    if (parser.isSet(u"dicom-port"_s)) {
        int dicomPort = 0;
        if (!readNumber(parser, u"dicom-port"_s, 1, 65535, &dicomPort, &error))
            return fail(error, Usage);
        options.dicomPort = quint16(dicomPort);
    }
    if (parser.isSet(u"ae-title"_s)) {
        options.aeTitle = parser.value(u"ae-title"_s);
        // Allows only codes 0x21 to 0x7E apart from the backslash, which rules out spaces and
        // control characters. all_of is true for an empty title, so emptiness is checked on its
        // own below.
        const bool printable = std::all_of(options.aeTitle.cbegin(), options.aeTitle.cend(), [](QChar c) {
            return c.unicode() > 0x20 && c.unicode() < 0x7F && c != u'\\';
        });
        if (options.aeTitle.isEmpty() || options.aeTitle.size() > 16 || !printable)
            return fail(u"--ae-title needs 1 to 16 printable ASCII characters without spaces or '\\'"_s, Usage);
    }
    options.worklistSites = parser.value(u"worklist-sites"_s);
    if (parser.isSet(u"bind"_s)) {
        // A string that is not a literal IP address gives a null QHostAddress, so a host name is
        // refused.
        options.bindAddress = QHostAddress(parser.value(u"bind"_s));
        if (options.bindAddress.isNull())
            return fail(u"--bind needs an IP address"_s, Usage);
    }

    SignalWatcher signalWatcher;
    ZelServer server;
    // SIGTERM or SIGINT quits the event loop, so exec returns and the server is stopped below.
    QObject::connect(&signalWatcher, &SignalWatcher::terminationRequested, &app, &QCoreApplication::quit);
    // A failed start ends the run with Failure; stop is not called then.
    if (!server.start(options, &error))
        return fail(error);

    // Ports come from the running server, not from the options, so a port asked as 0 is printed as
    // the one actually taken; flushed at once for a caller reading from a pipe.
    std::printf("command port %u\nlogon port %u\n", unsigned(server.commandPort()), unsigned(server.logonPort()));
    if (server.dicomPort() != 0)
        std::printf("dicom port %u\n", unsigned(server.dicomPort()));
    std::fflush(stdout);
    // The first matching case names the mode: no certificate means clear text only, then client
    // certificates, then TLS only, otherwise both.
    qInfo("serving %s on command port %u and logon port %u%s", qPrintable(location->displayName()),
          unsigned(server.commandPort()), unsigned(server.logonPort()),
          options.tlsCertificate.isEmpty()           ? " in clear text"
          : options.requireClientCertificates       ? " over TLS with workstation certificates"
          : options.requireTls                       ? " over TLS"
                                                     : " over TLS and in clear text");

    // Runs until a signal quits the loop; the server is stopped while the application object still
    // exists, and the loop's code becomes the exit code.
    const int code = app.exec();
    server.stop();
    qInfo("stopped");
    return code;
}
