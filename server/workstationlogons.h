#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QString>

#include <optional>

// Who is logged on where, for the command port: the last successful logon from each address, alive
// while commands come from there and ended by a quiet spell of the idle time, or replaced by the next
// logon from the same address. The command protocol carries no names, so this is what tells the
// server which user stands behind a command connection. Lives on the network thread.
class WorkstationLogons
{
public:
    struct Workstation
    {
        QString address;
        QString computer; // as the logon named it
        QString user;
        int userId = 0;
    };

    explicit WorkstationLogons(int idleMs);

    void loggedOn(const Workstation &workstation);
    // The workstation logged on at `address`, while its logon is alive; using it keeps it alive.
    std::optional<Workstation> use(const QString &address);

private:
    struct Entry
    {
        Workstation workstation;
        qint64 lastUseMs = 0;
    };

    void forgetEnded();

    int m_idleMs;
    QElapsedTimer m_clock;
    QHash<QString, Entry> m_entries;
};
