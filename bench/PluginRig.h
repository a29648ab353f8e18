#pragma once
// The one plug-in of the benchmark process, hosted as a client hosts it: the embedding host with
// its two worker threads behind the rig's routes, client services that keep no call log, the real
// store in a temporary history root, the plug-in (linked) injected once and its feature set
// started through the registered FeatureSetAdapter. The adapter is a process-wide singleton, so every plug-in figure
// shares this rig and first brings it to the state it needs (so many stored and published calls,
// a cap, started or stopped); the figures may therefore run in any order.
//
//   bench thread ── public operations ──► BackgroundRoute ──► worker "background" ── store
//                                            └─ sink mode: kept unrun (caller-half figures)
//   store thread ── listener relays ──► TimedServices ──► worker "services" ── call-list probe
//                                            └─ adds up the worker's busy time while asked to
//
// Both routes can add up how long their worker runs the tasks queued while timing is on.
//
// Threads: the rig is used from the benchmark's thread. The routes' enqueue runs on any thread;
// the probe is written by its callback on the services worker and read anywhere.
#include "QuietClientServices.h"
#include "RawHistoryFile.h"
#include "Samples.h"

#include "EmbeddedHost/EmbeddedHost.h"
#include "featuresets/adapters/CommunicationServiceAdapter/CommunicationHistoryAdapter.h"
#include "objectmodel/PropertyNotifier.h"
#include "services/impl/CommunicationHistoryServiceImpl.h"
#include "ServicesFramework/InProcessConfigFeatureSet.h"
#include "ServicesFramework/UnifiedFactory.h"
#include "support/PlainMutex.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace bench {

/// Adds up how long the tasks it wraps run, while timing is on; any thread.
class BusyTime {
public:
    BusyTime()
        : m_busy(std::make_shared<std::atomic<std::int64_t>>(0)),
          m_longest(std::make_shared<std::atomic<std::int64_t>>(0)) {}
    /// Bench thread. Tasks wrapped while timing is on add their run time.
    void setTiming(bool timing) { m_timing.store(timing); }
    /// The run time added up so far. Read once the worker is idle.
    [[nodiscard]] std::int64_t busyNanoseconds() const { return m_busy->load(); }
    /// The longest run of one task timed since the last resetLongest. Read once the worker is idle.
    [[nodiscard]] std::int64_t longestNanoseconds() const { return m_longest->load(); }
    /// Bench thread, while the worker is idle.
    void resetLongest() { m_longest->store(0); }
    /// The task, wrapped to add its run time when timing is on.
    std::shared_ptr<mivo::Task> wrap(std::shared_ptr<mivo::Task> task) const;

private:
    class TimedTask;
    std::atomic<bool> m_timing{false};
    std::shared_ptr<std::atomic<std::int64_t>> m_busy;  ///< shared with the wrapped tasks
    std::shared_ptr<std::atomic<std::int64_t>> m_longest;  ///< shared with the wrapped tasks
};

/// The factory's background dispatcher: the worker thread, or (sink mode) a store of the tasks
/// that keeps them unrun, so that a caller-half figure measures the caller's thread alone and no
/// store work follows. Kept tasks are released by dropKept, off the clock.
class BackgroundRoute : public Processing::TaskDispatcher, public BusyTime {
public:
    explicit BackgroundRoute(std::shared_ptr<Processing::TaskDispatcher> worker);

    /// Any thread.
    void enqueue(std::shared_ptr<mivo::Task> task) override;
    /// The worker's: a task running there takes the tasks queued behind it (timed tasks are never taken).
    std::vector<std::shared_ptr<mivo::Task>> takeQueuedWhile(const Accept& accept, std::size_t limit) override;

    /// Bench thread, while nothing is queued. Room for `expected` kept tasks is made beforehand.
    void setSink(bool sink, std::size_t expected = 0);
    /// Releases the kept tasks unrun. Bench thread.
    void dropKept();

private:
    std::shared_ptr<Processing::TaskDispatcher> m_worker;
    std::atomic<bool> m_sink{false};
    mivo::PlainMutex m_lock;
    std::vector<std::shared_ptr<mivo::Task>> m_kept GUARDED_BY(m_lock);
};

/// The factory's services dispatcher: the worker thread, adding up how long it runs tasks while
/// timing is on (the user-interface thread's time of a change).
class TimedServices : public MivoUnified::ServicesDispatcher, public BusyTime {
public:
    explicit TimedServices(std::shared_ptr<MivoUnified::ServicesDispatcher> worker);

    /// Any thread.
    void enqueue(std::shared_ptr<mivo::Task> task, bool flag) override;

private:
    std::shared_ptr<MivoUnified::ServicesDispatcher> m_worker;
};

/// What the service's call-list notifier has told its connection. Written on the services
/// worker (counts last, with release), read on the bench thread (acquire).
struct CallListProbe {
    std::atomic<std::uint64_t> fires{0};
    std::atomic<std::uint64_t> added{0};    ///< items announced as added, over all fires
    std::atomic<std::uint64_t> removed{0};  ///< items announced as removed, over all fires
    std::atomic<std::int32_t> lastAddedId{0};  ///< event id of the last item announced as added
    std::atomic<std::uint64_t> chatFires{0};   ///< fires of the chat-list notifier
};

