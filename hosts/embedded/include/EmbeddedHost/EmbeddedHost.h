#pragma once
// What a client's host process assembles around the communication-history plug-in, in one object:
// the framework's factory with its two dispatchers, the client services and configuration, the
// history root, the plug-in (loaded by its module name and checked, or linked), the framework's
// control of feature set 1400 and the orderly shutdown.
//
//   host thread ── open(): load, check, inject ── start() ── service()/featureSet() calls ──┐
//        │                                                                                   ▼
//        │      background dispatcher: every store call of the plug-in ──► store commits ──┐
//        │                                                         (reported on the store's │
//        │                                                          or the committing thread)
//        │      services dispatcher: published lists, item building, observers  ◄─ relays ─┘
//        └── drain() waits for both; shutdown(): stop, Destroy, drain, shut both down (join)
//
// Dispatchers are threaded (a worker thread each) by default, or manual: then nothing runs until
// the host's thread calls drain(), which runs both on that thread (tests step the plug-in so).
//
// Threads and lifetime: an EmbeddedHost is made, used and destroyed on one thread, the host's
// (never on one of its dispatchers); each member says what it allows beyond that. The plug-in's
// adapter is a process-wide singleton bound to the first factory it is given, so one process
// serves one host: a second EmbeddedHost refuses to open. The destructor shuts down.
#include "EmbeddedHost/ClientServices.h"
#include "EmbeddedHost/PluginModule.h"

#include "CommunicationHistoryService/InjectCommunicationHistoryService.h"
#include "MivoExport.h"
#include "ServicesFramework/FeatureSet.h"
#include "ServicesFramework/TaskDispatcher.h"
#include "ServicesFramework/UnifiedFactory.h"
#include "objectmodel/CallHistoryFeatureSet.h"
#include "objectmodel/CommunicationHistoryService.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace MivoUnified {

class MIVO_EXPORT EmbeddedHost {
public:
    /// The feature-set type and registry id of the call history.
    static constexpr unsigned int kFeatureSetType = 1400;

    enum class DispatcherKind {
        Threaded,  ///< a worker thread each
        Manual,    ///< run by drain() on the host's thread
    };

    /// Given the host's own dispatcher, what the factory hands the plug-in in its place: a wrapper
    /// that must pass every task on to that dispatcher (to time or count them, say), and should pass
    /// takeQueuedWhile on too (without it the plug-in writes back-to-back recordings one by one
    /// instead of in one batch). Called once, on the host's thread, while the host is made.
    using BackgroundRoute = std::function<std::shared_ptr<Processing::TaskDispatcher>(
        std::shared_ptr<Processing::TaskDispatcher> worker)>;
    using ServicesRoute = std::function<std::shared_ptr<ServicesDispatcher>(std::shared_ptr<ServicesDispatcher> worker)>;

    /// Every member has a default, so designated initializers may name only what differs.
    struct Settings {
        /// The signed-in user of the default client services and their "LocalClientUserJID": the
        /// plug-in opens this user's history. Unused when clientServices is given.
        std::string localUser{};
        /// The display name of that user.
        std::string localUserName{};
        /// Where the history directory is made ("<root>/history"); set for the whole process while
        /// the host lives. Empty: leave the process's setting, else $MIVO_HISTORY_ROOT, else
        /// $XDG_DATA_HOME/communication-history.
        std::string historyRoot{};
        DispatcherKind dispatchers = DispatcherKind::Threaded;
        /// False: the factory offers no background dispatcher (the plug-in then logs and drops
        /// its work; for tests of that fault).
        bool backgroundDispatcher = true;
        /// Optional wrappers in front of the host's dispatchers (see BackgroundRoute).
        BackgroundRoute backgroundRoute{};
        ServicesRoute servicesRoute{};
        /// The caller's own client services. Unset: InProcessClientServices::make of localUser,
        /// without call logs.
        std::optional<ClientServices> clientServices{};
        /// Where the plug-in module is loaded from. Empty: defaultPluginDirectory().
        std::string pluginDirectory{};
        /// A host that links the plug-in instead of loading it gives its entry point here; nothing
        /// is loaded then, and the compatibility check is skipped (one build made both).
        InjectCommunicationHistoryServiceFunction linkedEntry = nullptr;
    };

    /// Makes the dispatchers and the factory, registers the client services and sets the history
    /// root. Loads nothing yet.
    explicit EmbeddedHost(Settings settings);
    /// shutdown(), then gives the history root back to the process's default when it had set one.
    ~EmbeddedHost();
    EmbeddedHost(const EmbeddedHost&) = delete;
    EmbeddedHost& operator=(const EmbeddedHost&) = delete;

