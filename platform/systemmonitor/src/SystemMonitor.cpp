// The process's system monitor: a queue of reported power events and a thread of its own that
// delivers each one to the observers registered at the time of delivery.
//
//   host thread ── reportPowerEvent ──► [events] ──► monitor thread ── onPowerEvent ──► observers
//
// Observers are held by weak pointer and called outside the lock, from a snapshot; an observer
// whose owner has gone is dropped from the list. The monitor is made on first use and never
// destroyed (the holder below is deliberately left alive), so its thread may use it to the end;
// when the process ends, a static object stops the thread and joins it, dropping events not yet
// delivered.
#include "SystemMonitor/SystemMonitor.h"

#include "mivologger/MivoLogger.h"
#include "support/PlainMutex.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <pthread.h>

namespace MivoSystemMonitor {

namespace {

constinit mivo::logging::LogSource kMonitorLog{"SystemMonitor"};
using LogScope = mivo::logging::LogScope<"MivoSystemMonitor::SystemMonitor">;

bool sameOwner(const std::weak_ptr<PowerEventObserver>& a, const std::weak_ptr<PowerEventObserver>& b) {
    return !a.owner_before(b) && !b.owner_before(a);
}

class PowerEventMonitor;

/// The monitor whose thread is the current thread, or null on any other thread.
thread_local const PowerEventMonitor* t_deliveringMonitor = nullptr;

class PowerEventMonitor final : public SystemMonitor {
public:
    PowerEventMonitor() { m_thread = std::thread([this] { deliver(); }); }

    ~PowerEventMonitor() override { stop(); }

    void addPowerEventObserver(std::weak_ptr<PowerEventObserver> observer) override {
        if (observer.expired()) {
            MIVO_LOG(kMonitorLog, MIVO_LOG_WARNING, LogScope::function<"addPowerEventObserver">,
                     "Expired power event observer ignored");
            return;
        }
        mivo::PlainLock guard(m_lock);
        // One registration per observer, so an observer registered twice still hears each event once.
        for (const auto& entry : m_observers) {
            if (sameOwner(entry, observer)) {
                return;
            }
        }
        m_observers.push_back(std::move(observer));
    }

    void removePowerEventObserver(std::weak_ptr<PowerEventObserver> observer) override {
        mivo::PlainLock guard(m_lock);
        std::erase_if(m_observers, [&](const auto& entry) { return sameOwner(entry, observer) || entry.expired(); });
    }

    void reportPowerEvent(PowerEventType type) override {
        {
            mivo::PlainLock guard(m_lock);
            if (m_stopping) {
                return;
            }
            m_events.push_back(type);
            ++m_reported;
        }
        m_wake.notify_one();
    }

    void flush() override {
        // On the monitor's own thread (an observer asking) the wait could never end.
        if (t_deliveringMonitor == this) {
            return;
        }
        mivo::PlainLock guard(m_lock);
        const std::uint64_t target = m_reported;
        m_delivered.wait(guard.native(),
                         [&]() REQUIRES(m_lock) { return m_deliveredCount >= target || m_stopping; });
    }

    /// Ends the thread; events not yet delivered are dropped. Any thread; idempotent.
    void stop() {
        {
            mivo::PlainLock guard(m_lock);
            m_stopping = true;
            m_events.clear();
        }
        m_wake.notify_all();
        m_delivered.notify_all();
        mivo::PlainLock guard(m_joinLock);
        if (!m_thread.joinable()) {
            return;
        }
        // Stopped from an observer (an exit from inside a callback): the thread cannot join
        // itself; it ends on its own once the callback returns, and the monitor outlives it.
        if (t_deliveringMonitor == this) {
            m_thread.detach();
            return;
        }
        m_thread.join();
    }

private:
    void deliver() {
        t_deliveringMonitor = this;
        pthread_setname_np(pthread_self(), "SystemMonitor");
        mivo::PlainLock guard(m_lock);
        for (;;) {
            m_wake.wait(guard.native(), [&]() REQUIRES(m_lock) { return m_stopping || !m_events.empty(); });
            if (m_stopping) {
                return;
            }
            const PowerEventType type = m_events.front();
            m_events.pop_front();
            std::vector<std::shared_ptr<PowerEventObserver>> live = liveObservers();
            guard.unlock();

            for (const auto& observer : live) {
                notify(*observer, type);
            }
            // Released outside the lock: an observer's destructor may unregister itself.
            live.clear();

            guard.lock();
            ++m_deliveredCount;
            m_delivered.notify_all();
        }
    }

