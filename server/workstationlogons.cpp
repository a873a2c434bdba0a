#include "workstationlogons.h"

#include "database.h"
#include "databaseworker.h"

#include <QLoggingCategory>
#include <QSqlQuery>
#include <QVariant>

using namespace Qt::StringLiterals;

Q_DECLARE_LOGGING_CATEGORY(accessLog) // the command port's (commandsession.cpp)

namespace {

// Ended logons are swept away once this many are held, so logons from ever new addresses cannot fill
// the memory.
constexpr qsizetype kSweepAt = 4096;
// Uses are written back at most this often for an address, and at most a quarter of the idle time
// after they happened: a use at one server is in the database long before the logon could end
// anywhere without it.
constexpr int kLongestWriteEveryMs = 60 * 1000;
// Rows of logons that ended long ago (addresses that never logged on again) are removed at a logon.
constexpr qint64 kKeepEndedMs = 24LL * 60 * 60 * 1000;

// What the database holds for an address, whether its logon is alive or not.
struct Row
{
    WorkstationLogons::Found found = WorkstationLogons::Found::NotLoggedOn; // LoggedOn: there is a row
    WorkstationLogons::Workstation workstation;
    qint64 agoMs = 0; // since its last use
    QString failure;
};

// Reads the logon of `address` from the database, on a reader.
Row read(DatabaseWorker &worker, const QString &address)
{
    Row row;
    for (bool firstRun = true;; firstRun = false) {
        if (worker.databaseAway()) {
            row.found = WorkstationLogons::Found::DatabaseAway;
            return row;
        }
        const quint64 mark = worker.statementMark();
        Database &database = worker.database();
        QSqlQuery query = database.prepare(u"SELECT Computer, UserName, UserID, LoggedOnAt, "_s
                                           + database.dialect().epochMs()
                                           + u" - LastUseAt FROM tblWorkstationLogon WHERE Address = :address"_s);
        query.bindValue(u":address"_s, address);
        QString error;
        if (Database::run(query, &error)) {
            if (query.next()) {
                row.found = WorkstationLogons::Found::LoggedOn;
                row.workstation = {address, query.value(0).toString(), query.value(1).toString(),
                                   query.value(2).toInt(), query.value(3).toLongLong()};
                // A clock set back leaves the last use in the future: it is taken as now.
                row.agoMs = qMax<qint64>(0, query.value(4).toLongLong());
            }
            return row;
        }
        // The database restarted while this reader was idle: nothing was read yet, so once more.
        if (firstRun && worker.databaseAway() && worker.renewForRetry(mark))
            continue;
        row.found = worker.databaseAway() ? WorkstationLogons::Found::DatabaseAway
                                          : WorkstationLogons::Found::DatabaseFailed;
        row.failure = error;
        return row;
    }
}

} // namespace

WorkstationLogons::WorkstationLogons(int idleMs, WorkerPool *readers, WorkerPool *writer)
    : m_idleMs(qMax(1, idleMs))
    , m_writeEveryMs(qBound(1, m_idleMs / 4, kLongestWriteEveryMs))
    , m_readers(readers)
    , m_writer(writer)
{
    m_clock.start();
    m_timer.setSingleShot(true);
    QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] { writeWaiting(); });
}

bool WorkstationLogons::store(Database &database, Workstation *workstation, int idleMs, QString *error)
{
    const SqlDialect &dialect = database.dialect();
    QSqlQuery clock = database.prepare(u"SELECT "_s + dialect.epochMs());
    if (!Database::run(clock, error))
        return false;
    if (!clock.next()) {
        *error = u"the database does not tell its time"_s;
        return false;
    }
    // The database's clock, one for every server on it: the logon's stamp and its first use.
    const qint64 now = clock.value(0).toLongLong();
    clock.finish();
    QSqlQuery logon = database.prepare(
        u"INSERT INTO tblWorkstationLogon (Address, Computer, UserName, UserID, LoggedOnAt, LastUseAt)"
        " VALUES (:address, :computer, :user, :userId, :loggedOnAt, :lastUseAt)"
        " ON CONFLICT (Address) DO UPDATE SET Computer = excluded.Computer, UserName = excluded.UserName,"
        " UserID = excluded.UserID, LoggedOnAt = excluded.LoggedOnAt, LastUseAt = excluded.LastUseAt"_s);
    logon.bindValue(u":address"_s, workstation->address);
    logon.bindValue(u":computer"_s, workstation->computer);
    logon.bindValue(u":user"_s, workstation->user);
    logon.bindValue(u":userId"_s, workstation->userId);
    logon.bindValue(u":loggedOnAt"_s, now);
    logon.bindValue(u":lastUseAt"_s, now);
    if (!Database::run(logon, error))
        return false;
    workstation->loggedOnAt = now;
    // Whatever this leaves behind, the next logon sweeps again.
    QSqlQuery sweep = database.prepare(u"DELETE FROM tblWorkstationLogon WHERE LastUseAt < :before"_s);
    sweep.bindValue(u":before"_s, now - qMax<qint64>(idleMs, kKeepEndedMs));
    QString ignored;
    Database::run(sweep, &ignored);
    return true;
}

