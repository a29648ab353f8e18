// The threaded dispatcher: its worker loop, the drain on shutdown and the idle wait.
//
// The worker owns a share of State, so it never touches the ThreadedDispatcher object itself;
// this is what lets the dispatcher be destroyed from one of its own tasks.
//
//   Running ──shutdown()──► Draining ──queue found empty by the worker──► Stopped
//   (enqueue accepted in Running and Draining; dropped with a warning in Stopped)
#include "ServicesFramework/ThreadedDispatcher.h"

#include "FrameworkInternal.h"
#include "support/PlainMutex.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

#include <pthread.h>

namespace {
using LogScope = mivo::logging::LogScope<"Processing::ThreadedDispatcher">;
} // namespace

namespace Processing {

namespace {

using MivoUnified::internal::kFrameworkLog;

enum class Phase { Running, Draining, Stopped };

} // namespace

struct ThreadedDispatcher::State {
    State(std::string threadName, std::chrono::microseconds spinFor) : name(std::move(threadName)), spin(spinFor) {}

    const std::string name;
    const std::chrono::microseconds spin;  ///< the hand-over spin
    mivo::PlainMutex lock;
    std::condition_variable wake;  ///< worker: a task is queued or the phase changed
    std::condition_variable idle;  ///< waiters: nothing queued or running, or stopped
    std::deque<std::shared_ptr<mivo::Task>> queue GUARDED_BY(lock);
    /// queue.size(), written under `lock` with every change of the queue; read without it by the
    /// spinning worker.
    std::atomic<std::size_t> queued{0};
    bool sleeping GUARDED_BY(lock) = false;  ///< the worker waits on `wake`; an enqueue must notify
    Phase phase GUARDED_BY(lock) = Phase::Running;
    bool busy GUARDED_BY(lock) = false;  ///< a task is running
    std::size_t executed GUARDED_BY(lock) = 0;

    mivo::PlainMutex joinLock;
    std::thread worker GUARDED_BY(joinLock);  ///< after the constructor
};

namespace {

/// The State whose worker is the current thread, or null on any other thread.
thread_local const ThreadedDispatcher::State* t_currentDispatcher = nullptr;

/// A hint to the processor that this is a busy wait (it saves power and the other hyperthread's
/// time); a yield where there is no such instruction.
void relaxWhileSpinning() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#else
    std::this_thread::yield();
#endif
}

/// The worker's hand-over spin and how long it lasts; worker thread only. The spin is as long as
/// the dispatcher's setting while the next task tends to come within it. When it keeps coming
/// later (work at longer intervals), the spin is halved after every kMissesBeforeShorter such
/// tasks in a row, down to a 32nd, so that such work does not cost a spin per task; one task
/// that comes within the full length makes the spin full again.
class HandOverSpin {
public:
    explicit HandOverSpin(std::chrono::microseconds longest)
        : m_longest(longest), m_shortest(std::max(longest / 32, std::chrono::microseconds(1))), m_next(longest) {}

    /// The queue ran empty: looks at it until a task is there or the spin is over. Without the lock.
    void spin(const ThreadedDispatcher::State& state) {
        m_idleSince = std::chrono::steady_clock::now();
        m_idle = true;
        if (m_longest.count() <= 0) {
            return;
        }
        const auto until = m_idleSince + m_next;
        // After the first few microseconds the worker lets other threads that wait for this
        // processor run between its looks: on a busy machine a spin must not delay the very thread
        // (a disk sync's completion, say) whose work it waits for.
        const auto yieldFrom = m_idleSince + kYieldAfter;
        while (state.queued.load(std::memory_order_acquire) == 0) {
            for (int i = 0; i < 4; ++i) {
                relaxWhileSpinning();
            }
            const auto now = std::chrono::steady_clock::now();
            if (now >= until) {
                return;
            }
            if (now >= yieldFrom) {
                std::this_thread::yield();
            }
        }
    }

    /// A task is taken: notes how long after the queue ran empty it came.
    void taken() {
        if (!m_idle || m_longest.count() <= 0) {
            return;
        }
        m_idle = false;
        if (std::chrono::steady_clock::now() - m_idleSince <= m_longest) {
            m_next = m_longest;
            m_missesInARow = 0;
        } else if (++m_missesInARow >= kMissesBeforeShorter) {
            m_next = std::max(m_next / 2, m_shortest);
            m_missesInARow = 0;
        }
    }

private:
    static constexpr int kMissesBeforeShorter = 8;
    static constexpr std::chrono::microseconds kYieldAfter{50};

