// The timed retry of a store's open: one thread that waits for an armed deadline.
#include "OpenRetryTimer.h"

#include <algorithm>

namespace mivo::internal {

// A ceiling below the first delay is raised to it, so the wait never shrinks.
OpenRetryTimer::OpenRetryTimer(Attempt attempt, std::chrono::milliseconds first, std::chrono::milliseconds longest)
    : m_attempt(std::move(attempt)), m_first(first), m_longest(std::max(first, longest)), m_wait(first) {}

OpenRetryTimer::~OpenRetryTimer() { shutdown(); }

void OpenRetryTimer::schedule() {
    mivo::PlainLock lock(m_mutex);
    if (m_stopping || m_armed) {
        return;
    }
    m_armed = true;
    m_deadline = std::chrono::steady_clock::now() + m_wait;
    // Doubled after the deadline is set: a first delay of 1 s and a ceiling of 5 s give waits of
    // 1, 2, 4, 5 and 5 s.
    m_wait = std::min(m_wait * 2, m_longest);
    if (!m_thread.joinable()) {
        m_thread = std::thread([this] { run(); });
    }
    m_wake.notify_all();
}

void OpenRetryTimer::reset() {
    mivo::PlainLock lock(m_mutex);
    m_armed = false;
    m_wait = m_first;
}

void OpenRetryTimer::shutdown() {
    std::thread thread;
    {
        mivo::PlainLock lock(m_mutex);
        m_stopping = true;
        m_armed = false;
        // Taken out under the lock, so a second call finds nothing to join. The join itself runs
        // unlocked, because run() needs the mutex to see m_stopping and leave.
        thread = std::move(m_thread);
    }
    m_wake.notify_all();
    if (thread.joinable()) {
        thread.join();
    }
}

void OpenRetryTimer::run() {
    mivo::PlainLock lock(m_mutex);
    while (!m_stopping) {
        if (!m_armed) {
            m_wake.wait(lock.native());
            continue;
        }
        if (m_wake.wait_until(lock.native(), m_deadline) != std::cv_status::timeout ||
            std::chrono::steady_clock::now() < m_deadline) {
            continue;  // woken early: re-check what changed
        }
        if (!m_armed || m_stopping) {
            continue;
        }
        // Cleared before the attempt, or a schedule() made from inside it would be ignored as
        // already armed. The lock is released because schedule() and reset() take it too.
        m_armed = false;
        lock.unlock();
        m_attempt();
        lock.lock();
    }
}

} // namespace mivo::internal
