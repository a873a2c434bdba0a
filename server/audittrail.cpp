#include "audittrail.h"

#include "auditmessage.h"
#include "database.h"
#include "serveroptions.h"
#include "syslogsender.h"

#include <QHostInfo>
#include <QLoggingCategory>
#include <QSqlDriver>
#include <QSqlQuery>
#include <QVariant>

#include <sqlite3.h>

#include <cstring>
#include <memory>

Q_LOGGING_CATEGORY(auditLog, "zelserver.audit")

using namespace Qt::StringLiterals;

namespace {

// Records stored in one transaction at most.
constexpr qsizetype kBatchRecords = 1000;
// After the database refused a batch: the wait before it is tried again.
constexpr int kRetryMs = 500;

const QString kInsert = u"INSERT INTO tblAudit (EventTime, EventID, Action, Outcome, UserName, UserID, Address,"
                        u" Computer, Command, PatientID, FolderNo, XRayNo, StudyUID, Detail)"
                        u" VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"_s;

// Every column of the trail holds a text, if an empty one: a field that was never set is stored as ''.
QVariant text(const QString &value)
{
    return value.isNull() ? QVariant(u""_s) : QVariant(value);
}

// On SQLite the records are bound and stepped through SQLite's own interface, in UTF-8: through
// QSqlQuery each of a record's 14 values costs a parameter name formatted for it, a QVariant and a
// conversion to UTF-16, together more than SQLite's own work of storing the record.
bool storeDirect(sqlite3_stmt *statement, const std::deque<AuditRecord> &records, QString *error)
{
    sqlite3_reset(statement);
    for (const AuditRecord &record : records) {
        // Kept alive until the step: SQLite reads the texts where they are.
        const QByteArray texts[] = {AuditRecord::timeText(record.when).toUtf8(),
                                    AuditRecord::eventCode(record.event).toUtf8(),
                                    QByteArray(1, record.action),
                                    record.user.toUtf8(),
                                    record.address.toUtf8(),
                                    record.computer.toUtf8(),
                                    record.command.toUtf8(),
                                    record.patientId.toUtf8(),
                                    record.folderNo.toUtf8(),
                                    record.xrayNo.toUtf8(),
                                    record.studyUid.toUtf8(),
                                    record.detail.toUtf8()};
        const auto bindText = [statement](int column, const QByteArray &text) {
            // Never NULL: a field that was never set is stored as ''.
            sqlite3_bind_text(statement, column, text.isNull() ? "" : text.constData(), int(text.size()), SQLITE_STATIC);
        };
        bindText(1, texts[0]);
        bindText(2, texts[1]);
        bindText(3, texts[2]);
        sqlite3_bind_int(statement, 4, record.outcome);
        bindText(5, texts[3]);
        sqlite3_bind_int(statement, 6, record.userId);
        for (int i = 4; i < 12; ++i)
            bindText(i + 3, texts[i]);
        const int rc = sqlite3_step(statement);
        sqlite3_reset(statement);
        if (rc != SQLITE_DONE) {
            *error = QString::fromUtf8(sqlite3_errmsg(sqlite3_db_handle(statement)));
            return false;
        }
    }
    return true;
}

// Elsewhere (PostgreSQL), through the connection's kept statement.
bool storeThroughQt(Database &database, const std::deque<AuditRecord> &records, QString *error)
{
    QSqlQuery &insert = database.kept(kInsert);
    for (const AuditRecord &record : records) {
        const QVariantList values{AuditRecord::timeText(record.when),
                                  AuditRecord::eventCode(record.event),
                                  QString(QLatin1Char(record.action)),
                                  record.outcome,
                                  text(record.user),
                                  record.userId,
                                  text(record.address),
                                  text(record.computer),
                                  text(record.command),
                                  text(record.patientId),
                                  text(record.folderNo),
                                  text(record.xrayNo),
                                  text(record.studyUid),
                                  text(record.detail)};
        for (int i = 0; i < values.size(); ++i)
            insert.bindValue(i, values.at(i));
        if (!Database::run(insert, error))
            return false;
    }
    return true;
}

bool store(Database &database, const std::deque<AuditRecord> &records, QString *error)
{
    if (sqlite3_stmt *insert = database.keptStatement(kInsert)) {
        // The transaction's own statements are kept compiled too, as the insert is.
        if (!database.execute(u"BEGIN"_s, error))
            return false;
        if (!storeDirect(insert, records, error) || !database.execute(u"COMMIT"_s, error)) {
            database.execute(u"ROLLBACK"_s, nullptr);
            return false;
        }
        return true;
    }
    QSqlDatabase connection = database.connection();
    if (!connection.transaction()) {
        *error = connection.lastError().text();
        return false;
    }
    if (!storeThroughQt(database, records, error)) {
        connection.rollback();
        return false;
    }
    if (!connection.commit()) {
        *error = connection.lastError().text();
        connection.rollback();
        return false;
    }
    return true;
}

} // namespace

