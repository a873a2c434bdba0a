#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QString>

struct ServerOptions;

// Slows down guessing at the logon port. Wrong passwords are counted per user name and per address;
// once either count passes its free allowance, every further attempt of that user or from that
// address waits before it is checked, twice as long after each further failure, up to a longest wait.
// The wait is a timer on the attempt's own connection, so nobody else waits with it. A successful
// login clears the user's count; counts are forgotten a while after the last failure. Lives on the
// network thread.
class LogonGuard
{
public:
    explicit LogonGuard(const ServerOptions &options);

    // How long an attempt for `user` from `address` waits before its password is checked.
    int waitMs(const QString &user, const QString &address) const;
    void failed(const QString &user, const QString &address);
    void succeeded(const QString &user);

private:
    struct Count
    {
        int failures = 0;
        qint64 lastMs = 0;
    };

    int waitFor(const QHash<QString, Count> &counts, const QString &key, int free) const;
    void forgetOld();

    const ServerOptions &m_options;
    QElapsedTimer m_clock;
    QHash<QString, Count> m_users;
    QHash<QString, Count> m_addresses;
};
