// A delayed task on the store thread whose delay doubles up to a ceiling.
#include "BackoffTask.h"

#include <algorithm>

namespace mivo::internal {

BackoffTask::BackoffTask(NotificationQueue& queue, Task task, std::chrono::milliseconds first,
                         std::chrono::milliseconds longest)
    : m_queue(queue),
      m_timer(queue.addTimer(std::move(task))),
      m_first(first),
      m_longest(std::max(first, longest)),
      m_wait(first) {}

void BackoffTask::schedule() {
    mivo::PlainLock lock(m_mutex);
    if (m_queue.arm(m_timer, m_wait)) {
        // A first wait of zero (a task due at once) waits 1 ms the next time, then doubles.
        m_wait = std::min(std::max(m_wait * 2, std::chrono::milliseconds(1)), m_longest);
    }
}

void BackoffTask::reset() {
    mivo::PlainLock lock(m_mutex);
    m_queue.disarm(m_timer);
    m_wait = m_first;
}

} // namespace mivo::internal
