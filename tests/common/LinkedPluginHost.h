#pragma once
// What the tests' hosts have in common: the embedding host with the plug-in linked in and the
// dispatchers of one kind, the in-process client services and configuration with typed handles,
// a temporary history root that lives as long as the host, and the view of the plug-in it
// injected. The adapter is the process's singleton: inject at most once per test process (each
// test runs in a process of its own). Used from the test's thread unless a member says otherwise.
#include "PluginAccess.h"
#include "TempDirectory.h"

#include "EmbeddedHost/EmbeddedHost.h"

#include <functional>
#include <memory>
#include <string>
#include <utility>

namespace testsupport {

/// What the host registers. Every part is present by default; tests of a missing part switch it off.
struct PluginHostOptions {
    bool backgroundDispatcher = true;
    bool contactService = true;
    bool telephonyService = true;
    bool systemService = true;
    bool configFeatureSet = true;
    /// The client services' call logs, which tests read; off where nothing reads them.
    bool keepCalls = true;
};

/// Dispatcher: Processing::ManualDispatcher or Processing::ThreadedDispatcher.
template <class Dispatcher>
class LinkedPluginHost {
public:
    /// The feature-set type and registry id of the call history.
    static constexpr unsigned int kFeatureSetType = MivoUnified::EmbeddedHost::kFeatureSetType;
    /// The configured local user and the signed-in client user.
    static constexpr char kLocalUser[] = "alice@example.com";
    static constexpr char kLocalUserName[] = "Alice";

    LinkedPluginHost(const LinkedPluginHost&) = delete;
    LinkedPluginHost& operator=(const LinkedPluginHost&) = delete;

    /// Calls the plug-in's entry with the factory (again, when called again).
    void inject() { openOrFail(*m_host); }
    /// The adapter registered as feature set 1400; empty before inject(). Any thread.
    std::shared_ptr<MivoUnified::CommunicationHistoryAdapter> adapter() const { return registeredAdapter(*factory); }
    /// The service object the adapter keeps; empty before inject(). Any thread.
    std::shared_ptr<MivoUnified::CommunicationHistoryServiceImpl> service() const { return serviceOf(adapter()); }
    /// The adapter's store pointer (kept after a stop; replaced by the next start). Any thread.
    std::shared_ptr<mivo::HistoryManager> store() const { return storeOf(adapter()); }
    /// Runs `work` on the services dispatcher (where the published lists live) and returns when it
    /// has run; with manual dispatchers, right here.
    void runOnServices(const std::function<void()>& work) { m_host->runOnServices(work); }
    /// The history file that the plug-in opens for this local user, under the host's history root.
    std::string historyFileOf(const std::string& user) const { return MivoUnified::EmbeddedHost::historyFileOf(user); }

    TempDirectory dir;  ///< the history root

protected:
    LinkedPluginHost(MivoUnified::EmbeddedHost::DispatcherKind kind, PluginHostOptions options) {
        auto made = MivoUnified::InProcessClientServices::make(kLocalUser, kLocalUserName);
        made.setKeepingCalls(options.keepCalls);
        if (!options.contactService) {
            made.contacts.reset();
        }
        if (!options.telephonyService) {
            made.telephony.reset();
        }
        if (!options.systemService) {
            made.system.reset();
        }
        if (!options.configFeatureSet) {
            made.config.reset();
        }
        auto settings = linkedPluginSettings(dir.path(), kind, made);
        settings.backgroundDispatcher = options.backgroundDispatcher;
        m_host = std::make_unique<MivoUnified::EmbeddedHost>(std::move(settings));

        background = std::dynamic_pointer_cast<Dispatcher>(m_host->backgroundWorker());
        services = std::dynamic_pointer_cast<Dispatcher>(m_host->servicesWorker());
        factory = m_host->factory();
        contacts = std::move(made.contacts);
        telephony = std::move(made.telephony);
        system = std::move(made.system);
        config = std::move(made.config);
    }
    /// The embedding host shuts down (stop, Destroy, drain, join) before the history root goes.
    ~LinkedPluginHost() { m_host.reset(); }

    /// Flushes the store's notifications, so that the relays they cause are queued. Any thread.
    void flushStore() const {
        if (auto opened = store()) {
            opened->flush();
        }
    }

    std::unique_ptr<MivoUnified::EmbeddedHost> m_host;

public:
    std::shared_ptr<Dispatcher> background;  ///< empty when switched off
    std::shared_ptr<Dispatcher> services;
    std::shared_ptr<MivoUnified::UnifiedFactory> factory;
    std::shared_ptr<MivoUnified::InProcessContactService> contacts;     ///< empty when switched off
    std::shared_ptr<MivoUnified::InProcessTelephonyService> telephony;  ///< empty when switched off
    std::shared_ptr<MivoUnified::InProcessSystemService> system;        ///< empty when switched off
    std::shared_ptr<MivoUnified::InProcessConfigFeatureSet> config;     ///< empty when switched off
};

} // namespace testsupport
