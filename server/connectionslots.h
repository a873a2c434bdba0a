#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>

// The connections of one port by the address they come from, and whether a new one finds room. An
// address may hold up to its own limit and the port up to its total, but the last eighth of the port
// is kept for quiet addresses, those that hold fewer than a quarter of an address's limit: a few hosts
// that take every connection they can get, whether they sit on them or keep the server busy, leave
// room for the rest of the department. When that room is taken too, a quiet address still gets in:
// the address that holds most, at least two more than the newcomer, lets go of the connection whose
// client has kept it waiting longest, until every address holds about as many as the next. A
// connection the server is working for, or one that is bringing in a file, is never let go. Lives on
// the network thread.
class ConnectionSlots : public QObject
{
public:
    // How long the client of a held connection has kept it waiting, in nanoseconds; -1 while it may
    // not be let go.
    using ClientWait = std::function<qint64()>;

    enum class Verdict { Admit, AddressFull, PortFull };
    struct Room
    {
        Verdict verdict = Verdict::PortFull;
        QObject *letGo = nullptr; // with Admit on a full port: the connection to close first
    };

    void setLimits(int total, int perAddress);
    // What a new connection from `address` finds now.
    Room roomFor(const QString &address) const;
    // Counts the connection for its address until the connection is destroyed.
    void hold(const QString &address, QObject *connection, ClientWait clientWait);
    int total() const { return m_total; }
    // Forgets every connection held.
    void clear();

private:
    struct Held
    {
        QObject *connection;
        ClientWait clientWait;
        QMetaObject::Connection ended; // forgets the connection when it is destroyed
    };

    void release(const QString &address, QObject *connection);

    int m_maxTotal = 0;
    int m_maxPerAddress = 0;
    int m_reserved = 0;    // slots only quiet addresses take
    int m_quietBelow = 1;  // an address that holds fewer than this is quiet
    int m_total = 0;
    QHash<QString, QList<Held>> m_held;
};
