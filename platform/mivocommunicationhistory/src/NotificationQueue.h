#pragma once
// The store's notification thread and the queue in front of it.
//
//   writer threads (under Impl::mutex)          notification thread (no lock held while calling)
//   commit ── push(batch) ──► [ pending ] ──► pop one ── snapshot listeners ── call each live one
//                                                        └─► delivered++ ──► wakes flush()
//
// Deliveries run one at a time, in the order they were pushed. A delivery goes to the listeners
// that were registered when it was pushed (at its commit) and still are when it runs: a listener
// hears of no change made before it registered, nor of any after it left, and may add or remove
// listeners while it is called. A listener's exception is logged and swallowed. The queue owns
// its thread; see shutdown() for its end.
#include "mivocommunicationhistory/HistoryEventListener.h"
#include "support/Listenable.h"

#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace mivo::internal {

class NotificationQueue {
public:
    using Delivery = std::function<void(HistoryEventListener&)>;
    using ListenerSet = Listenable<HistoryEventListener>::ListenerSet;
    /// Gives the current listeners; called by push and on the notification thread, never after
    /// shutdown has started on that thread.
    using Snapshot = std::function<ListenerSet()>;

    explicit NotificationQueue(Snapshot snapshot);
    /// Calls shutdown().
    ~NotificationQueue();
    NotificationQueue(const NotificationQueue&) = delete;
    NotificationQueue& operator=(const NotificationQueue&) = delete;

    /// Appends the deliveries in order, for the listeners registered now. Any thread.
    void push(std::vector<Delivery> batch);
    /// Blocks until everything pushed before the call has been delivered. Returns at once on the
    /// notification thread, where waiting would never end.
    void flush();
    [[nodiscard]] bool onNotificationThread() const;
    /// Ends the thread; later pushes are dropped and flush returns at once. Called on any other
    /// thread: delivers everything pushed so far, then joins the thread. Called on the
    /// notification thread itself (the owner released from inside a listener): drops what is
    /// still pending, never calls the snapshot again, and lets the thread end once the current
    /// listener returns. Idempotent; called by the owner's destructor.
    void shutdown();

private:
    struct State;
    static void run(const std::shared_ptr<State>& state);

    std::shared_ptr<State> m_state;  ///< shared with the thread, which may outlive this object
    std::thread m_thread;
};

} // namespace mivo::internal
