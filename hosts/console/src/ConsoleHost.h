#pragma once
// The console's side of the client's host process: the embedding host (a real UnifiedFactory
// with two threaded dispatchers, the client services of a profile, the plug-in loaded by its
// module name and injected, the framework's control of feature set 1400) plus what the shell
// needs on top: waiting for published effects, snapshots of the published lists, errors from the log.
//
//   shell thread ── service / feature-set calls ──► background dispatcher (plug-in's store work)
//        │                                               │ store commits, reported on the store's thread
//        │                                               ▼
//        └── drain() / waitUntil() ◄── watcher ◄── services dispatcher (published lists, observers)
//
// Everything here is called from the shell's thread. Published lists are read only on the
// services dispatcher (published() posts a task there and waits for it; PublishedLists.h).
#include "ErrorRecords.h"
#include "HistoryWatcher.h"
#include "ItemView.h"
#include "Output.h"
#include "PhoneNumbers.h"
#include "Profile.h"
#include "PublishedLists.h"

#include "EmbeddedHost/EmbeddedHost.h"
#include "SystemMonitor/SystemMonitor.h"
#include "objectmodel/CommunicationHistoryService.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace console {

class ConsoleHost {
public:
    explicit ConsoleHost(Output& output);
    /// Shuts down if open() succeeded.
    ~ConsoleHost();
    ConsoleHost(const ConsoleHost&) = delete;
    ConsoleHost& operator=(const ConsoleHost&) = delete;

    /// Builds the embedding host with the profile's client services, loads, checks and injects the
    /// plug-in from the directory (empty: the installation's plug-in directory) and registers the
    /// watcher. Empty on success, else what failed.
    [[nodiscard]] std::string open(const Profile& profile, const PhoneNumberNormaliser& normaliser,
                                   const std::string& pluginDirectory);

    /// StartFeatureSet / StopFeatureSet of type 1400, then drain(): afterwards the store is open
    /// (or closed) and the lists the start publishes have reached the observers.
    void start();
    void stop();
    [[nodiscard]] bool isStarted();
    /// Stop (if started), Destroy, drain, then shut both dispatchers down (drain and join).
    /// Idempotent; nothing may be called afterwards.
    void shutdown();

    /// Returns when neither dispatcher has anything left to run, including what they queue for
    /// each other meanwhile. Work still on its way from the store's own thread is not seen;
    /// waitUntil covers that.
    void drain();

    using Condition = std::function<bool(const HistorySnapshot& lists, const std::vector<Delta>& journal)>;
    enum class WaitOutcome {
        Done,      ///< the condition holds
        Refused,   ///< an error was logged (errors().first() says which) and the condition does not hold
        TimedOut,  ///< neither within the timeout
    };
    /// Drains, then checks the condition against the published lists and the watcher's journal,
    /// again after every announcement, until it holds or the timeout passes. An error logged by
    /// then, with the dispatchers idle and the condition still false, ends the wait at once: the
    /// store did the work on the background dispatcher and refused it.
    WaitOutcome waitUntil(const Condition& done, std::chrono::milliseconds timeout);
    /// The same for a condition on the journal alone: the published lists are not read, so the
    /// wait costs nothing that grows with them.
    using Announced = std::function<bool(const std::vector<Delta>& journal)>;
    WaitOutcome waitUntilAnnounced(const Announced& done, std::chrono::milliseconds timeout);

    /// Called while waitUntil waits, every kInterruptCheckInterval: a check that throws to end the
    /// wait (an interrupt). None by default.
    void setInterruptCheck(std::function<void()> check) { m_checkInterrupt = std::move(check); }
    static constexpr std::chrono::milliseconds kInterruptCheckInterval{100};

    /// Asks the plug-in to publish the call list (and the chat list when it publishes chats) anew
    /// from the store, and drains: the lists are published once this returns.
    void refresh();

    /// Whether the plug-in publishes the recent-chat list, as it decides from the configuration
    /// the host gave it. Any thread after open().
    [[nodiscard]] bool publishesChats() const;

    /// Error records logged since the last clear (the shell clears them before each command).
    ErrorRecords& errors() { return m_errors; }

    /// The published lists, as new as the last announcement the watcher has seen; the same
    /// snapshot again while nothing was announced.
    [[nodiscard]] std::shared_ptr<const HistorySnapshot> published();

    /// Reports the event through the system monitor and waits until the monitor has delivered it
    /// and the dispatchers are idle. False without a system monitor.
    bool reportPowerEvent(MivoSystemMonitor::PowerEventType type);
    /// Resets the user's data through the system service on this thread; the number of reset-data
    /// callbacks that were called.
    std::size_t resetUserData();

    MivoUnified::CommunicationHistoryService& service() { return *m_host->service(); }
    HistoryWatcher& watcher() { return *m_watcher; }
    const MivoUnified::InProcessClientServices& clients() const { return m_clients; }
    /// The plug-in module tried by open().
    const std::string& pluginPath() const { return m_pluginPath; }

private:
    WaitOutcome waitFor(const std::function<bool()>& holds, std::chrono::milliseconds timeout);

    Output& m_output;
    ErrorRecords m_errors;
    std::string m_pluginPath;
    MivoUnified::InProcessClientServices m_clients;
    std::unique_ptr<MivoUnified::EmbeddedHost> m_host;  ///< set by open(), even when it failed
    std::shared_ptr<HistoryWatcher> m_watcher;          ///< registered once open() succeeded
    std::unique_ptr<PublishedLists> m_published;        ///< made once open() succeeded
    std::function<void()> m_checkInterrupt;
};

} // namespace console
