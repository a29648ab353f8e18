#pragma once
// What the reliability tests share: settings and seeds from the environment, a watchdog that dumps
// every thread's stack and aborts a test that hangs, the embedding host on real threaded
// dispatchers with the plug-in linked in, and the counts and rows the tests compare.
//
//   test thread ── inject() ── start() ─┐         background worker ─┐
//        ▲                              ├─ enqueue ──────────────────┤ store thread ─ relays ─┐
//   callers (any threads) ──────────────┘                            │                       ▼
//        └─────────────── quiesce(): waits until the workers, the store's notifications and the
//                         system monitor have nothing left to do
//
// Threads: the watchdog and each dispatcher have a thread of their own. Everything else is used
// from the test's thread unless its comment says otherwise.
#include "AdapterTestPeer.h"
#include "LinkedPluginHost.h"

#include "ServicesFramework/ThreadedDispatcher.h"
#include "mivologger/LogCapture.h"
#include "objectmodel/CommunicationHistoryServiceObserver.h"

#include <atomic>
#include <functional>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <utility>
#include <vector>
#include <thread>

namespace reliability {

using Peer = testsupport::AdapterTestPeer;

/// The integer in the environment variable, or `fallback` when it is unset, not a number or below
/// `minimum`.
int settingFromEnvironment(const char* name, int fallback, int minimum = 1);

/// CHS_RELIABILITY_SEED when set, else a fresh random seed (or, for tests that ask for it, a fixed
/// one). The seed is printed with the test's name so that a failing run can be repeated.
std::uint32_t seedFromEnvironment(const char* testName, bool randomByDefault = true);

/// Prints every thread's stack of this process to standard error: through gdb when it can attach,
/// else the threads' names and kernel wait channels. Any thread.
void dumpAllThreadStacks();

/// Fails a hung test loudly: unless destroyed within the timeout, it dumps every thread's stack and
/// aborts the process. Made and destroyed on the test's thread.
class Watchdog {
public:
    Watchdog(std::string what, std::chrono::seconds timeout);
    ~Watchdog();
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

private:
    std::mutex m_lock;
    std::condition_variable m_finished;
    bool m_done = false;  ///< guarded by m_lock
    std::thread m_thread;
};

/// Counts what the service tells its observers. Called on the services dispatcher thread; read
/// from any thread.
class ListChangeCounter : public MivoUnified::CommunicationHistoryServiceObserver {
public:
    using Items = MivoUnified::PropertyList<MivoUnified::CommunicationHistoryItem>;
    void OnCallEventsChanged(Items, Items) override { ++calls; }
    void OnChatEventsChanged(Items, Items) override { ++chats; }
    void OnPowerEventChanged() override { ++powerEvents; }
    void OnBulkUpdateInProgressChanged() override {}
    void OnInfoChanged() override {}
    void OnGuidChanged() override {}

    std::atomic<long> calls{0};
    std::atomic<long> chats{0};
    std::atomic<long> powerEvents{0};
};

/// A host on real threaded dispatchers: the embedding host, whose background and services
/// dispatchers each run a worker thread, with the in-process client services and configuration
/// and a temporary history root. The adapter is the process's singleton: inject at most once per
/// test process. On these dispatchers the adapter's debug check sees work that runs on the wrong
/// one: every such record fails the test when the host goes.
class ThreadedHost : public testsupport::LinkedPluginHost<Processing::ThreadedDispatcher> {
public:
    /// The stress test makes thousands of calls: the client services keep no call logs.
    ThreadedHost();
    /// shutdown().
    ~ThreadedHost();

    /// Start and stop of feature set 1400; they return once the work is queued. Any thread.
    void start() const;
    void stop() const;
    /// Returns once the dispatchers, the store's notifications and the system monitor have nothing
    /// left to run, also work that running work queued.
    void quiesce() const;
    /// Stops the feature set if it is started, destroys it, lets everything finish, then shuts the
    /// dispatchers down. Idempotent.
    void shutdown();
    /// The wrong-dispatcher records written so far, which then no longer fail the test. Any thread.
    std::vector<mivo::logging::LogRecord> takeWrongDispatcherRecords();
    /// Shuts down the background dispatcher (its drain runs what is queued, also what that queues),
    /// lets the store's notifications reach the services dispatcher, then shuts that one down.
    /// After this the host is shut down: quiesce must not be called any more. The dispatchers'
    /// pendingCount() is their backlog.
    void shutDownDispatchers();

private:
    mivo::logging::LogCapture m_log;
};

/// What a published item and a stored record must agree on.
struct Row {
    std::int32_t id;
    std::int64_t date;
    bool read;
    bool deleted;
    bool operator==(const Row&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Row& row);

std::vector<Row> rowsOf(const std::vector<std::shared_ptr<mivo::HistoryItem>>& records);
std::vector<Row> rowsOf(const MivoUnified::CommunicationHistoryItemList& items);

/// The published call and chat lists, read on the services dispatcher thread where they live.
/// Blocks until that thread has run the read.
std::pair<std::vector<Row>, std::vector<Row>> publishedRows(ThreadedHost& host);

/// The user (and group) id that withoutPrivileges becomes.
inline constexpr unsigned kUnprivilegedUser = 65534;

/// Runs `body` where file permissions bind: in this process, or, for the superuser, in a child
/// process that has become the unprivileged user 65534. The child's failures fail the test. Call
/// it while the process runs no other thread (it forks).
void withoutPrivileges(const std::function<void()>& body);

} // namespace reliability
