#pragma once
// A host for plug-in tests: a real UnifiedFactory whose two dispatchers are manual (the test runs
// them on its own thread), the in-process client services and configuration registered under
// their interfaces, and a temporary history root that lives as long as the host.
//
//   test thread ── inject() ── start() ──► background.runUntilIdle() ─┐
//        ▲                                  store flush (notifications) ├─ runAll() repeats until
//        └──────────────────────────────── services.runUntilIdle() ───┘  a pass runs nothing
//
// The adapter is a process-wide singleton: inject at most once per test process (each test runs
// in a process of its own). Everything here is used from the test's thread only, except the
// recorder, which may be called from any thread.
#include "TempDirectory.h"

#include "ServicesFramework/InProcessConfigFeatureSet.h"
#include "ServicesFramework/InProcessContactService.h"
#include "ServicesFramework/InProcessSystemService.h"
#include "ServicesFramework/InProcessTelephonyService.h"
#include "ServicesFramework/ManualDispatcher.h"
#include "ServicesFramework/UnifiedFactory.h"
#include "mivocommunicationhistory/HistoryManager.h"
#include "objectmodel/CommunicationHistoryService.h"

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace MivoUnified {
class CommunicationHistoryAdapter;
class CommunicationHistoryServiceImpl;
} // namespace MivoUnified

namespace testsupport {

/// What the host registers. Every part is present by default; tests of a missing part switch it off.
struct PluginHostOptions {
    bool backgroundDispatcher = true;
    bool contactService = true;
    bool telephonyService = true;
    bool systemService = true;
    bool configFeatureSet = true;
};

class PluginHost {
public:
    /// The feature-set type and registry id of the call history.
    static constexpr unsigned int kFeatureSetType = 1400;
    /// The configured local user and the signed-in client user.
    static constexpr char kLocalUser[] = "alice@example.com";
    static constexpr char kLocalUserName[] = "Alice";

    explicit PluginHost(PluginHostOptions options = {});
    /// Stops the feature set if it is still started and runs what that queues, so the store is
    /// closed before the temporary directory goes; then restores the default history root.
    ~PluginHost();
    PluginHost(const PluginHost&) = delete;
    PluginHost& operator=(const PluginHost&) = delete;

    /// Calls the plug-in's entry with the factory.
    void inject();
    /// The adapter registered as feature set 1400; empty before inject().
    std::shared_ptr<MivoUnified::CommunicationHistoryAdapter> adapter() const;
    /// The service object the adapter keeps; empty before inject().
    std::shared_ptr<MivoUnified::CommunicationHistoryServiceImpl> service() const;
    /// StartFeatureSet(1400) on the adapter, then runAll().
    void start();
    /// StopFeatureSet(1400) on the adapter, then runAll().
    void stop();
    /// The adapter's store pointer (kept after a stop; replaced by the next start).
    std::shared_ptr<mivo::HistoryManager> store() const;
    /// Runs the background dispatcher, waits for the store's notifications to be delivered and runs
    /// the services dispatcher, over and over until a whole pass runs nothing. The number of tasks run.
    std::size_t runAll();
    /// The history file that the plug-in opens for this local user, under the host's history root.
    std::string historyFileOf(const std::string& user) const;

    TempDirectory dir;  ///< the history root
    std::shared_ptr<Processing::ManualDispatcher> background;  ///< empty when switched off
    std::shared_ptr<Processing::ManualDispatcher> services;
    std::shared_ptr<MivoUnified::UnifiedFactory> factory;
    std::shared_ptr<MivoUnified::InProcessContactService> contacts;  ///< empty when switched off
    std::shared_ptr<MivoUnified::InProcessTelephonyService> telephony;  ///< empty when switched off
    std::shared_ptr<MivoUnified::InProcessSystemService> system;  ///< empty when switched off
    std::shared_ptr<MivoUnified::InProcessConfigFeatureSet> config;  ///< empty when switched off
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