    /// The observers still alive, in registration order; drops the expired ones.
    std::vector<std::shared_ptr<PowerEventObserver>> liveObservers() REQUIRES(m_lock) {
        std::vector<std::shared_ptr<PowerEventObserver>> live;
        std::erase_if(m_observers, [&](const auto& entry) {
            auto observer = entry.lock();
            if (!observer) {
                return true;
            }
            live.push_back(std::move(observer));
            return false;
        });
        return live;
    }

    static void notify(PowerEventObserver& observer, PowerEventType type) {
        std::string failure;
        try {
            observer.onPowerEvent(type);
            return;
        } catch (const std::exception& error) {
            failure = error.what();
        } catch (...) {
            failure = "unknown exception";
        }
        // A throwing observer must not end the monitor's thread (that would end the process).
        MIVO_LOG(kMonitorLog, MIVO_LOG_ERROR, LogScope::function<"deliver">,
                 "Power event observer threw: " + failure);
    }

    mivo::PlainMutex m_lock;
    std::condition_variable m_wake;       ///< monitor thread: an event is queued or stop() was called
    std::condition_variable m_delivered;  ///< flush(): an event was delivered or stop() was called
    std::deque<PowerEventType> m_events GUARDED_BY(m_lock);
    std::vector<std::weak_ptr<PowerEventObserver>> m_observers GUARDED_BY(m_lock);
    std::uint64_t m_reported GUARDED_BY(m_lock) = 0;
    std::uint64_t m_deliveredCount GUARDED_BY(m_lock) = 0;
    bool m_stopping GUARDED_BY(m_lock) = false;

    mivo::PlainMutex m_joinLock;
    std::thread m_thread GUARDED_BY(m_joinLock);  ///< after the constructor
};

struct MonitorHolder {
    mivo::PlainMutex lock;
    std::shared_ptr<PowerEventMonitor> instance GUARDED_BY(lock);
    bool processEnding GUARDED_BY(lock) = false;
};

/// Never destroyed, so getInstance stays callable from other libraries' static destructors.
MonitorHolder& holder() {
    static auto* const theHolder = new MonitorHolder;
    return *theHolder;
}

std::atomic<bool> g_available{true};

/// Stops the monitor's thread when this library's static objects are destroyed (process end or
/// unload), so no thread is left running code that is about to go.
struct ThreadStopperAtExit {
    ~ThreadStopperAtExit() {
        std::shared_ptr<PowerEventMonitor> monitor;
        {
            mivo::PlainLock guard(holder().lock);
            holder().processEnding = true;
            monitor = holder().instance;
        }
        if (monitor) {
            monitor->stop();
        }
    }
};

const ThreadStopperAtExit g_threadStopper;

} // namespace

std::shared_ptr<SystemMonitor> SystemMonitorFactory::getInstance() {
    if (!g_available.load()) {
        return nullptr;
    }
    mivo::PlainLock guard(holder().lock);
    if (holder().processEnding) {
        return nullptr;
    }
    if (!holder().instance) {
        holder().instance = std::make_shared<PowerEventMonitor>();
    }
    return holder().instance;
}

void SystemMonitorFactory::setAvailable(bool available) {
    g_available.store(available);
}

} // namespace MivoSystemMonitor
