#pragma once
// Delivery of the store's notifications on the thread that committed them, for the listeners
// that only queue work (HistoryEventListener::onlyQueuesWork). It saves the hop through the
// notification thread: a relay that queues a task for another dispatcher does so right after the
// commit, from the committing thread, before the store call returns.
//
//   committing thread                                   (any thread that committed)
//   under Impl::mutex: commit ── add(commit, batch, audience) ──► [ outbox ]
//   mutex released:    deliverPending() ── waits for its turn ── calls the relays of each entry
//
// Entries are delivered one at a time in the order they were added (commit order), each by the
// thread whose store call committed it: a thread whose commit comes after another thread's waits
// until that thread has delivered its own, so a relay is always called on the thread that made the
// change, before its call returns. deliverPending returns once the calling thread's own entries
// have been delivered (every thread that adds an entry calls it after releasing the store's mutex,
// so a wait for an earlier entry is short). Nothing of the store
// is locked while a listener is called; a listener is skipped when it was removed from the store
// after the commit. A listener's exception is logged and swallowed.
#include "NotificationQueue.h"
#include "support/PlainMutex.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace mivo::internal {

class CommitThreadDelivery {
public:
    using Delivery = NotificationQueue::Delivery;
    using ListenerSet = NotificationQueue::ListenerSet;
    using Snapshot = NotificationQueue::Snapshot;

    /// `current` gives the listeners registered now; any thread.
    explicit CommitThreadDelivery(Snapshot current) : m_current(std::move(current)) {}

    /// Keeps the deliveries of one commit for the listeners of `audience`. Any thread, under the
    /// store's mutex, so that entries are added in commit order.
    void add(std::vector<Delivery> batch, std::shared_ptr<const ListenerSet> audience, std::uint64_t commit);
    /// Delivers the calling thread's entries, in order after every earlier one. Called with no lock
    /// of the store held, by every thread that added an entry. Any thread.
    void deliverPending();
    /// The commit whose notifications the calling thread delivers now, or 0.
    [[nodiscard]] std::uint64_t commitBeingDelivered() const { return m_delivering.ofThisThread(); }

private:
    struct Entry {
        std::vector<Delivery> batch;
        std::shared_ptr<const ListenerSet> audience;
        std::uint64_t commit = 0;
        std::thread::id committer;  ///< the thread that delivers it
    };
    void deliver(const Entry& entry);

    const Snapshot m_current;
    mivo::PlainMutex m_mutex;
    std::condition_variable m_turn;  ///< an entry was delivered
    std::deque<Entry> m_outbox GUARDED_BY(m_mutex);
    bool m_busy GUARDED_BY(m_mutex) = false;  ///< a thread is calling listeners
    DeliveringCommit m_delivering;   ///< its own atomics
};

} // namespace mivo::internal
