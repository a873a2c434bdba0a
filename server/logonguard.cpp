/*
 * Slows logon guessing by counting failed logons per case-folded user name and per address. waitMs
 * gives the delay for a next attempt, which doubles with each failure past a free allowance, up to
 * a cap. failed records a failure, succeeded clears only the user's count, and counts lapse
 * fifteen minutes after their last failure.
 */
#include "logonguard.h"

#include "serveroptions.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(logonLog, "zelserver.logon")

namespace {

// Counts are forgotten this long after their last failure.
constexpr qint64 kForgetMs = 15 * 60 * 1000;
// Names and addresses remembered at most; guessing with ever new names must not fill the memory.
constexpr qsizetype kMaxRemembered = 10000;

// Case folding makes "Admin" and "admin" share one count.
QString userKey(const QString &user)
{
    return user.toCaseFolded();
}

} // namespace

LogonGuard::LogonGuard(const ServerOptions &options)
    : m_options(options)
{
    m_clock.start();
}

int LogonGuard::waitFor(const QHash<QString, Count> &counts, const QString &key, int free) const
{
    const auto it = counts.constFind(key);
    if (it == counts.cend() || it->failures < free || m_clock.elapsed() - it->lastMs > kForgetMs)
        return 0;
    // Example: with 3 free failures, 5 failures and a first penalty of 500 ms there are 2
    // doublings, giving 2000 ms, capped at the longest penalty.
    const int doublings = qMin(it->failures - free, 16);
    const qint64 wait = qint64(qMax(1, m_options.firstLogonPenaltyMs)) << doublings;
    return int(qMin<qint64>(wait, m_options.longestLogonPenaltyMs));
}

int LogonGuard::waitMs(const QString &user, const QString &address) const
{
    return qMax(waitFor(m_users, userKey(user), m_options.freeLogonFailuresPerUser),
                waitFor(m_addresses, address, m_options.freeLogonFailuresPerAddress));
}

void LogonGuard::failed(const QString &user, const QString &address)
{
    // Pruning runs before the two references are taken, because removing entries afterwards would
    // leave them dangling.
    forgetOld();
    const qint64 now = m_clock.elapsed();
    Count &byUser = m_users[userKey(user)];
    Count &byAddress = m_addresses[address];
    for (Count *count : {&byUser, &byAddress}) {
        // A stale count starts again from zero instead of adding to old failures.
        if (now - count->lastMs > kForgetMs)
            count->failures = 0;
        ++count->failures;
        count->lastMs = now;
    }
    if (byUser.failures >= m_options.freeLogonFailuresPerUser
        || byAddress.failures >= m_options.freeLogonFailuresPerAddress) {
        qCWarning(logonLog, "%d wrong passwords for user '%s', %d from %s: their next attempts wait %d ms",
                  byUser.failures, qPrintable(user.left(64)), byAddress.failures, qPrintable(address),
                  waitMs(user, address));
    }
}

void LogonGuard::succeeded(const QString &user)
{
    // The address count stays, so failures from one address still slow it under any user name.
    m_users.remove(userKey(user));
}

void LogonGuard::forgetOld()
{
    const qint64 now = m_clock.elapsed();
    for (QHash<QString, Count> *counts : {&m_users, &m_addresses}) {
        // Pruning starts only once a table is full: entries idle over a minute go first, and the
        // whole table is emptied if that is not enough.
        if (counts->size() < kMaxRemembered)
            continue;
        counts->removeIf([now](const auto &entry) { return now - entry.value().lastMs > 60 * 1000; });
        if (counts->size() >= kMaxRemembered)
            counts->clear();
    }
}
