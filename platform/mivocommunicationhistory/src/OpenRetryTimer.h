#pragma once
// A delayed task of the store with a growing wait: the store's own retry of an open that failed
// (busy, full disk, a file not writable now), so that a store comes back without waiting for the
// next call, with one fixed wait, the idle checkpoint, and, due at once at first, the full check
// of a file just opened. It runs on the store's one thread
// (NotificationQueue), as a timer of that thread; it has no thread of its own. The wait doubles
// from one run to the next up to a ceiling and starts afresh after reset(): a file that stays
// unusable costs one attempt per ceiling, never a spin.
//
//   any thread (under the store's lock)         store thread (no lock of the store held while waiting)
//   schedule() ── arms the next deadline ──►  due on the queue's clock ── attempt()  (takes the store's lock)
//   reset() ── disarms, the wait starts small again
#include "NotificationQueue.h"

#include "support/PlainMutex.h"

#include <chrono>
#include <functional>
#include <mutex>

namespace mivo::internal {

class OpenRetryTimer {
public:
    using Attempt = std::function<void()>;

    /// A timer of `queue`, which outlives it.
    OpenRetryTimer(NotificationQueue& queue, Attempt attempt, std::chrono::milliseconds first,
                   std::chrono::milliseconds longest);
    OpenRetryTimer(const OpenRetryTimer&) = delete;
    OpenRetryTimer& operator=(const OpenRetryTimer&) = delete;

    /// Arms one attempt after the current wait, which then doubles; nothing when one is armed
    /// already. Any thread, also the store thread (an attempt that failed again schedules the next).
    void schedule();
    /// Disarms; the next schedule waits the first delay again. Any thread.
    void reset();
    /// True while an attempt is armed. Any thread.
    [[nodiscard]] bool pending() const { return m_queue.armed(m_timer); }

private:
    NotificationQueue& m_queue;
    const int m_timer;  ///< its number in the queue
    const std::chrono::milliseconds m_first;
    const std::chrono::milliseconds m_longest;
    mivo::PlainMutex m_mutex;
    std::chrono::milliseconds m_wait GUARDED_BY(m_mutex);  ///< the next wait
};

} // namespace mivo::internal
