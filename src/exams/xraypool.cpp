/*
 * Reads the pool settings and works on the X-ray pool database through a named Qt SQL connection
 * over the QODBC driver. XRayPoolSettings turns XRayPool.ini in the application folder into a
 * connection string. XRayPoolDatabase opens its connection on demand in highestFree and
 * createRange, and removes it again in close or the destructor. Each instance takes its own
 * connection name from a process-wide counter, so two instances never share or remove each other's
 * connection.
 */
#include "xraypool.h"

#include "wire/wirecodec.h"

#include <QAtomicInt>
#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QVariant>

using namespace Qt::StringLiterals;

namespace {

QAtomicInt connectionCounter;

QString driverText(const QSqlError &error)
{
    // A driver that reports no text still yields a message, so callers never show an empty error.
    QString text = error.text().trimmed();
    return text.isEmpty() ? u"unknown database failure"_s : text;
}

// Runs one statement; on failure the driver's description goes to `error`.
bool exec(QSqlQuery &query, const QString &sql, QString *error)
{
    if (query.exec(sql))
        return true;
    if (error)
        *error = driverText(query.lastError());
    return false;
}

} // namespace

QString XRayPoolSettings::fileName()
{
    return u"XRayPool.ini"_s;
}

XRayPoolSettings XRayPoolSettings::read(const QString &appFolder)
{
    XRayPoolSettings settings;
    QFile file(QDir(appFolder).filePath(fileName()));
    // A missing or unreadable file gives empty settings, and connectionText then builds a string
    // with an empty login and password.
    if (!file.open(QIODevice::ReadOnly))
        return settings;
    const QString text = WireCodec::decode(file.readAll());
    for (QString line : text.split(u'\n')) {
        line = line.trimmed();
        const qsizetype eq = line.indexOf(u'=');
        // Blank lines, lines starting with ';' or '#', and lines without '=' or beginning with it
        // are skipped; "Login = reader" gives the login "reader".
        if (line.isEmpty() || line.startsWith(u';') || line.startsWith(u'#') || eq <= 0)
            continue;
        const QString key = line.left(eq).trimmed();
        const QString value = line.mid(eq + 1).trimmed();
        // Keys ignore case, a later line overrides an earlier one with the same key, and other
        // keys are ignored.
        if (key.compare(u"Login"_s, Qt::CaseInsensitive) == 0)
            settings.login = value;
        else if (key.compare(u"Password"_s, Qt::CaseInsensitive) == 0)
            settings.password = value;
        else if (key.compare(u"Connection"_s, Qt::CaseInsensitive) == 0)
            settings.connection = value;
    }
    return settings;
}

QString XRayPoolSettings::connectionText(const QString &serverHost) const
{
    // A Connection line replaces the whole string; otherwise the string is assembled from the
    // server host, the login and the password.
    if (!connection.isEmpty())
        return connection;
    return u"driver={SQL Server};server="_s + serverHost + u";uid="_s + login + u";pwd="_s + password
           + u";database=VQMDB2"_s;
}

// fetchAndAddRelaxed returns the value before the increment, so the first instance's name ends in
// 0 and the next in 1.
XRayPoolDatabase::XRayPoolDatabase(QString connectionText)
    : m_connectionName(u"zel-xraypool-"_s + QString::number(connectionCounter.fetchAndAddRelaxed(1)))
    , m_connectionText(std::move(connectionText))
{
}

XRayPoolDatabase::~XRayPoolDatabase()
{
    close();
}

bool XRayPoolDatabase::isOpen() const
{
    // contains is asked first, and false keeps database() from opening the connection just to
    // report on it.
    return QSqlDatabase::contains(m_connectionName) && QSqlDatabase::database(m_connectionName, false).isOpen();
}

bool XRayPoolDatabase::open(QString *error)
{
    if (isOpen())
        return true;
    if (!QSqlDatabase::isDriverAvailable(u"QODBC"_s)) {
        if (error)
            *error = u"The ODBC database driver (QODBC) is not installed."_s;
        return false;
    }
    QSqlDatabase db = QSqlDatabase::contains(m_connectionName) ? QSqlDatabase::database(m_connectionName, false)
                                                               : QSqlDatabase::addDatabase(u"QODBC"_s, m_connectionName);
    db.setDatabaseName(m_connectionText);
    // Both in seconds: a minute to log on, a minute for any one request.
    db.setConnectOptions(u"SQL_ATTR_LOGIN_TIMEOUT=%1;SQL_ATTR_CONNECTION_TIMEOUT=%1"_s.arg(TimeoutSeconds));
    if (db.open())
        return true;
    if (error)
        *error = driverText(db.lastError());
    return false;
}

QString XRayPoolDatabase::connectOptions() const
{
    return QSqlDatabase::contains(m_connectionName) ? QSqlDatabase::database(m_connectionName, false).connectOptions()
                                                    : QString();
}

void XRayPoolDatabase::close()
{
    if (!QSqlDatabase::contains(m_connectionName))
        return;
    {
        // The handle lives in its own scope so that it is gone before removeDatabase, which
        // expects no copy of the connection still in use.
        QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
        if (db.isOpen())
            db.close();
    }
    QSqlDatabase::removeDatabase(m_connectionName);
}

std::optional<std::int64_t> XRayPoolDatabase::highestFree(QString *error)
{
    if (!open(error))
        return std::nullopt;
    QSqlQuery query(QSqlDatabase::database(m_connectionName, false));
    if (!exec(query, u"Select Max(XRayNumber) as XrayNumber from tblXRay where Status = 0"_s, error))
        return std::nullopt;
    // No row, or a NULL maximum when no free number exists, gives 0, which the dialog treats as
    // nothing to continue from.
    if (!query.next())
        return 0;
    const QVariant value = query.value(u"XrayNumber"_s);
    return value.isNull() ? 0 : value.toLongLong();
}

XRayPoolDatabase::Result XRayPoolDatabase::createRange(std::int64_t start, std::int64_t end, const Progress &progress,
                                                       QString *error)
{
    if (!open(error))
        return Result::Failed;
    const QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
    // The range includes both ends: with start 100 and end 102, and 101 already used by a study,
    // only 100 and 102 are added, each only if the pool lacks it.
    for (std::int64_t n = start; n <= end; ++n) {
        const QString number = QString::number(n);
        QSqlQuery used(db);
        if (!exec(used, u"Select StudyNr from tblStudies where StudyNr = "_s + number, error))
            return Result::Failed;
        if (!used.next()) {
            // Each result set is finished before the next statement runs on the same connection.
            used.finish();
            QSqlQuery existing(db);
            if (!exec(existing, u"Select XRayID from tblXRay where XRayNumber = "_s + number, error))
                return Result::Failed;
            const bool inPool = existing.next();
            existing.finish();
            if (!inPool) {
                QSqlQuery insert(db);
                if (!exec(insert, u"Insert into tblXRay (XRayNumber, Status) Values("_s + number + u", 0)"_s, error))
                    return Result::Failed;
                if (insert.numRowsAffected() != 1 && progress.notInserted)
                    progress.notInserted(n);
                if (progress.inserted)
                    progress.inserted(n);
            }
        }
        used.finish();
        // keepGoing is asked after every number, skipped ones included; a stop or a failure keeps
        // the numbers already inserted in the table.
        if (progress.keepGoing && !progress.keepGoing())
            return Result::Stopped;
    }
    return Result::Done;
}
