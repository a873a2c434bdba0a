#include "logonqueue.h"

#include "replychannel.h"

#include <cmath>
#include <limits>

namespace {

// What an address has had of the workers counts half as much after this: long enough to tell a host
// that keeps the workers busy from one whose users log on now and then, short enough that a host that
// stopped is soon served first again.
constexpr double kUseHalfLifeMs = 10 * 1000;
// Addresses kept in mind with nothing waiting; beyond this those whose use has died away are forgotten.
constexpr qsizetype kRememberedAddresses = 1024;
constexpr double kForgottenUse = 1.0 / 64;

} // namespace

LogonQueue::LogonQueue(WorkerPool &workers)
    : m_free(workers.workers())
{
    m_clock.start();
}

double LogonQueue::useNow(const Address &address, qint64 now) const
{
    if (address.use <= 0)
        return 0;
    return address.use * std::exp2(-double(now - address.useAt) / kUseHalfLifeMs);
}

void LogonQueue::post(const QString &address, std::shared_ptr<ReplyChannel> channel, DatabaseWorker::Job job)
{
    if (m_addresses.size() > kRememberedAddresses)
        forgetQuiet(m_clock.elapsed());
    m_addresses[address].waiting.push_back(Attempt{++m_serial, std::move(channel), std::move(job)});
    dispatch();
}

void LogonQueue::dispatch()
{
    while (!m_free.empty()) {
        const qint64 now = m_clock.elapsed();
        Address *next = nullptr;
        double leastShare = std::numeric_limits<double>::max();
        for (Address &address : m_addresses) {
            // Attempts of connections that have gone meanwhile are dropped unrun.
            while (!address.waiting.empty() && !address.waiting.front().channel->isOpen())
                address.waiting.pop_front();
            if (address.waiting.empty())
                continue;
            // What is still waiting counts as well: a host with many connections guessing has a
            // queue of its own, however slowly the workers get through it.
            const double share = useNow(address, now) + double(address.waiting.size());
            if (!next || share < leastShare
                || (share == leastShare && address.waiting.front().serial < next->waiting.front().serial)) {
                next = &address;
                leastShare = share;
            }
        }
        if (!next)
            return;
        next->use = useNow(*next, now) + 1;
        next->useAt = now;
        DatabaseWorker::Job job = std::move(next->waiting.front().job);
        next->waiting.pop_front();

        // The worker takes one attempt at a time and says when it is free again, so that whatever
        // comes meanwhile is ordered here and not behind this worker's queue.
        DatabaseWorker *free = m_free.back();
        m_free.pop_back();
        free->post([this, job = std::move(job)](DatabaseWorker &worker) {
            job(worker);
            QMetaObject::invokeMethod(
                this,
                [this, done = &worker] {
                    m_free.push_back(done);
                    dispatch();
                },
                Qt::QueuedConnection);
        });
    }
}

void LogonQueue::forgetQuiet(qint64 now)
{
    m_addresses.removeIf([this, now](const auto &entry) {
        return entry.value().waiting.empty() && useNow(entry.value(), now) < kForgottenUse;
    });
    // Ever new addresses, each used once: remember none that waits for nothing.
    if (m_addresses.size() > 10 * kRememberedAddresses)
        m_addresses.removeIf([](const auto &entry) { return entry.value().waiting.empty(); });
}
