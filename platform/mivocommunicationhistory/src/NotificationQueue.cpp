// The store's notification thread: one delivery at a time, in push order, without locks held.
#include "NotificationQueue.h"

#include "StoreLogSource.h"
#include "support/PlainMutex.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <mutex>
#include <vector>

namespace mivo::internal {

namespace {

/// One delivery, the listeners registered when it was pushed and the commit it reports.
struct Pending {
    NotificationQueue::Delivery delivery;
    // Shared by the deliveries of one batch. Its entries must be locked before use, so a queued
    // delivery does not keep a listener alive.
    std::shared_ptr<const NotificationQueue::ListenerSet> audience;
    std::uint64_t commit = 0;
};

} // namespace

// An exception that left the notification thread's function would end the process through
// std::terminate. Catching it per call also lets the remaining listeners have the delivery.
void deliverTo(const NotificationQueue::Delivery& delivery, HistoryEventListener& listener, const char* function) {
    try {
        delivery(listener);
    } catch (const std::exception& error) {
        MIVO_LOG(kStoreLog, MIVO_LOG_ERROR, function, "A history listener failed: " << error.what());
    } catch (...) {
        MIVO_LOG(kStoreLog, MIVO_LOG_ERROR, function, "A history listener failed with an unknown error");
    }
}

/// One delayed task of the store.
struct Timer {
    NotificationQueue::Task task;
    bool armed = false;
    NotificationQueue::TimePoint deadline;  ///< while armed
};

struct NotificationQueue::State {
    State(Snapshot listenersOf, Clock timeOf)
        : snapshot(std::move(listenersOf)), clock(std::move(timeOf)), wakeDescriptor(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
    ~State() {
        if (wakeDescriptor >= 0) {
            ::close(wakeDescriptor);
        }
    }
    State(const State&) = delete;
    State& operator=(const State&) = delete;

    /// Wakes the thread, in the wait on the condition or in the poll of the watched descriptor.
    void wakeUp() {
        wake.notify_one();
        if (wakeDescriptor >= 0) {
            const std::uint64_t one = 1;
            (void)!::write(wakeDescriptor, &one, sizeof one);
        }
    }
    /// How long the thread may poll before a timer is due: -1 for none armed, a short look on a
    /// test's clock.
    [[nodiscard]] int pollTimeout() const REQUIRES(mutex) {
        const int next = soonest();
        if (next < 0) {
            return -1;
        }
        if (clock) {
            return 10;
        }
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(
            timers[static_cast<std::size_t>(next)].deadline - now());
        return static_cast<int>(std::clamp<long long>(left.count(), 0, INT_MAX));
    }

    [[nodiscard]] TimePoint now() const { return clock ? clock() : std::chrono::steady_clock::now(); }
    /// The armed timer that is due soonest, or -1.
    [[nodiscard]] int soonest() const REQUIRES(mutex) {
        int found = -1;
        for (std::size_t i = 0; i < timers.size(); ++i) {
            if (timers[i].armed && (found < 0 || timers[i].deadline < timers[static_cast<std::size_t>(found)].deadline)) {
                found = static_cast<int>(i);
            }
        }
        return found;
    }
    /// The timer due now, or -1.
    [[nodiscard]] int due() const REQUIRES(mutex) {
        const int next = soonest();
        return next >= 0 && timers[static_cast<std::size_t>(next)].deadline <= now() ? next : -1;
    }

    const Snapshot snapshot;
    const Clock clock;
    mivo::PlainMutex mutex;
    std::condition_variable wake;       ///< pending grew or stopping was set
    std::condition_variable delivered;  ///< deliveredCount grew or the thread ended
    std::deque<Pending> pending GUARDED_BY(mutex);
    std::uint64_t pushedCount GUARDED_BY(mutex) = 0;
    std::uint64_t deliveredCount GUARDED_BY(mutex) = 0;
    bool stopping GUARDED_BY(mutex) = false;
    bool ownerGone GUARDED_BY(mutex) = false;  ///< set only on the notification thread
    bool finished GUARDED_BY(mutex) = false;
    bool runningTask GUARDED_BY(mutex) = false;  ///< a timer's task runs now
    std::uint64_t pushedByTasks GUARDED_BY(mutex) = 0;  ///< pushedCount when the last task ended
    std::vector<Timer> timers GUARDED_BY(mutex);
    DeliveringCommit delivering;        ///< its own atomics
    const int wakeDescriptor;           ///< an eventfd that wakes the poll (-1: none could be made)
    int watched GUARDED_BY(mutex) = -1;  ///< the descriptor the thread's wait also polls (-1: none)
    Task onWatchedReadable GUARDED_BY(mutex);
};

NotificationQueue::NotificationQueue(Snapshot snapshot, Clock clock)
    : m_state(std::make_shared<State>(std::move(snapshot), std::move(clock))),
      m_thread([state = m_state] { run(state); }) {}

int NotificationQueue::addTimer(Task task) {
    mivo::PlainLock lock(m_state->mutex);
    m_state->timers.push_back({std::move(task), false, {}});
    return static_cast<int>(m_state->timers.size()) - 1;
}

bool NotificationQueue::arm(int timer, std::chrono::milliseconds after) {
    {
        mivo::PlainLock lock(m_state->mutex);
        auto& slot = m_state->timers.at(static_cast<std::size_t>(timer));
        if (m_state->stopping || slot.armed) {
            return false;
        }
        slot.armed = true;
        slot.deadline = m_state->now() + after;
    }
    m_state->wakeUp();
    return true;
}

void NotificationQueue::disarm(int timer) {
    mivo::PlainLock lock(m_state->mutex);
    m_state->timers.at(static_cast<std::size_t>(timer)).armed = false;
}

bool NotificationQueue::armed(int timer) const {
    mivo::PlainLock lock(m_state->mutex);
    return m_state->timers.at(static_cast<std::size_t>(timer)).armed;
}

NotificationQueue::TimePoint NotificationQueue::now() const { return m_state->now(); }

NotificationQueue::~NotificationQueue() { shutdown(); }

void NotificationQueue::shutdown() {
    if (!m_thread.joinable()) {
        return;
    }
    if (onNotificationThread()) {
        {
            mivo::PlainLock lock(m_state->mutex);
            m_state->ownerGone = true;
            m_state->stopping = true;
        }
        m_thread.detach();
        return;
    }
    {
        mivo::PlainLock lock(m_state->mutex);
        m_state->stopping = true;
    }
    m_state->wakeUp();
    m_thread.join();
}

void NotificationQueue::push(std::vector<Delivery> batch, std::shared_ptr<const ListenerSet> audience,
                             std::uint64_t commit) {
    if (batch.empty() || !audience || audience->empty()) {
        return;
    }
    {
        mivo::PlainLock lock(m_state->mutex);
        if (m_state->stopping) {
            return;
        }
        for (auto& delivery : batch) {
            m_state->pending.push_back({std::move(delivery), audience, commit});
        }
        m_state->pushedCount += batch.size();
    }
    m_state->wakeUp();
}

bool NotificationQueue::watchDescriptor(int descriptor, Task onReadable) {
    if (m_state->wakeDescriptor < 0) {
        return false;
    }
    {
        mivo::PlainLock lock(m_state->mutex);
        m_state->watched = descriptor;
        m_state->onWatchedReadable = std::move(onReadable);
    }
    m_state->wakeUp();
    return true;
}

void NotificationQueue::flush() {
    if (onNotificationThread()) {
        return;
    }
    mivo::PlainLock lock(m_state->mutex);
    std::uint64_t target = m_state->pushedCount;
    // On a test's clock the thread looks at its timers only when woken.
    m_state->wakeUp();
    m_state->delivered.wait(lock.native(), [&]() REQUIRES(m_state->mutex) {
        // What the due tasks pushed is delivered too.
        target = std::max(target, m_state->pushedByTasks);
        return m_state->finished ||
               (m_state->deliveredCount >= target && !m_state->runningTask && (m_state->stopping || m_state->due() < 0));
    });
}

std::uint64_t NotificationQueue::commitBeingDelivered() const { return m_state->delivering.ofThisThread(); }

bool NotificationQueue::onNotificationThread() const { return std::this_thread::get_id() == m_thread.get_id(); }

void NotificationQueue::runTask(const Task& task) {
    try {
        task();
    } catch (const std::exception& error) {
        MIVO_LOG(kStoreLog, MIVO_LOG_ERROR, logging::LogScope<"mivo::internal::NotificationQueue">::function<"run">,
                 "A delayed task of the history store failed: " << error.what());
    } catch (...) {
        MIVO_LOG(kStoreLog, MIVO_LOG_ERROR, logging::LogScope<"mivo::internal::NotificationQueue">::function<"run">,
                 "A delayed task of the history store failed with an unknown error");
    }
}

void NotificationQueue::run(const std::shared_ptr<State>& state) {
    mivo::PlainLock lock(state->mutex);
    for (;;) {
        const auto ready = [&]() REQUIRES(state->mutex) {
            return state->stopping || !state->pending.empty() || state->due() >= 0;
        };
        while (!ready()) {
            if (state->watched >= 0) {
                // The thread's wait is a poll of the watched descriptor and of the wake-up eventfd
                // (written by every push, arm, flush and shutdown), up to the soonest timer.
                std::array<pollfd, 2> descriptors{pollfd{state->wakeDescriptor, POLLIN, 0},
                                                  pollfd{state->watched, POLLIN, 0}};
                const int timeout = state->pollTimeout();
                lock.unlock();
                const int result = ::poll(descriptors.data(), descriptors.size(), timeout);
                std::uint64_t count = 0;
                if (result > 0 && (descriptors[0].revents & POLLIN) != 0) {
                    (void)!::read(state->wakeDescriptor, &count, sizeof count);
                }
                lock.lock();
                if (result > 0 && (descriptors[1].revents & (POLLIN | POLLERR | POLLHUP)) != 0 && !state->stopping &&
                    state->onWatchedReadable) {
                    // Its task reads the descriptor (which ends the readiness) on this thread.
                    const Task task = state->onWatchedReadable;
                    state->runningTask = true;
                    lock.unlock();
                    runTask(task);
                    lock.lock();
                    state->runningTask = false;
                    state->delivered.notify_all();
                }
                continue;
            }
            const int next = state->soonest();
            if (next < 0) {
                state->wake.wait(lock.native());
            } else if (state->clock) {
                // A test's clock moves when the test says: it is looked at again now and then,
                // and at once by a flush.
                state->wake.wait_for(lock.native(), std::chrono::milliseconds(10));
            } else {
                state->wake.wait_until(lock.native(), state->timers[static_cast<std::size_t>(next)].deadline);
            }
        }
        if (state->ownerGone || (state->stopping && state->pending.empty())) {
            break;
        }
        if (state->pending.empty()) {
            // A due timer, once every delivery pushed before it was made.
            auto& timer = state->timers[static_cast<std::size_t>(state->due())];
            timer.armed = false;
            const Task task = timer.task;
            state->runningTask = true;
            lock.unlock();
            runTask(task);
            lock.lock();
            state->runningTask = false;
            state->pushedByTasks = state->pushedCount;
            state->delivered.notify_all();
            continue;
        }
        Pending next = std::move(state->pending.front());
        state->pending.pop_front();
        lock.unlock();

        const ListenerSet current = state->snapshot();
        const DeliveringCommit::Scope scope(state->delivering, next.commit);
        for (const auto& entry : *next.audience) {
            {
                // The owner may have been released by the previous listener, on this thread.
                mivo::PlainLock guard(state->mutex);
                if (state->ownerGone) {
                    break;
                }
            }
            const auto listener = entry.lock();
            if (!listener || current.count(entry) == 0) {
                continue;
            }
            deliverTo(next.delivery, *listener,
                      logging::LogScope<"mivo::internal::NotificationQueue">::function<"run">);
        }

        lock.lock();
        ++state->deliveredCount;
        state->delivered.notify_all();
    }
    state->finished = true;
    state->delivered.notify_all();
}

} // namespace mivo::internal
