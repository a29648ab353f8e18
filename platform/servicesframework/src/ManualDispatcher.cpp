// The manual dispatcher: a locked queue that the test empties on its own thread.
#include "ServicesFramework/ManualDispatcher.h"

#include "FrameworkInternal.h"
#include "support/PlainMutex.h"

#include <utility>

namespace {
using LogScope = mivo::logging::LogScope<"Processing::ManualDispatcher">;
} // namespace

namespace Processing {

ManualDispatcher::ManualDispatcher(std::string name) : m_name(std::move(name)) {}

ManualDispatcher::~ManualDispatcher() = default;

void ManualDispatcher::enqueue(std::shared_ptr<mivo::Task> task) {
    if (!task) {
        MIVO_LOG(MivoUnified::internal::kFrameworkLog, MIVO_LOG_WARNING,
                 LogScope::function<"enqueue">, "Empty task dropped by " + m_name);
        return;
    }
    {
        mivo::PlainLock guard(m_lock);
        if (!m_shutDown) {
            m_queue.push_back(std::move(task));
            return;
        }
    }
    MIVO_LOG(MivoUnified::internal::kFrameworkLog, MIVO_LOG_WARNING,
             LogScope::function<"enqueue">,
             "Task \"" + MivoUnified::internal::taskName(*task) + "\" dropped: " + m_name + " is shut down");
}

void ManualDispatcher::enqueue(std::shared_ptr<mivo::Task> task, bool /*flag*/) {
    enqueue(std::move(task));
}

std::shared_ptr<mivo::Task> ManualDispatcher::takeNext() {
    mivo::PlainLock guard(m_lock);
    if (m_queue.empty()) {
        return nullptr;
    }
    std::shared_ptr<mivo::Task> task = std::move(m_queue.front());
    m_queue.pop_front();
    return task;
}

void ManualDispatcher::runOne(const std::shared_ptr<mivo::Task>& task, const char* function) {
    ++m_running;
    MivoUnified::internal::runTask(task, function, m_name);
    --m_running;
}

std::vector<std::shared_ptr<mivo::Task>> ManualDispatcher::takeQueuedWhile(const Accept& accept, std::size_t limit) {
    std::vector<std::shared_ptr<mivo::Task>> taken;
    if (!accept || m_running == 0) {
        return taken;
    }
    mivo::PlainLock guard(m_lock);
    while (taken.size() < limit && !m_queue.empty() && accept(*m_queue.front())) {
        taken.push_back(std::move(m_queue.front()));
        m_queue.pop_front();
    }
    return taken;
}

bool ManualDispatcher::runNext() {
    std::shared_ptr<mivo::Task> task = takeNext();
    if (!task) {
        return false;
    }
    runOne(task, LogScope::function<"runNext">);
    return true;
}

std::size_t ManualDispatcher::runPending() {
    // Tasks are taken one at a time (not as a batch) so that a nested run from inside a task
    // still keeps enqueue order.
    const std::size_t due = pendingCount();
    std::size_t ran = 0;
    while (ran < due) {
        std::shared_ptr<mivo::Task> task = takeNext();
        if (!task) {
            break;
        }
        runOne(task, LogScope::function<"runPending">);
        ++ran;
    }
    return ran;
}

std::size_t ManualDispatcher::runUntilIdle() {
    std::size_t ran = 0;
    while (ran < kSafetyBound) {
        std::shared_ptr<mivo::Task> task = takeNext();
        if (!task) {
            return ran;
        }
        runOne(task, LogScope::function<"runUntilIdle">);
        ++ran;
    }
    if (pendingCount() > 0) {
        MIVO_LOG(MivoUnified::internal::kFrameworkLog, MIVO_LOG_ERROR,
                 LogScope::function<"runUntilIdle">,
                 m_name + " still busy after " + std::to_string(kSafetyBound) + " tasks; a task keeps re-queueing");
    }
    return ran;
}

std::size_t ManualDispatcher::shutdown() {
    // What the drain runs may enqueue more; only a drain that finds the queue empty under the lock
    // closes it, so no task is accepted and then never run.
    std::size_t ran = 0;
    for (;;) {
        ran += runUntilIdle();
        mivo::PlainLock guard(m_lock);
        if (m_queue.empty()) {
            m_shutDown = true;
            return ran;
        }
    }
}

std::size_t ManualDispatcher::pendingCount() const {
    mivo::PlainLock guard(m_lock);
    return m_queue.size();
}

std::vector<std::string> ManualDispatcher::pendingTaskNames() const {
    std::deque<std::shared_ptr<mivo::Task>> queued;
    {
        mivo::PlainLock guard(m_lock);
        queued = m_queue;
    }
    // Names are asked for outside the lock: getName is the task's own code.
    std::vector<std::string> names;
    names.reserve(queued.size());
    for (const auto& task : queued) {
        names.push_back(MivoUnified::internal::taskName(*task));
    }
    return names;
}

} // namespace Processing
