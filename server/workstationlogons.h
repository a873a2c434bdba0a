#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QString>
#include <QTimer>

#include <functional>
#include <optional>

class Database;
class WorkerPool;

// Who is logged on where, for the command port: the last successful logon from each address, alive
// while commands come from there and ended by a quiet spell of the idle time, or replaced by the next
// logon from the same address. The command protocol carries no names, so this is what tells the
// server which user stands behind a command connection.
//
// The logons are kept in the department database (tblWorkstationLogon), so every server on one
// database serves a workstation once a user has logged on there at any of them: a client that goes
// over to the second server goes on without a new logon. This object lives on the network thread and
// holds what this server has seen of them; a known, live logon is answered from memory, and only an
// address unknown here, or whose logon has ended as far as this server saw, or that the database has
// not confirmed lately (a logon at another server may have replaced it), is looked up in the
// database (on a reader). Uses are written back on the writer, at most once per writeEveryMs() for an
// address and never later than that after the use: by the time a logon could have ended at any
// server, its last use is in the database, so the idle end is the same at every server.
class WorkstationLogons
{
public:
    struct Workstation
    {
        QString address;
        QString computer; // as the logon named it
        QString user;
        int userId = 0;
        qint64 loggedOnAt = 0; // the database's clock, in ms: which logon of the address this is
    };

    enum class Found {
        LoggedOn,      // a live logon: `workstation`
        NotLoggedOn,   // none, or it has ended
        DatabaseAway,  // the database cannot be reached: nobody can tell
        DatabaseFailed // the database refused the lookup: `failure`
    };
    struct Lookup
    {
        Found found = Found::NotLoggedOn;
        Workstation workstation;
        QString failure;
    };
    // Runs a function on the network thread, unless whoever asked is gone (then false).
    using Post = std::function<bool(std::function<void()>)>;

    // Without pools, the logons of this server alone, in memory (nothing is looked up or written).
    explicit WorkstationLogons(int idleMs, WorkerPool *readers = nullptr, WorkerPool *writer = nullptr);

    // On a worker with a connection of its own: stores the logon as the address's, replacing any
    // before it, and stamps it (loggedOnAt). False, with the reason, when it could not be stored.
    static bool store(Database &database, Workstation *workstation, int idleMs, QString *error);

    // After store(): the logon is known here at once.
    void loggedOn(const Workstation &workstation);
    // The workstation logged on at `address`, as far as this server knows, while its logon is alive;
    // using it keeps it alive (and is written back to the database in its time). `confirmed`: the
    // database has lately said this logon is still the address's (always, without a database).
    std::optional<Workstation> use(const QString &address, bool *confirmed = nullptr);
    // Whether there is a database to look up what use() does not know.
    bool sharesLogons() const { return m_readers != nullptr; }
    // Looks `address` up in the database; `done` is given the answer through `post`, after a live
    // logon has been learned here (and used, as use() does). While the database cannot answer, a
    // logon this server holds alive is the answer; nothing else is.
    void lookUp(const QString &address, Post post, std::function<void(const Lookup &)> done);
    // The throttle of the write-back of uses.
    int writeEveryMs() const { return m_writeEveryMs; }

private:
    struct Entry
    {
        Workstation workstation;
        qint64 lastUseMs = 0;   // this server's clock
        qint64 storedUseMs = 0; // the last use the database holds, as far as this server knows
        qint64 confirmedMs = 0; // when the database last said this logon is the address's
        qint64 nextWriteMs = 0; // not written again before this
        bool writing = false;
        bool waiting = false;   // a write waits for its time
    };

    void learn(const Workstation &workstation, qint64 agoMs);
    void forgetEnded();
    // Writes the entry's last use now, or once its time has come.
    void writeBack(Entry &entry);
    void write(Entry &entry);
    void written(const QString &address, qint64 loggedOnAt, qint64 useMs, bool stored, bool current);
    void writeWaiting();

    int m_idleMs;
    int m_writeEveryMs;
    WorkerPool *m_readers;
    WorkerPool *m_writer;
    QElapsedTimer m_clock;
    QHash<QString, Entry> m_entries;
    // Wakes the waiting writes; also what the writer's answers come back through.
    QTimer m_timer;
};
