#include "databaselocation.h"

#include <QFileInfo>
#include <QUrl>
#include <QUrlQuery>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// Only lowercase ASCII letters, digits and underscores pass, so "sslMode" or "ssl-mode" is
// refused.
bool isPlainKey(const QString &key)
{
    if (key.isEmpty())
        return false;
    for (QChar c : key) {
        if (!((c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'_'))
            return false;
    }
    return true;
}

// A libpq value in single quotes, its quotes and backslashes escaped, so a value with blanks or an
// "=" stays one value.
QString quoted(QString value)
{
    // Backslashes go first; otherwise the backslash put before each quote would be doubled too.
    // Example: it's becomes 'it\'s'.
    value.replace(u'\\', u"\\\\"_s);
    value.replace(u'\'', u"\\'"_s);
    return u'\'' + value + u'\'';
}

} // namespace

bool DatabaseLocation::isPostgresUrl(const QString &text)
{
    return text.startsWith(u"postgresql://"_s, Qt::CaseInsensitive)
           || text.startsWith(u"postgres://"_s, Qt::CaseInsensitive);
}

QString DatabaseLocation::defaultFilesDirectory() const
{
    if (kind != Kind::SQLite)
        return {};
    const QFileInfo info(file);
    // completeBaseName drops only the last suffix: /data/zel.db gives /data/zel-files, and
    // /data/a.2.db gives /data/a.2-files.
    return info.absolutePath() + u'/' + info.completeBaseName() + u"-files"_s;
}

QString DatabaseLocation::displayName() const
{
    if (kind == Kind::SQLite)
        return file;
    QString server = host.isEmpty() ? u"the local server"_s : host;
    if (port > 0)
        server += u':' + QString::number(port);
    // With several hosts, port stays -1, so the single-server text is replaced. Example: host
    // "a,b" with portList ",5433" gives "a,b:5433".
    if (!portList.isEmpty()) {
        const QStringList hosts = host.split(u',');
        const QStringList ports = portList.split(u',');
        QStringList servers;
        for (qsizetype i = 0; i < hosts.size(); ++i)
            servers.append(ports.value(i).isEmpty() ? hosts[i] : hosts[i] + u':' + ports[i]);
        server = servers.join(u',');
    }
    return u"PostgreSQL database "_s + databaseName + u" on "_s + server;
}