    /// Loads and checks the plug-in (once; the linked entry needs neither), calls its entry with
    /// the factory and finds what it registered. Empty on success, else what failed, naming the
    /// module. Returns once the entry has run: the work it queued (the reset-data registration)
    /// runs on the dispatchers like any other. A second call injects again (the plug-in keeps its
    /// one adapter); a call after shutdown() fails.
    [[nodiscard]] std::string open();

    /// StartFeatureSet / StopFeatureSet of type 1400. They return once the plug-in has queued its
    /// work: drain() (or the caller's own wait for a published list) follows when the effect
    /// matters. After a successful open() only.
    void start();
    void stop();
    /// False before open() and after shutdown().
    [[nodiscard]] bool isStarted() const;

    /// Returns when the system monitor has delivered what was reported and neither dispatcher has
    /// anything queued or running, including what each queues for the other meanwhile. `between`
    /// (optional) runs after the background dispatcher went idle and before the services
    /// dispatcher is waited for, in every round: a caller that can reach the store flushes its
    /// notifications there. Manual dispatchers are run here, on this thread. Gives how many tasks
    /// ran meanwhile.
    std::size_t drain(const std::function<void()>& between = {});

    /// Runs `work` on the services dispatcher (the published objects' thread) and returns when it
    /// has run, passing on what it throws. Goes to the host's own dispatcher, past a route. With
    /// manual dispatchers, or on the services thread itself, it runs right here.
    void runOnServices(const std::function<void()>& work);

    /// Orderly shutdown: stop (when started), Destroy, drain, then shutDownDispatchers(). The
    /// plug-in stays loaded and its adapter alive (it is the process's); the registries are
    /// emptied. Idempotent; only the accessors may be used afterwards.
    void shutdown();
    /// The last step of shutdown() alone, for hosts that must end while the plug-in is busy: shuts
    /// the background dispatcher down (its drain runs what is queued, also what that queues), runs
    /// `between` (see drain), then shuts the services dispatcher down. Later tasks are dropped with
    /// a warning. Idempotent.
    void shutDownDispatchers(const std::function<void()>& between = {});

    /// The factory handed to the plug-in. Any thread.
    [[nodiscard]] const std::shared_ptr<UnifiedFactory>& factory() const { return m_factory; }
    /// The client services registered in it (as given or made); any thread.
    [[nodiscard]] const ClientServices& clientServices() const { return m_clientServices; }
    /// The host's own dispatchers (ThreadedDispatcher or ManualDispatcher by the settings), before
    /// any route; the background one is empty when switched off. Any thread may enqueue.
    [[nodiscard]] const std::shared_ptr<Processing::TaskDispatcher>& backgroundWorker() const { return m_background; }
    [[nodiscard]] const std::shared_ptr<ServicesDispatcher>& servicesWorker() const { return m_services; }

    /// What the plug-in registered; empty before a successful open(). Their operations may be
    /// called from any thread; the published lists are read on the services dispatcher only.
    [[nodiscard]] const std::shared_ptr<CommunicationHistoryService>& service() const { return m_service; }
    [[nodiscard]] const std::shared_ptr<CallHistoryFeatureSet>& featureSet() const { return m_featureSet; }
    /// The feature set as the framework controls it.
    [[nodiscard]] const std::shared_ptr<FeatureSetAdapter>& control() const { return m_control; }
    /// The module loaded ("" for a linked plug-in) and its answer to the compatibility query (null
    /// for a linked plug-in).
    [[nodiscard]] const std::string& pluginPath() const { return m_module.path; }
    [[nodiscard]] const CommunicationHistoryPluginAbi* pluginAbi() const { return m_module.abi; }

    /// The history file the plug-in opens for a non-empty local user under the current root.
    [[nodiscard]] static std::string historyFileOf(const std::string& user);

private:
    class Dispatchers;

    const std::uint64_t m_id;  ///< this host's number in the process
    Settings m_settings;
    std::unique_ptr<Dispatchers> m_dispatchers;
    std::shared_ptr<Processing::TaskDispatcher> m_background;
    std::shared_ptr<ServicesDispatcher> m_services;
    std::shared_ptr<UnifiedFactory> m_factory;
    ClientServices m_clientServices;
    PluginModule m_module;
    std::shared_ptr<CommunicationHistoryService> m_service;
    std::shared_ptr<CallHistoryFeatureSet> m_featureSet;
    std::shared_ptr<FeatureSetAdapter> m_control;
    bool m_setHistoryRoot = false;
    bool m_shutDown = false;
    bool m_dispatchersShutDown = false;
};

} // namespace MivoUnified
