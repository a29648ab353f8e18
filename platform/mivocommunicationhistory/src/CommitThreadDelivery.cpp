// Delivery of notifications on the committing thread, in commit order.
#include "CommitThreadDelivery.h"

#include "mivologger/MivoLogger.h"

#include <algorithm>

namespace mivo::internal {

void CommitThreadDelivery::add(std::vector<Delivery> batch, std::shared_ptr<const ListenerSet> audience,
                               std::uint64_t commit) {
    if (batch.empty() || !audience || audience->empty()) {
        return;
    }
    mivo::PlainLock lock(m_mutex);
    m_outbox.push_back({std::move(batch), std::move(audience), commit, std::this_thread::get_id()});
}

void CommitThreadDelivery::deliverPending() {
    const std::thread::id me = std::this_thread::get_id();
    mivo::PlainLock lock(m_mutex);
    const auto isMine = [me](const Entry& entry) { return entry.committer == me; };
    while (std::any_of(m_outbox.begin(), m_outbox.end(), isMine)) {
        if (m_busy || !isMine(m_outbox.front())) {
            // An earlier commit of another thread goes first, delivered by that thread, which is
            // on its way here (it has released the store's mutex).
            m_turn.wait(lock.native());
            continue;
        }
        Entry next = std::move(m_outbox.front());
        m_outbox.pop_front();
        m_busy = true;
        lock.unlock();
        deliver(next);
        lock.lock();
        m_busy = false;
        m_turn.notify_all();
    }
}

void CommitThreadDelivery::deliver(const Entry& entry) {
    const ListenerSet current = m_current();
    const DeliveringCommit::Scope scope(m_delivering, entry.commit);
    for (const auto& registered : *entry.audience) {
        // The shared pointer keeps the listener alive through the whole batch.
        const auto listener = registered.lock();
        if (!listener || current.count(registered) == 0) {
            continue;
        }
        for (const auto& delivery : entry.batch) {
            deliverTo(delivery, *listener,
                      logging::LogScope<"mivo::internal::CommitThreadDelivery">::function<"deliver">);
        }
    }
}

} // namespace mivo::internal
