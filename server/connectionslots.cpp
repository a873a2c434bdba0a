#include "connectionslots.h"

void ConnectionSlots::setLimits(int total, int perAddress)
{
    m_maxTotal = total;
    m_maxPerAddress = perAddress;
    m_reserved = total / 8;
    m_quietBelow = qMax(1, perAddress / 4);
}

ConnectionSlots::Room ConnectionSlots::roomFor(const QString &address) const
{
    const auto own = m_held.constFind(address);
    const qsizetype holds = own == m_held.cend() ? 0 : own->size();
    if (holds >= m_maxPerAddress)
        return {Verdict::AddressFull, nullptr};
    const int free = m_maxTotal - m_total;
    if (free > m_reserved)
        return {Verdict::Admit, nullptr};
    // The kept slots, and any made by letting a connection go, are for quiet addresses only.
    if (holds >= m_quietBelow)
        return {Verdict::PortFull, nullptr};
    if (free > 0)
        return {Verdict::Admit, nullptr};

    // Full: the address that holds most, if that leaves it at least as many as the newcomer then
    // holds; of its connections the one that has waited longest on its client.
    QObject *letGo = nullptr;
    qsizetype mostHeld = holds + 1;
    qint64 longestWait = -1;
    for (auto it = m_held.cbegin(); it != m_held.cend(); ++it) {
        if (it->size() <= holds + 1 || it->size() < mostHeld)
            continue;
        for (const Held &held : *it) {
            const qint64 wait = held.clientWait();
            if (wait < 0)
                continue;
            if (it->size() > mostHeld || wait > longestWait) {
                mostHeld = it->size();
                longestWait = wait;
                letGo = held.connection;
            }
        }
    }
    return letGo ? Room{Verdict::Admit, letGo} : Room{Verdict::PortFull, nullptr};
}

void ConnectionSlots::hold(const QString &address, QObject *connection, ClientWait clientWait)
{
    ++m_total;
    const auto forget = [this, address, connection] { release(address, connection); };
    const QMetaObject::Connection ended = connect(connection, &QObject::destroyed, this, forget);
    m_held[address].append(Held{connection, std::move(clientWait), ended});
}

void ConnectionSlots::release(const QString &address, QObject *connection)
{
    const auto it = m_held.find(address);
    if (it == m_held.end())
        return;
    const qsizetype removed = it->removeIf([connection](const Held &held) { return held.connection == connection; });
    m_total -= int(removed);
    if (it->isEmpty())
        m_held.erase(it);
}

void ConnectionSlots::clear()
{
    for (const QList<Held> &list : std::as_const(m_held)) {
        for (const Held &held : list)
            disconnect(held.ended);
    }
    m_held.clear();
    m_total = 0;
}