void WorkstationLogons::loggedOn(const Workstation &workstation)
{
    if (m_entries.size() >= kSweepAt)
        forgetEnded();
    const qint64 now = m_clock.elapsed();
    Entry entry;
    entry.workstation = workstation;
    entry.lastUseMs = now;
    entry.storedUseMs = now; // store() wrote the logon as its first use
    entry.confirmedMs = now;
    entry.nextWriteMs = now + m_writeEveryMs;
    m_entries.insert(workstation.address, entry);
}

std::optional<WorkstationLogons::Workstation> WorkstationLogons::use(const QString &address, bool *confirmed)
{
    const auto it = m_entries.find(address);
    if (it == m_entries.end())
        return std::nullopt;
    const qint64 now = m_clock.elapsed();
    if (now - it->lastUseMs >= m_idleMs) {
        m_entries.erase(it);
        return std::nullopt;
    }
    it->lastUseMs = now;
    writeBack(*it);
    if (confirmed) {
        // Each write-back tells whether the logon is still the address's; one that has not been
        // heard of for longer than two of them (the next may be on its way) may have been replaced.
        *confirmed = !m_readers || now - it->confirmedMs <= 2LL * m_writeEveryMs;
    }
    return it->workstation;
}

void WorkstationLogons::lookUp(const QString &address, Post post, std::function<void(const Lookup &)> done)
{
    if (!m_readers) {
        done(Lookup());
        return;
    }
    // The logon this server holds for the address now, should the database know none.
    const auto held = m_entries.constFind(address);
    const qint64 heldAt = held == m_entries.cend() ? -1 : held->workstation.loggedOnAt;
    // Only the answer comes back to this object, on the network thread and while the asker lives;
    // the server ends its connections and its workers before it lets go of this.
    m_readers->post([this, address, heldAt, post = std::move(post), done = std::move(done)](DatabaseWorker &worker) {
        const Row row = read(worker, address);
        post([this, address, heldAt, row, done] {
            Lookup answer;
            answer.found = row.found;
            answer.failure = row.failure;
            switch (row.found) {
            case Found::LoggedOn:
                // What the database says of the logon and what this server saw of it, together.
                learn(row.workstation, row.agoMs);
                break;
            case Found::NotLoggedOn: {
                // Gone from the database: nobody is logged on there any more, unless a logon came
                // here meanwhile.
                const auto it = m_entries.find(address);
                if (it != m_entries.end() && it->workstation.loggedOnAt == heldAt)
                    m_entries.erase(it);
                break;
            }
            case Found::DatabaseAway:
            case Found::DatabaseFailed:
                // A logon this server saw alive still is; nobody else is let in unasked.
                break;
            }
            bool confirmed = false;
            if (const std::optional<Workstation> used = use(address, &confirmed)) {
                answer.found = Found::LoggedOn;
                answer.workstation = *used;
            } else if (row.found == Found::LoggedOn) {
                answer.found = Found::NotLoggedOn;
            }
            done(answer);
        });
    });
}

void WorkstationLogons::learn(const Workstation &workstation, qint64 agoMs)
{
    const qint64 now = m_clock.elapsed();
    const qint64 usedMs = now - agoMs;
    const auto it = m_entries.find(workstation.address);
    if (it != m_entries.end()) {
        // A logon made here while the database was asked is newer than what it said.
        if (it->workstation.loggedOnAt > workstation.loggedOnAt)
            return;
        if (it->workstation.loggedOnAt == workstation.loggedOnAt) {
            it->lastUseMs = qMax(it->lastUseMs, usedMs);
            it->storedUseMs = qMax(it->storedUseMs, usedMs);
            it->confirmedMs = now;
            return;
        }
    }
    if (m_entries.size() >= kSweepAt)
        forgetEnded();
    Entry entry;
    entry.workstation = workstation;
    entry.lastUseMs = usedMs;
    entry.storedUseMs = usedMs;
    entry.confirmedMs = now;
    m_entries.insert(workstation.address, entry);
}