class PluginRig {
public:
    static constexpr unsigned int kFeatureSetType = 1400;
    /// The cap the adapter gives the store at every start.
    static constexpr int kStartCap = 250;

    /// The rig, made on first use: injected, started, a few calls recorded to copy rows from.
    /// Throws when the plug-in cannot be hosted.
    static PluginRig& instance();

    PluginRig(const PluginRig&) = delete;
    PluginRig& operator=(const PluginRig&) = delete;

    [[nodiscard]] MivoUnified::CommunicationHistoryAdapter& adapter() { return *m_adapter; }
    [[nodiscard]] const std::shared_ptr<MivoUnified::UnifiedFactory>& factory() const { return m_host->factory(); }
    /// The published service; its lists are read and changed on the services worker only.
    [[nodiscard]] const std::shared_ptr<MivoUnified::CommunicationHistoryServiceImpl>& service() const {
        return m_service;
    }
    [[nodiscard]] BackgroundRoute& background() { return *m_background; }
    [[nodiscard]] TimedServices& services() { return *m_services; }
    [[nodiscard]] const CallListProbe& probe() const { return *m_probe; }
    /// Three contacts of the address book: the remote parties of every recorded call.
    [[nodiscard]] const MivoUnified::ContactList& threeContacts() const { return m_threeContacts; }
    /// The contact service the plug-in finds in the factory from now on; empty puts the rig's own
    /// back. The plug-in looks the service up at every use, so the change holds from the next call.
    /// Bench thread, while nothing is queued.
    void useContactService(std::shared_ptr<MivoUnified::ContactService> contacts);

    /// StartFeatureSet(1400) on a stopped feature set; gives the time until both lists (calls,
    /// then chats) were announced, then waits for the rest of the start. The store is capped at
    /// kStartCap.
    Clock::duration start();
    /// The cap the next starts give the store (kStartCap unless changed); the rig is stopped for
    /// the change and started again.
    void setStartCap(int cap);
    /// StopFeatureSet(1400), then waits until the store is closed.
    void stop();
    [[nodiscard]] bool started() const { return m_started; }
    /// Returns once every queued task has run and the store has delivered every change.
    void settle();

    /// Spin until the probe has counted so many fires, or items added, in all. Throw after a minute.
    void waitForFires(std::uint64_t fires) const;
    void waitForAdded(std::uint64_t added) const;

    /// AddCallHistoryEvent with the three contacts, dated after every stored event. Caller's thread.
    void recordCall();
    /// Records one call and waits until the call list announced it; gives its event id.
    std::int32_t recordAndWait();

    /// Started, `count` call events stored under a cap of `cap` (at least count) and all of them
    /// published, whatever the state before.
    void prepareCalls(std::size_t count, int cap);
    /// RequestEvents, then waits until the whole call list was announced and the rest has run.
    void republish();
    [[nodiscard]] std::size_t publishedCalls();
    [[nodiscard]] long long storedCalls() const;

    /// Runs `work` on the services worker (untimed) and returns when it has run.
    void onServices(const std::function<void()>& work);

    /// The history file of the signed-in user.
    [[nodiscard]] const std::string& historyFile() const { return m_historyFile; }
    /// A new file name beside the history file, for the ceilings.
    [[nodiscard]] std::string freshFile(const std::string& stem);
    /// Call rows as the plug-in recorded them, to copy.
    [[nodiscard]] const EventRows& recordedRows() const { return *m_rows; }
    /// Dates for `count` new events, later than every date given before.
    long long nextDates(std::size_t count);

    /// The adapter's store (kept after a stop, replaced by the next start).
    [[nodiscard]] std::shared_ptr<mivo::HistoryManager> store() const;

private:
    PluginRig();
    ~PluginRig();

    std::string m_directory;  ///< the history root, removed with the rig
    std::string m_historyFile;
    std::shared_ptr<QuietContactService> m_contacts;
    std::shared_ptr<QuietTelephonyService> m_telephony;
    std::shared_ptr<QuietSystemService> m_system;
    std::shared_ptr<MivoUnified::InProcessConfigFeatureSet> m_config;
    MivoUnified::ContactList m_threeContacts;
    std::shared_ptr<BackgroundRoute> m_background;  ///< made by the host, in front of its worker
    std::shared_ptr<TimedServices> m_services;      ///< made by the host, in front of its worker
    std::unique_ptr<MivoUnified::EmbeddedHost> m_host;
    std::shared_ptr<MivoUnified::CommunicationHistoryAdapter> m_adapter;
    std::shared_ptr<MivoUnified::CommunicationHistoryServiceImpl> m_service;
    std::shared_ptr<CallListProbe> m_probe;
    std::weak_ptr<MivoUnified::PropertyNotifierConnection> m_probeConnection;
    std::weak_ptr<MivoUnified::PropertyNotifierConnection> m_chatProbeConnection;
    std::optional<EventRows> m_rows;
    bool m_started = false;
    int m_cap = kStartCap;
    int m_startCap = kStartCap;
    long long m_nextDate = 1700000000LL;
    int m_freshFiles = 0;
};

/// Runs `body` with the rig; a failure (the rig or the body throwing) fails the benchmark with
/// its message instead of ending the run.
template <class Body>
void withRig(benchmark::State& state, Body&& body) {
    try {
        body(PluginRig::instance());
    } catch (const std::exception& error) {
        state.SkipWithError(error.what());
    }
}

} // namespace bench
