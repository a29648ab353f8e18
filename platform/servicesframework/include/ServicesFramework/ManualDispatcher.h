#pragma once
// A dispatcher for tests: enqueue only queues, and the test runs the queued tasks on its own
// thread when it chooses, so tests step the system without sleeps. Usable as the background and
// as the services dispatcher. Tasks run in enqueue order; a task that throws is logged (logger
// "ServicesFramework") and skipped, like on the threaded dispatcher. Any thread may enqueue or
// read the queue; running is meant for one thread at a time. shutdown() drains as the threaded
// dispatcher's does, on the calling thread, and from then on enqueue drops tasks with a warning.
#include "MivoExport.h"
#include "ServicesFramework/TaskDispatcher.h"
#include "support/PlainMutex.h"

#include <atomic>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Processing {

class MIVO_EXPORT ManualDispatcher : public TaskDispatcher, public MivoUnified::ServicesDispatcher {
public:
    /// The name appears in log lines.
    explicit ManualDispatcher(std::string name = "ManualDispatcher");
    ~ManualDispatcher() override;
    ManualDispatcher(const ManualDispatcher&) = delete;
    ManualDispatcher& operator=(const ManualDispatcher&) = delete;

    /// Any thread. Queues the task; an empty task, or any task after shutdown, is dropped with a log line.
    void enqueue(std::shared_ptr<mivo::Task> task) override;
    /// Any thread. The flag is ignored.
    void enqueue(std::shared_ptr<mivo::Task> task, bool flag) override;
    /// From a task this dispatcher is running (as the threaded one); elsewhere it takes nothing.
    std::vector<std::shared_ptr<mivo::Task>> takeQueuedWhile(const Accept& accept, std::size_t limit) override;

    /// Runs the first queued task, if there is one; gives whether one ran.
    bool runNext();
    /// Runs the tasks queued at the time of the call, not those they enqueue; gives how many ran.
    std::size_t runPending();
    /// Runs until the queue is empty, tasks enqueued meanwhile included; gives how many ran. Stops
    /// with an error line after kSafetyBound tasks, so a task that re-queues itself cannot hang a test.
    std::size_t runUntilIdle();

    /// Runs until idle (tasks enqueued meanwhile included), then refuses every later task. The
    /// thread that runs the dispatcher; idempotent. Gives how many ran.
    std::size_t shutdown();

    [[nodiscard]] std::size_t pendingCount() const;
    /// The names of the queued tasks, in queue order.
    [[nodiscard]] std::vector<std::string> pendingTaskNames() const;

    static constexpr std::size_t kSafetyBound = 1000000;

private:
    /// Takes the first queued task, or empty.
    std::shared_ptr<mivo::Task> takeNext();
    /// Runs one task, counting it as running meanwhile.
    void runOne(const std::shared_ptr<mivo::Task>& task, const char* function);

    std::string m_name;
    mutable mivo::PlainMutex m_lock;
    std::deque<std::shared_ptr<mivo::Task>> m_queue GUARDED_BY(m_lock);
    bool m_shutDown GUARDED_BY(m_lock) = false;
    /// Tasks of this dispatcher running now (nested runs count too); changed by the running thread.
    std::atomic<std::size_t> m_running{0};
};

} // namespace Processing
