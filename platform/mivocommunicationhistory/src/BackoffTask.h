#pragma once
// A delayed task on the store's own thread (NotificationQueue) whose delay grows: a timer of that
// thread, with no thread of its own. The delay doubles from one run to the next up to a ceiling
// and starts afresh after reset(), so a task that keeps finding nothing to do costs one run per
// ceiling, never a spin. The store keeps four: the retry of an open that failed (busy, full disk,
// a file not writable now), the retry of recordings kept while the file was locked, the idle
// checkpoint (one fixed delay), and the full check of a file just opened (due at once at first).
//
//   any thread (under the store's lock)        store thread (no lock of the store held while waiting)
//   schedule() ── arms the next deadline ──►  due on the queue's clock ── task()  (takes the store's lock)
//   reset() ── disarms, the delay starts small again
#include "NotificationQueue.h"

#include "support/PlainMutex.h"

#include <chrono>
#include <functional>
#include <mutex>

namespace mivo::internal {

class BackoffTask {
public:
    using Task = std::function<void()>;

    /// A timer of `queue`, which outlives it, running `task`.
    BackoffTask(NotificationQueue& queue, Task task, std::chrono::milliseconds first,
                std::chrono::milliseconds longest);
    BackoffTask(const BackoffTask&) = delete;
    BackoffTask& operator=(const BackoffTask&) = delete;

    /// Arms one run after the current delay, which then doubles; nothing when one is armed already.
    /// Any thread, also the store thread (a run that found the work still to do schedules the next).
    void schedule();
    /// Disarms; the next schedule waits the first delay again. Any thread.
    void reset();
    /// True while a run is armed. Any thread.
    [[nodiscard]] bool pending() const { return m_queue.armed(m_timer); }

private:
    NotificationQueue& m_queue;
    const int m_timer; ///< its number in the queue
    const std::chrono::milliseconds m_first;
    const std::chrono::milliseconds m_longest;
    mivo::PlainMutex m_mutex;
    std::chrono::milliseconds m_wait GUARDED_BY(m_mutex); ///< the next delay
};

} // namespace mivo::internal
