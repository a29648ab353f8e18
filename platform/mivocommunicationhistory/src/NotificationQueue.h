#pragma once
// The store's one thread of its own: it delivers notifications to the listeners that may block
// (those that only queue work are called on the committing thread instead: CommitThreadDelivery.h)
// and runs the store's delayed tasks (the open retry, the retry of kept recordings, the idle
// checkpoint: BackoffTask.h; the looks of the file's watch: FileChangeWatch.h). Its wait may
// also wait for one descriptor (the watch's inotify) to be readable.
//
//   writer threads (under Impl::mutex)          store thread (no lock held while calling)
//   commit ── push(batch) ──► [ pending ] ──► pop one ── snapshot listeners ── call each live one
//                                                        └─► delivered++ ──► wakes flush()
//   arm(timer, wait) ───────► [ timers ]  ──► when due on the clock and nothing is pending:
//                                             disarm ── run the timer's task (it takes Impl::mutex)
//   watched descriptor readable ─────────────► run its task (reads it, may arm a timer)
//
// Deliveries run one at a time, in the order they were pushed, before any due task. A delivery
// goes to the listeners of the audience it was pushed with (those registered at its commit) that
// still are registered when it runs: a listener hears of no change made before it registered, nor
// of any after it left, and may add or remove listeners while it is called. A listener's or a
// task's exception is logged and swallowed. Time is read from the clock given at construction
// (steady_clock when none); with a clock of a test's, the thread waits for no real deadline: it
// looks at the timers when woken (a push, an arm, a flush) and every few milliseconds while one is
// armed, so a test advances its clock and calls flush, which returns once every task due by then
// has run. The queue owns its thread; see
// shutdown() for its end.
#include "mivocommunicationhistory/HistoryEventListener.h"
#include "support/Listenable.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace mivo::internal {

class NotificationQueue {
public:
    using Delivery = std::function<void(HistoryEventListener&)>;
    using ListenerSet = Listenable<HistoryEventListener>::ListenerSet;
    /// Gives the current listeners; called on the notification thread, never after shutdown has
    /// started on that thread.
    using Snapshot = std::function<ListenerSet()>;
    using TimePoint = std::chrono::steady_clock::time_point;
    /// The time the timers follow; empty for steady_clock. Any thread.
    using Clock = std::function<TimePoint()>;
    /// A delayed task; run on the store thread, never after shutdown has started.
    using Task = std::function<void()>;

    NotificationQueue(Snapshot snapshot, Clock clock);
    /// Calls shutdown().
    ~NotificationQueue();
    NotificationQueue(const NotificationQueue&) = delete;
    NotificationQueue& operator=(const NotificationQueue&) = delete;

    /// Appends the deliveries of one commit in order, for the listeners of `audience`; during each
    /// delivery deliveringCommit() gives `commit`. Any thread.
    void push(std::vector<Delivery> batch, std::shared_ptr<const ListenerSet> audience, std::uint64_t commit);
    /// Blocks until everything pushed before the call has been delivered and no timer is due any
    /// more. Returns at once on the notification thread, where waiting would never end.
    void flush();
    /// Adds a timer that runs `task`, disarmed; gives its number. Before the first arm.
    int addTimer(Task task);
    /// Arms the timer to run once `after` from now on the clock; false (and nothing changes) when
    /// it is armed already or the queue is shutting down. Any thread.
    bool arm(int timer, std::chrono::milliseconds after);
    /// Disarms the timer. Any thread.
    void disarm(int timer);
    /// True while the timer is armed (its task not yet started). Any thread.
    [[nodiscard]] bool armed(int timer) const;
    /// Makes the thread's wait also wait for `descriptor` to be readable, and then run
    /// `onReadable` on the thread (like a due task; it must read what is ready). The descriptor
    /// stays open until the thread has ended (shutdown). False (nothing changes) when the queue
    /// cannot wait on descriptors. Any thread.
    bool watchDescriptor(int descriptor, Task onReadable);
    /// Now on the queue's clock. Any thread.
    [[nodiscard]] TimePoint now() const;
    [[nodiscard]] bool onNotificationThread() const;
    /// The commit whose notifications the calling thread delivers now (it is the notification
    /// thread, calling a listener), or 0.
    [[nodiscard]] std::uint64_t commitBeingDelivered() const;
    /// Ends the thread; later pushes are dropped and flush returns at once. Called on any other
    /// thread: delivers everything pushed so far, then joins the thread. Called on the
    /// notification thread itself (the owner released from inside a listener): drops what is
    /// still pending, never calls the snapshot again, and lets the thread end once the current
    /// listener returns. Idempotent; called by the owner's destructor.
    void shutdown();

private:
    struct State;
    static void run(const std::shared_ptr<State>& state);
    static void runTask(const Task& task);

    std::shared_ptr<State> m_state;  ///< shared with the thread, which may outlive this object
    std::thread m_thread;
};

/// Calls the listener with the delivery; an exception it throws is logged under `function`.
void deliverTo(const NotificationQueue::Delivery& delivery, HistoryEventListener& listener, const char* function);

/// Which thread delivers the notifications of which commit now, for one way of delivery (one
/// delivery at a time). Kept without thread-local storage: the store may be loaded with dlopen.
class DeliveringCommit {
public:
    /// The commit the calling thread is delivering now, or 0. Any thread.
    [[nodiscard]] std::uint64_t ofThisThread() const {
        return m_thread.load(std::memory_order_acquire) == std::this_thread::get_id()
                   ? m_commit.load(std::memory_order_relaxed)
                   : 0;
    }

    /// Marks the calling thread as delivering `commit` while it lives.
    class Scope {
    public:
        Scope(DeliveringCommit& owner, std::uint64_t commit) : m_owner(owner) {
            m_owner.m_commit.store(commit, std::memory_order_relaxed);
            m_owner.m_thread.store(std::this_thread::get_id(), std::memory_order_release);
        }
        ~Scope() { m_owner.m_thread.store(std::thread::id(), std::memory_order_release); }
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        DeliveringCommit& m_owner;
    };

private:
    std::atomic<std::thread::id> m_thread{};
    std::atomic<std::uint64_t> m_commit{0};
};

} // namespace mivo::internal