void WorkstationLogons::forgetEnded()
{
    const qint64 now = m_clock.elapsed();
    m_entries.removeIf([this, now](const auto &entry) { return now - entry.value().lastUseMs >= m_idleMs; });
}

void WorkstationLogons::writeBack(Entry &entry)
{
    // The common case, a command from a workstation whose last write was a moment ago, ends here.
    if (!m_writer || entry.writing || entry.waiting || entry.lastUseMs <= entry.storedUseMs)
        return;
    const qint64 now = m_clock.elapsed();
    if (now >= entry.nextWriteMs) {
        write(entry);
        return;
    }
    entry.waiting = true;
    const qint64 wait = entry.nextWriteMs - now;
    if (!m_timer.isActive() || m_timer.remainingTime() > wait)
        m_timer.start(int(wait));
}

void WorkstationLogons::write(Entry &entry)
{
    entry.writing = true;
    entry.nextWriteMs = m_clock.elapsed() + m_writeEveryMs;
    const Workstation &workstation = entry.workstation;
    m_writer->post([this, address = workstation.address, userId = workstation.userId,
                    loggedOnAt = workstation.loggedOnAt, useMs = entry.lastUseMs,
                    clock = m_clock](DatabaseWorker &worker) {
        bool ran = false;
        bool current = false;
        if (!worker.databaseAway() && worker.lockFailure().isEmpty()) {
            // The use as the database's clock has it: so long ago, counted from now. Never earlier
            // than a use another server wrote, and only for the logon this server saw.
            const QString usedAt = u"("_s + worker.database().dialect().epochMs() + u" - CAST(:ago%1 AS BIGINT))"_s;
            QSqlQuery touch = worker.database().prepare(
                u"UPDATE tblWorkstationLogon SET LastUseAt = CASE WHEN LastUseAt < "_s + usedAt.arg(1) + u" THEN "_s
                + usedAt.arg(2) + u" ELSE LastUseAt END WHERE Address = :address AND UserID = :userId"
                                  " AND LoggedOnAt = :loggedOnAt"_s);
            const qint64 agoMs = qMax<qint64>(0, clock.elapsed() - useMs);
            touch.bindValue(u":ago1"_s, agoMs);
            touch.bindValue(u":ago2"_s, agoMs);
            touch.bindValue(u":address"_s, address);
            touch.bindValue(u":userId"_s, userId);
            touch.bindValue(u":loggedOnAt"_s, loggedOnAt);
            QString error;
            ran = Database::run(touch, &error);
            current = ran && touch.numRowsAffected() > 0;
            if (!ran) {
                qCWarning(accessLog, "the last use of the logon at %s could not be stored: %s", qPrintable(address),
                          qPrintable(error));
                worker.discardStep();
            }
        }
        worker.deliver([this, address, loggedOnAt, useMs, ran, current](bool stored) {
            QMetaObject::invokeMethod(
                &m_timer, [this, address, loggedOnAt, useMs, ok = ran && stored,
                           current] { written(address, loggedOnAt, useMs, ok, current); },
                Qt::QueuedConnection);
        });
    });
}

void WorkstationLogons::written(const QString &address, qint64 loggedOnAt, qint64 useMs, bool stored, bool current)
{
    const auto it = m_entries.find(address);
    if (it == m_entries.end() || it->workstation.loggedOnAt != loggedOnAt)
        return;
    it->writing = false;
    if (stored && !current) {
        // Another logon from the address, at another server, has replaced this one: the next
        // connection from there asks the database who it is.
        m_entries.erase(it);
        return;
    }
    if (stored) {
        it->storedUseMs = qMax(it->storedUseMs, useMs);
        it->confirmedMs = m_clock.elapsed();
    }
    // A use since, or a write that failed, goes in its time.
    writeBack(*it);
}

void WorkstationLogons::writeWaiting()
{
    const qint64 now = m_clock.elapsed();
    qint64 next = -1;
    for (Entry &entry : m_entries) {
        if (!entry.waiting)
            continue;
        if (now < entry.nextWriteMs) {
            next = next < 0 ? entry.nextWriteMs - now : qMin(next, entry.nextWriteMs - now);
            continue;
        }
        entry.waiting = false;
        if (!entry.writing && entry.lastUseMs > entry.storedUseMs)
            write(entry);
    }
    if (next >= 0)
        m_timer.start(int(next));
}