AuditTrail::AuditTrail() = default;

AuditTrail::~AuditTrail()
{
    stop();
}

QString AuditTrail::sourceName()
{
    return u"zelserver@"_s + QHostInfo::localHostName();
}

bool AuditTrail::start(const ServerOptions &options, QString *error)
{
    stop();
    m_source = sourceName();
    m_host = QHostInfo::localHostName();
    if (!options.auditSyslog.isEmpty()) {
        QString host;
        quint16 port = 0;
        if (!SyslogSender::parseTarget(options.auditSyslog, &host, &port, error))
            return false;
        m_syslog = std::make_unique<SyslogSender>(host, port);
        m_syslog->start();
    }
    {
        const std::lock_guard lock(m_mutex);
        m_stopping = false;
        m_running = true;
        m_opened = false;
        m_openFailure.clear();
    }
    m_thread = std::thread([this, location = options.databasePath] { run(location); });
    std::unique_lock lock(m_mutex);
    m_progress.wait(lock, [this] { return m_opened || !m_openFailure.isEmpty(); });
    if (!m_opened) {
        *error = u"cannot open the audit trail's connection: "_s + m_openFailure;
        lock.unlock();
        stop();
        return false;
    }
    return true;
}

void AuditTrail::stop()
{
    if (m_thread.joinable()) {
        {
            const std::lock_guard lock(m_mutex);
            m_stopping = true;
            m_running = false;
        }
        m_wake.notify_all();
        m_thread.join();
    }
    m_syslog.reset(); // sends what it holds first
}

void AuditTrail::record(AuditRecord record)
{
    if (!record.when.isValid())
        record.when = QDateTime::currentDateTimeUtc();
    bool full = false;
    {
        const std::lock_guard lock(m_mutex);
        if (!m_running)
            return;
        m_queue.push_back(std::move(record));
        ++m_queued;
        full = qsizetype(m_queue.size()) >= kBatchRecords;
    }
    // The trail's thread wakes by itself every kBatchMs; waking it for every record would cost the
    // recording thread a switch to it each time, only for it to find the batch not yet full.
    if (full)
        m_wake.notify_one();
}

qint64 AuditTrail::stored() const
{
    const std::lock_guard lock(m_mutex);
    return m_stored;
}

void AuditTrail::waitStored()
{
    std::unique_lock lock(m_mutex);
    const qint64 target = m_queued;
    m_wake.notify_one();
    m_progress.wait(lock, [this, target] { return m_stored >= target || !m_running; });
}

void AuditTrail::run(QString location)
{
    Database database;
    QString failure;
    const bool opened = database.open(location, &failure, Database::Setup::Attach);
    {
        const std::lock_guard lock(m_mutex);
        m_opened = opened;
        m_openFailure = opened ? QString() : (failure.isEmpty() ? u"unknown failure"_s : failure);
    }
    m_progress.notify_all();
    if (!opened)
        return;

    std::deque<AuditRecord> batch;
    for (;;) {
        bool stopping = false;
        {
            std::unique_lock lock(m_mutex);
            // A moment's records are gathered into one transaction; a stop stores at once.
            m_wake.wait_for(lock, std::chrono::milliseconds(kBatchMs),
                            [this] { return m_stopping || qsizetype(m_queue.size()) >= kBatchRecords; });
            stopping = m_stopping;
            while (!m_queue.empty() && qsizetype(batch.size()) < kBatchRecords) {
                batch.push_back(std::move(m_queue.front()));
                m_queue.pop_front();
            }
        }
        if (batch.empty()) {
            if (stopping)
                break;
            continue;
        }
        QString error;
        bool stored = store(database, batch, &error);
        if (!stored) {
            // The database may be away for a moment (a restart, a failover): once more on a new
            // connection, then the records are logged as lost rather than holding up the server.
            qCWarning(auditLog, "cannot store %lld audit records: %s", qint64(batch.size()), qPrintable(error));
            if (!stopping)
                std::this_thread::sleep_for(std::chrono::milliseconds(kRetryMs));
            database.close();
            QString reopenFailure;
            stored = database.open(location, &reopenFailure, Database::Setup::Attach)
                     && store(database, batch, &error);
            if (!stored)
                qCCritical(auditLog, "%lld audit records are lost: %s", qint64(batch.size()),
                           qPrintable(reopenFailure.isEmpty() ? error : reopenFailure));
        }
        if (m_syslog) {
            for (const AuditRecord &record : batch)
                m_syslog->send(AuditMessage::syslogFrame(record, m_source, m_host));
        }
        {
            const std::lock_guard lock(m_mutex);
            m_stored += qint64(batch.size());
        }
        batch.clear();
        m_progress.notify_all();
    }
}
