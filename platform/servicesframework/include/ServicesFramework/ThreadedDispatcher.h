#pragma once
// A dispatcher with one worker thread of its own, usable as the background dispatcher and as the
// services dispatcher. Tasks run once, one at a time, in enqueue order; a task that throws is
// logged (logger "ServicesFramework") and the next task runs.
//
//   any thread ── enqueue ──► [queue] ──► worker thread: run, log a throw, release the task
//
// Shutdown drains: every task queued before the drain ends runs, including tasks that running
// tasks enqueue meanwhile; only then does the worker stop. Enqueue after that drops the task with
// a warning. Called from another thread, shutdown() then joins the worker. Called from the
// worker itself (from a task), shutdown() only asks for the drain and returns at once: the worker
// drains after the current task and stops; the thread is joined by a later shutdown() or by the
// destructor from another thread. The worker keeps its state alive by shared ownership, so even a
// destructor that runs on the worker thread (a task releasing the last owner) is safe: the thread
// is then detached and finishes the drain on its own.
//
// A task that enqueues itself again forever keeps the drain going; tasks must not do that.
//
// Hand-over: a worker that has just run out of tasks keeps looking at the queue for a short while
// (the spin: its full length while the next task tends to come within it, shorter once tasks keep
// coming later) before it goes to sleep, so that a task queued soon after the last one (the next hop
// of a chain of work, the next call of a caller in a loop) starts at once instead of after a
// wake-up of a sleeping thread. The spin follows a task only: an idle dispatcher sleeps and uses
// no processor time, and the spin costs at most its length of processor time per batch of tasks.
// An enqueue wakes the worker only when it sleeps.
#include "MivoExport.h"
#include "ServicesFramework/TaskDispatcher.h"

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace Processing {

class MIVO_EXPORT ThreadedDispatcher : public TaskDispatcher, public MivoUnified::ServicesDispatcher {
public:
    /// How long a worker that ran out of tasks looks at the queue before it sleeps, by default.
    static constexpr std::chrono::microseconds kDefaultSpin{2000};

    /// Starts the worker thread; the name is given to the thread (cut to what the system keeps)
    /// and appears in log lines. `spin` is the hand-over spin (see above); zero sleeps at once.
    explicit ThreadedDispatcher(std::string threadName, std::chrono::microseconds spin = kDefaultSpin);
    /// Shuts down (see above).
    ~ThreadedDispatcher() override;
    ThreadedDispatcher(const ThreadedDispatcher&) = delete;
    ThreadedDispatcher& operator=(const ThreadedDispatcher&) = delete;

    /// Any thread. Queues the task; an empty task or a task after shutdown is dropped with a log line.
    void enqueue(std::shared_ptr<mivo::Task> task) override;
    /// Any thread. The flag is ignored.
    void enqueue(std::shared_ptr<mivo::Task> task, bool flag) override;
    /// Worker thread only (from a running task); elsewhere it takes nothing.
    std::vector<std::shared_ptr<mivo::Task>> takeQueuedWhile(const Accept& accept, std::size_t limit) override;

    /// Any thread; idempotent. Drains, then joins unless called on the worker (see above).
    void shutdown();

    /// True on the worker thread.
    [[nodiscard]] bool isDispatcherThread() const;
    /// Worker on this dispatcher's worker thread, Other everywhere else. Any thread.
    [[nodiscard]] CallingThread callingThread() const override;

    /// Blocks until nothing is queued or running. On the worker thread it returns at once (waiting
    /// there would never end).
    void waitUntilIdle();

    /// Tasks run so far, those that threw included.
    [[nodiscard]] std::size_t executedCount() const;
    /// Tasks queued and not started yet (the one running is not counted). Any thread.
    [[nodiscard]] std::size_t pendingCount() const;

    [[nodiscard]] const std::string& getThreadName() const { return m_threadName; }

    /// The worker's share: queue, phase and counters (defined in the source).
    struct State;

private:
    std::string m_threadName;
    std::shared_ptr<State> m_state;  ///< shared with the worker; its members carry their own lock
};

} // namespace Processing