    const std::chrono::microseconds m_longest;
    const std::chrono::microseconds m_shortest;
    std::chrono::microseconds m_next;
    std::chrono::steady_clock::time_point m_idleSince;
    bool m_idle = false;  ///< the queue ran empty and no task was taken since
    int m_missesInARow = 0;
};

void workerLoop(const std::shared_ptr<ThreadedDispatcher::State>& state) {
    t_currentDispatcher = state.get();
    // The system keeps at most 15 characters of a thread's name.
    pthread_setname_np(pthread_self(), state->name.substr(0, 15).c_str());

    HandOverSpin handOver(state->spin);
    mivo::PlainLock guard(state->lock);
    for (;;) {
        state->sleeping = true;
        state->wake.wait(guard.native(), [&]() REQUIRES(state->lock) {
            return !state->queue.empty() || state->phase != Phase::Running;
        });
        state->sleeping = false;
        if (state->queue.empty()) {
            // Draining and nothing left: whatever is enqueued from now on is refused, so no task
            // can be accepted and then never run.
            state->phase = Phase::Stopped;
            state->idle.notify_all();
            return;
        }
        std::shared_ptr<mivo::Task> task = std::move(state->queue.front());
        state->queue.pop_front();
        state->queued.store(state->queue.size(), std::memory_order_relaxed);
        state->busy = true;
        guard.unlock();
        handOver.taken();

        MivoUnified::internal::runTask(task, LogScope::function<"run">, state->name);
        // Released outside the lock: the task's destructor may enqueue, or even destroy the
        // dispatcher that ran it.
        task.reset();

        guard.lock();
        state->busy = false;
        ++state->executed;
        if (state->queue.empty()) {
            state->idle.notify_all();
            if (state->phase == Phase::Running) {
                guard.unlock();
                handOver.spin(*state);
                guard.lock();
            }
        }
    }
}

} // namespace

ThreadedDispatcher::ThreadedDispatcher(std::string threadName, std::chrono::microseconds spin)
    : m_threadName(std::move(threadName)), m_state(std::make_shared<State>(m_threadName, spin)) {
    mivo::PlainLock guard(m_state->joinLock);
    m_state->worker = std::thread(workerLoop, m_state);
}

ThreadedDispatcher::~ThreadedDispatcher() {
    shutdown();
    if (!isDispatcherThread()) {
        return;
    }
    // Destroyed by one of its own tasks: the worker cannot join itself. It goes on draining
    // through its own share of State and ends on its own.
    mivo::PlainLock guard(m_state->joinLock);
    if (m_state->worker.joinable()) {
        m_state->worker.detach();
    }
}

void ThreadedDispatcher::enqueue(std::shared_ptr<mivo::Task> task) {
    if (!task) {
        MIVO_LOG(kFrameworkLog, MIVO_LOG_WARNING, LogScope::function<"enqueue">,
                 "Empty task dropped by " + m_threadName);
        return;
    }
    {
        mivo::PlainLock guard(m_state->lock);
        if (m_state->phase != Phase::Stopped) {
            m_state->queue.push_back(std::move(task));
            m_state->queued.store(m_state->queue.size(), std::memory_order_release);
            if (m_state->sleeping) {
                m_state->wake.notify_one();
            }
            return;
        }
    }
    MIVO_LOG(kFrameworkLog, MIVO_LOG_WARNING, LogScope::function<"enqueue">,
             "Task \"" + MivoUnified::internal::taskName(*task) + "\" dropped: " + m_threadName + " is shut down");
}

void ThreadedDispatcher::enqueue(std::shared_ptr<mivo::Task> task, bool /*flag*/) {
    enqueue(std::move(task));
}

std::vector<std::shared_ptr<mivo::Task>> ThreadedDispatcher::takeQueuedWhile(const Accept& accept, std::size_t limit) {
    std::vector<std::shared_ptr<mivo::Task>> taken;
    if (!accept || !isDispatcherThread()) {
        return taken;
    }
    mivo::PlainLock guard(m_state->lock);
    while (taken.size() < limit && !m_state->queue.empty() && accept(*m_state->queue.front())) {
        taken.push_back(std::move(m_state->queue.front()));
        m_state->queue.pop_front();
    }
    m_state->queued.store(m_state->queue.size(), std::memory_order_relaxed);
    m_state->executed += taken.size();
    return taken;
}

void ThreadedDispatcher::shutdown() {
    {
        mivo::PlainLock guard(m_state->lock);
        if (m_state->phase == Phase::Running) {
            m_state->phase = Phase::Draining;
        }
        m_state->wake.notify_all();
    }
    if (isDispatcherThread()) {
        return;
    }
    mivo::PlainLock guard(m_state->joinLock);
    if (m_state->worker.joinable()) {
        m_state->worker.join();
    }
}

bool ThreadedDispatcher::isDispatcherThread() const {
    return t_currentDispatcher == m_state.get();
}

CallingThread ThreadedDispatcher::callingThread() const {
    return isDispatcherThread() ? CallingThread::Worker : CallingThread::Other;
}

void ThreadedDispatcher::waitUntilIdle() {
    if (isDispatcherThread()) {
        return;
    }
    mivo::PlainLock guard(m_state->lock);
    m_state->idle.wait(guard.native(), [&]() REQUIRES(m_state->lock) {
        return (m_state->queue.empty() && !m_state->busy) || m_state->phase == Phase::Stopped;
    });
}

std::size_t ThreadedDispatcher::executedCount() const {
    mivo::PlainLock guard(m_state->lock);
    return m_state->executed;
}

std::size_t ThreadedDispatcher::pendingCount() const {
    mivo::PlainLock guard(m_state->lock);
    return m_state->queue.size();
}

} // namespace Processing
