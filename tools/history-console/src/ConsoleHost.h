#pragma once
// The console's stand-in for the client's host process: a real UnifiedFactory with two threaded
// dispatchers, the client services of a profile, the plug-in loaded by its module name and
// injected, and the framework's control of feature set 1400 (start, stop, destroy).
//
//   shell thread ── service / feature-set calls ──► background dispatcher (plug-in's store work)
//        │                                               │ store commits, reported on the store's thread
//        │                                               ▼
//        └── drain() / waitUntil() ◄── watcher ◄── services dispatcher (published lists, observers)
//
// Everything here is called from the shell's thread. Published lists are read only on the
// services dispatcher (published() posts a task there and waits for it; PublishedLists.h).
#include "ClientServices.h"
#include "ErrorRecords.h"
#include "HistoryWatcher.h"
#include "ItemView.h"
#include "Output.h"
#include "PluginLibrary.h"
#include "PublishedLists.h"

#include "ServicesFramework/ThreadedDispatcher.h"
#include "SystemMonitor/SystemMonitor.h"
#include "objectmodel/CallHistoryFeatureSet.h"
#include "objectmodel/CommunicationHistoryService.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace console {

class ConsoleHost {
public:
    /// The feature-set type of the call history, as the framework starts it.
    static constexpr unsigned int kFeatureSetType = 1400;

    explicit ConsoleHost(Output& output);
    /// Shuts down if open() succeeded.
    ~ConsoleHost();
    ConsoleHost(const ConsoleHost&) = delete;
    ConsoleHost& operator=(const ConsoleHost&) = delete;

    /// Builds the factory and the client services, loads and injects the plug-in, finds its
    /// service and feature set and registers the watcher. Empty on success, else what failed.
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

    /// Asks the plug-in to publish the call list (and the chat list when `chats`) anew from the
    /// store, and drains: the lists are published once this returns.
    void refresh(bool chats);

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

    MivoUnified::CommunicationHistoryService& service() { return *m_service; }
    HistoryWatcher& watcher() { return *m_watcher; }
    const ClientServices& clients() const { return m_clients; }
    const std::string& pluginPath() const { return m_pluginPath; }

private:
    Output& m_output;
    ErrorRecords m_errors;
    bool m_open = false;
    std::string m_pluginPath;
    std::shared_ptr<Processing::ThreadedDispatcher> m_background;
    std::shared_ptr<Processing::ThreadedDispatcher> m_services;
    std::shared_ptr<MivoUnified::UnifiedFactory> m_factory;
    ClientServices m_clients;
    std::shared_ptr<MivoUnified::CommunicationHistoryService> m_service;
    std::shared_ptr<MivoUnified::CallHistoryFeatureSet> m_featureSet;
    MivoUnified::FeatureSetAdapter* m_control = nullptr;  ///< the feature set's framework side
    std::shared_ptr<HistoryWatcher> m_watcher;
    std::unique_ptr<PublishedLists> m_published;
};

} // namespace console
