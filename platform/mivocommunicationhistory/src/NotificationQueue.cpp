// The store's notification thread: one delivery at a time, in push order, without locks held.
#include "NotificationQueue.h"

#include "StoreLogSource.h"
#include "support/PlainMutex.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <mutex>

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

struct NotificationQueue::State {
    explicit State(Snapshot listenersOf) : snapshot(std::move(listenersOf)) {}

    const Snapshot snapshot;
    mivo::PlainMutex mutex;
    std::condition_variable wake;       ///< pending grew or stopping was set
    std::condition_variable delivered;  ///< deliveredCount grew or the thread ended
    std::deque<Pending> pending GUARDED_BY(mutex);
    std::uint64_t pushedCount GUARDED_BY(mutex) = 0;
    std::uint64_t deliveredCount GUARDED_BY(mutex) = 0;
    bool stopping GUARDED_BY(mutex) = false;
    bool ownerGone GUARDED_BY(mutex) = false;  ///< set only on the notification thread
    bool finished GUARDED_BY(mutex) = false;
    DeliveringCommit delivering;        ///< its own atomics
};

// The thread captures the shared state and not this object, so it can go on after a detach.
// m_state is declared before m_thread and is therefore set when the lambda copies it.
NotificationQueue::NotificationQueue(Snapshot snapshot)
    : m_state(std::make_shared<State>(std::move(snapshot))), m_thread([state = m_state] { run(state); }) {}

NotificationQueue::~NotificationQueue() { shutdown(); }

void NotificationQueue::shutdown() {
    if (!m_thread.joinable()) {
        return;
    }
    // A thread cannot join itself, so it is detached and finishes on its own share of the state.
    // No wake is needed, as it is running this call and not waiting.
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
    // With stopping alone set, run() still empties the queue before it leaves, so the join waits
    // for the pending deliveries.
    m_state->wake.notify_one();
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
    m_state->wake.notify_one();
}

void NotificationQueue::flush() {
    if (onNotificationThread()) {
        return;
    }
    mivo::PlainLock lock(m_state->mutex);
    // Fixed at the time of the call: with 5 pushed and 3 delivered it waits for 5, and a sixth
    // pushed meanwhile does not prolong the wait.
    const std::uint64_t target = m_state->pushedCount;
    m_state->delivered.wait(lock.native(), [&]() REQUIRES(m_state->mutex) {
        return m_state->deliveredCount >= target || m_state->finished;
    });
}

std::uint64_t NotificationQueue::commitBeingDelivered() const { return m_state->delivering.ofThisThread(); }

bool NotificationQueue::onNotificationThread() const { return std::this_thread::get_id() == m_thread.get_id(); }

void NotificationQueue::run(const std::shared_ptr<State>& state) {
    mivo::PlainLock lock(state->mutex);
    for (;;) {
        state->wake.wait(lock.native(),
                         [&]() REQUIRES(state->mutex) { return state->stopping || !state->pending.empty(); });
        // ownerGone leaves at once and drops what is pending; stopping leaves only when nothing is
        // pending.
        if (state->ownerGone || state->pending.empty()) {
            break;
        }
        Pending next = std::move(state->pending.front());
        state->pending.pop_front();
        // Released while listeners run, so that they can call push() or shutdown(), which take
        // this mutex.
        lock.unlock();

        const ListenerSet current = state->snapshot();
        const DeliveringCommit::Scope scope(state->delivering, next.commit);
        for (const auto& entry : *next.audience) {
            {
                // The owner may have been released by the previous listener, on this thread.
                mivo::PlainLock guard(state->mutex);
                // Leaves only the audience loop; the delivery is still counted below, and the
                // check after the next wait then ends the thread.
                if (state->ownerGone) {
                    break;
                }
            }
            // The strong reference keeps the listener alive for the whole call, even if its other
            // owners let go meanwhile.
            const auto listener = entry.lock();
            if (!listener || current.count(entry) == 0) {
                continue;
            }
            deliverTo(next.delivery, *listener,
                      logging::LogScope<"mivo::internal::NotificationQueue">::function<"run">);
        }

        lock.lock();
        // Counted even when listeners were skipped or threw, or flush() would wait for it without
        // end.
        ++state->deliveredCount;
        state->delivered.notify_all();
    }
    // Releases a flush() whose target can no longer be reached because deliveries were dropped.
    state->finished = true;
    state->delivered.notify_all();
}

} // namespace mivo::internal