std::optional<DatabaseLocation> DatabaseLocation::parse(const QString &text, QString *error)
{
    const auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return std::nullopt;
    };
    DatabaseLocation location;
    if (!isPostgresUrl(text)) {
        if (text.trimmed().isEmpty())
            return fail(u"no database given"_s);
        location.file = text;
        return location;
    }
    location.kind = Kind::PostgreSQL;
    // The socket folder of a host such as %2Ftmp%2Fpg is not a host name QUrl would take: the
    // authority is split by hand and only its parts are decoded.
    const qsizetype start = text.indexOf(u"://"_s) + 3;
    qsizetype end = start;
    while (end < text.size() && text[end] != u'/' && text[end] != u'?' && text[end] != u'#')
        ++end;
    const QString authority = text.mid(start, end - start);
    QString rest = text.mid(end);
    if (rest.contains(u'#'))
        return fail(u"the PostgreSQL URL must not have a fragment (#)"_s);

    QString hostPart = authority;
    // The last '@' separates, so any earlier '@' stays in the user part.
    const qsizetype at = authority.lastIndexOf(u'@');
    if (at >= 0) {
        const QString userInfo = authority.left(at);
        hostPart = authority.mid(at + 1);
        // Any colon counts as a password, even an empty one: "user:@host" is refused.
        if (userInfo.contains(u':')) {
            return fail(u"the PostgreSQL URL holds a password; a command line is visible to every user of the"
                        u" machine: give the password in the environment variable "_s
                        + QLatin1StringView(kPasswordVariable) + u" (or PGPASSWORD, or ~/.pgpass) instead"_s);
        }
        location.user = QUrl::fromPercentEncoding(userInfo.toUtf8());
    }
    // host, host:port, [v6]:port, or several of them separated by commas (a primary and its standbys:
    // libpq tries them in turn, target_session_attrs says which one it keeps); a socket folder has no
    // port part of its own here.
    QStringList hosts;
    QStringList ports;
    for (const QString &server : hostPart.split(u',')) {
        QString name = server;
        QString portText;
        // A bracketed IPv6 address: "[::1]:5433" gives name "::1" and port "5433". Without
        // brackets, an address would be split at its last colon.
        if (name.startsWith(u'[')) {
            const qsizetype close = name.indexOf(u']');
            if (close < 0)
                return fail(u"the PostgreSQL URL has an unclosed [ in its host"_s);
            portText = name.mid(close + 1);
            name = name.mid(1, close - 1);
            if (!portText.isEmpty() && !portText.startsWith(u':'))
                return fail(u"the PostgreSQL URL has something after its host's ]"_s);
            portText = portText.mid(1);
        } else if (const qsizetype colon = name.lastIndexOf(u':'); colon >= 0) {
            portText = name.mid(colon + 1);
            name = name.left(colon);
        }
        if (name.isEmpty() && hostPart.contains(u','))
            return fail(u"the PostgreSQL URL's list of hosts has an empty entry"_s);
        if (!portText.isEmpty()) {
            bool ok = false;
            const int port = portText.toInt(&ok);
            if (!ok || port < 1 || port > 65535)
                return fail(u"the PostgreSQL URL's port is not a number from 1 to 65535"_s);
        }
        hosts.append(QUrl::fromPercentEncoding(name.toUtf8()));
        ports.append(portText);
    }
    location.host = hosts.join(u',');
    // One host: its port goes to port. Several: portList is kept only if some entry names a port.
    // Example: "a:5432,b" gives portList "5432,".
    if (hosts.size() == 1) {
        if (!ports.first().isEmpty())
            location.port = ports.first().toInt();
    } else if (std::any_of(ports.cbegin(), ports.cend(), [](const QString &port) { return !port.isEmpty(); })) {
        location.portList = ports.join(u',');
    }

    QString query;
    if (const qsizetype question = rest.indexOf(u'?'); question >= 0) {
        query = rest.mid(question + 1);
        rest = rest.left(question);
    }
    // rest is empty or starts with '/', which mid(1) drops; a URL without a path therefore names
    // no database and fails.
    location.databaseName = QUrl::fromPercentEncoding(rest.mid(1).toUtf8());
    if (location.databaseName.isEmpty())
        return fail(u"the PostgreSQL URL names no database (postgresql://user@host:port/dbname)"_s);

    QStringList options;
    const QUrlQuery pairs(query);
    // Values come fully decoded and are quoted again below. isPlainKey already refuses uppercase,
    // so the exact-case check for duplicated parts misses nothing.
    for (const auto &[key, value] : pairs.queryItems(QUrl::FullyDecoded)) {
        if (key.compare(u"password"_s, Qt::CaseInsensitive) == 0) {
            return fail(u"the PostgreSQL URL holds a password; give it in the environment variable "_s
                        + QLatin1StringView(kPasswordVariable) + u" (or PGPASSWORD, or ~/.pgpass) instead"_s);
        }
        if (!isPlainKey(key))
            return fail(u"the PostgreSQL URL has a parameter '"_s + key + u"' that is not a libpq keyword"_s);
        // Those the URL's own parts say already would be said twice.
        if (key == u"host"_s || key == u"port"_s || key == u"dbname"_s || key == u"user"_s)
            return fail(u"the PostgreSQL URL gives '"_s + key + u"' as a parameter: write it in the URL itself"_s);
        // Qt's driver joins the parameters with blanks in place of ";".
        if (value.contains(u';'))
            return fail(u"the PostgreSQL URL's parameter '"_s + key + u"' holds a ';'"_s);
        options.append(key + u'=' + quoted(value));
    }
    // Example: "?sslmode=require&connect_timeout=5" gives "sslmode='require';connect_timeout='5'".
    // These still contain "connect_timeout=", which openPostgres looks for before adding its
    // default.
    location.connectOptions = options.join(u';');
    return location;
}
