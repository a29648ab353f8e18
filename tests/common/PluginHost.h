#pragma once
// A host for plug-in tests: the embedding host with manual dispatchers (the test runs them on its
// own thread) and the plug-in linked in, the in-process client services and configuration with
// their call logs, and a temporary history root that lives as long as the host.
//
//   test thread ── inject() ── start() ──► background.runUntilIdle() ─┐
//        ▲                                  store flush (notifications) ├─ runAll() repeats until
//        └──────────────────────────────── services.runUntilIdle() ───┘  a pass runs nothing
//
// The adapter is a process-wide singleton: inject at most once per test process (each test runs
// in a process of its own). Everything here is used from the test's thread only, except the
// recorder, which may be called from any thread.
#include "LinkedPluginHost.h"

#include "ServicesFramework/ManualDispatcher.h"
#include "objectmodel/CommunicationHistoryService.h"

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace testsupport {

class PluginHost : public LinkedPluginHost<Processing::ManualDispatcher> {
public:
    explicit PluginHost(PluginHostOptions options = {});
    /// Stops the feature set if it is still started and runs what that queues, so the store is
    /// closed before the temporary directory goes; then the embedding host shuts down.
    ~PluginHost();

    /// StartFeatureSet(1400) on the adapter, then runAll().
    void start();
    /// StopFeatureSet(1400) on the adapter, then runAll().
    void stop();
    /// Runs the background dispatcher, waits for the store's notifications to be delivered and runs
    /// the services dispatcher, over and over until a whole pass runs nothing. The number of tasks run.
    std::size_t runAll();
};

/// Records what a CommunicationHistoryService tells its observers. Hold it in a shared pointer
/// (the service keeps a weak one). Callbacks may come on any thread.
class ServiceObserverRecorder : public MivoUnified::CommunicationHistoryServiceObserver,
                                public std::enable_shared_from_this<ServiceObserverRecorder> {
public:
    using ItemList = std::shared_ptr<std::vector<std::shared_ptr<MivoUnified::CommunicationHistoryItem>>>;
    struct Delta {
        ItemList added;
        ItemList removed;
    };

    /// Registers this recorder with the service.
    void attach(const std::shared_ptr<MivoUnified::CommunicationHistoryService>& service);

    std::vector<Delta> callDeltas() const;
    std::vector<Delta> chatDeltas() const;
    int powerEvents() const;
    void clear();

    void OnCallEventsChanged(ItemList added, ItemList removed) override;
    void OnChatEventsChanged(ItemList added, ItemList removed) override;
    void OnPowerEventChanged() override;
    void OnBulkUpdateInProgressChanged() override {}
    void OnInfoChanged() override {}
    void OnGuidChanged() override {}

private:
    mutable std::mutex m_lock;
    std::vector<Delta> m_callDeltas;  ///< guarded by m_lock
    std::vector<Delta> m_chatDeltas;  ///< guarded by m_lock
    int m_powerEvents = 0;            ///< guarded by m_lock
};

} // namespace testsupport
