#include "workstationlogons.h"

namespace {

// Ended logons are swept away once this many are held, so logons from ever new addresses cannot fill
// the memory.
constexpr qsizetype kSweepAt = 4096;

} // namespace

WorkstationLogons::WorkstationLogons(int idleMs)
    : m_idleMs(qMax(1, idleMs))
{
    m_clock.start();
}

void WorkstationLogons::loggedOn(const Workstation &workstation)
{
    if (m_entries.size() >= kSweepAt)
        forgetEnded();
    m_entries.insert(workstation.address, Entry{workstation, m_clock.elapsed()});
}

std::optional<WorkstationLogons::Workstation> WorkstationLogons::use(const QString &address)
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
    return it->workstation;
}

void WorkstationLogons::forgetEnded()
{
    const qint64 now = m_clock.elapsed();
    m_entries.removeIf([this, now](const auto &entry) { return now - entry.value().lastUseMs >= m_idleMs; });
}
