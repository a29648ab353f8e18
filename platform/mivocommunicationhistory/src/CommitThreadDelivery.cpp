// Delivery of notifications on the committing thread, in commit order.
#include "CommitThreadDelivery.h"

#include "mivologger/MivoLogger.h"

namespace mivo::internal {

void CommitThreadDelivery::add(std::vector<Delivery> batch, std::shared_ptr<const ListenerSet> audience,
                               std::uint64_t commit) {
    // Nothing is counted in m_added here, so deliverPending never waits for a commit without
    // listeners.
    if (batch.empty() || !audience || audience->empty()) {
        return;
    }
    mivo::PlainLock lock(m_mutex);
    m_outbox.push_back({std::move(batch), std::move(audience), commit});
    ++m_added;
}

void CommitThreadDelivery::deliverPending() {
    mivo::PlainLock lock(m_mutex);
    // Fixed once, so entries added later cannot prolong this call: with 5 added and 3 delivered,
    // it returns when m_delivered reaches 5.
    const std::uint64_t target = m_added;
    while (m_delivered < target) {
        if (m_busy) {
            // Another thread is delivering an earlier entry; it takes ours too unless we take it first.
            m_turn.wait(lock.native());
            continue;
        }
        Entry next = std::move(m_outbox.front());
        m_outbox.pop_front();
        // Keeps other threads from taking the next entry while the mutex is released, which
        // preserves commit order.
        m_busy = true;
        lock.unlock();
        deliver(next);
        lock.lock();
        m_busy = false;
        // Counted only after the listeners have returned, since waiting threads take this as proof
        // of delivery.
        ++m_delivered;
        // Wakes all, because a single woken thread might have reached its target and leave without
        // taking the next entry.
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
