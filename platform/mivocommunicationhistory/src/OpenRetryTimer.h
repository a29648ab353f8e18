#pragma once
// The store's own retry of an open that failed (busy, full disk, a file not writable now), so that
// a store comes back without waiting for the next call. One thread per timer, started at the first
// schedule. The wait doubles from one retry to the next up to a ceiling and starts afresh after
// reset(): a file that stays unusable costs one attempt per ceiling, never a spin.
//
//   any thread (under the store's lock)         timer thread (no lock of the store held while waiting)
//   schedule() ── arms the next deadline ──►  wait until the deadline ── attempt()  (takes the store's lock)
//   reset() ── disarms, the wait starts small again
#include <chrono>

#include "support/PlainMutex.h"
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace mivo::internal {

class OpenRetryTimer {
public:
    using Attempt = std::function<void()>;

    OpenRetryTimer(Attempt attempt, std::chrono::milliseconds first, std::chrono::milliseconds longest);
    /// Calls shutdown().
    ~OpenRetryTimer();
    OpenRetryTimer(const OpenRetryTimer&) = delete;
    OpenRetryTimer& operator=(const OpenRetryTimer&) = delete;

    /// Arms one attempt after the current wait, which then doubles; nothing when one is armed
    /// already. Any thread, also the timer's own (an attempt that failed again schedules the next).
    void schedule();
    /// Disarms; the next schedule waits the first delay again. Any thread.
    void reset();
    /// Ends the thread after an attempt under way; later schedules do nothing. Not on the timer's
    /// own thread. Idempotent.
    void shutdown();

private:
    void run();

    const Attempt m_attempt;
    const std::chrono::milliseconds m_first;
    const std::chrono::milliseconds m_longest;
    mivo::PlainMutex m_mutex;
    std::condition_variable m_wake;
    bool m_armed GUARDED_BY(m_mutex) = false;
    bool m_stopping GUARDED_BY(m_mutex) = false;
    std::chrono::milliseconds m_wait GUARDED_BY(m_mutex);  ///< the next wait
    std::chrono::steady_clock::time_point m_deadline GUARDED_BY(m_mutex);  ///< while armed
    std::thread m_thread;                                  ///< started by the first schedule, under m_mutex
};

} // namespace mivo::internal
