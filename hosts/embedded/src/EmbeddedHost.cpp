// The embedding host: assembly, plug-in injection, feature-set control, draining and shutdown.
#include "EmbeddedHost/EmbeddedHost.h"

#include "NerraCoreUtils/FileUtils.h"
#include "NerraCoreUtils/HistoryLocation.h"
#include "NerraCoreUtils/FunctionTask.h"
#include "ServicesFramework/ManualDispatcher.h"
#include "ServicesFramework/ThreadedDispatcher.h"
#include "SystemMonitor/SystemMonitor.h"

#include <atomic>
#include <cstdint>
#include <exception>
#include <future>
#include <utility>

namespace MivoUnified {
namespace {

/// Numbers the hosts of the process, so that one made later at a freed host's address is not
/// taken for it.
std::atomic<std::uint64_t> g_hostsMade{0};
/// The number of the first host that injected the plug-in (0: none yet): the plug-in's adapter
/// stays bound to that host's factory.
std::atomic<std::uint64_t> g_injectingHost{0};

// Gives a fresh, empty but non-null list for the feature-set calls that take events.
ServiceEventList noEvents() { return std::make_shared<std::vector<std::shared_ptr<ServiceEvent>>>(); }

// Does nothing when the process has no monitor. Both drain loops call it at the start of each
// round, so that work the flush queues is run in the same round.
void flushSystemMonitor() {
    if (auto monitor = MivoSystemMonitor::SystemMonitorFactory::getInstance()) {
        monitor->flush();
    }
}

} // namespace

/// The two dispatchers of one kind, typed, for what only their own class offers (waiting, running
/// and shutting down). Used on the host's thread.
class EmbeddedHost::Dispatchers {
public:
    // Creates dispatchers of one kind only, and a services dispatcher in either case. The other
    // kind's pointers stay null, which is how manual() later tells the two apart.
    Dispatchers(DispatcherKind kind, bool withBackground) {
        if (kind == DispatcherKind::Threaded) {
            m_threadedServices = std::make_shared<Processing::ThreadedDispatcher>("services");
            if (withBackground) {
                m_threadedBackground = std::make_shared<Processing::ThreadedDispatcher>("background");
            }
            return;
        }
        m_manualServices = std::make_shared<Processing::ManualDispatcher>("services");
        if (withBackground) {
            m_manualBackground = std::make_shared<Processing::ManualDispatcher>("background");
        }
    }

    // Without a background dispatcher both pointers are null and so is the result; the
    // EmbeddedHost constructor tests for that before routing it.
    [[nodiscard]] std::shared_ptr<Processing::TaskDispatcher> background() const {
        if (m_threadedBackground) {
            return m_threadedBackground;
        }
        return m_manualBackground;
    }
    [[nodiscard]] std::shared_ptr<ServicesDispatcher> services() const {
        if (m_threadedServices) {
            return m_threadedServices;
        }
        return m_manualServices;
    }
    [[nodiscard]] bool manual() const { return m_manualServices != nullptr; }

    // Runs queued work until nothing is left and returns how many tasks ran. `between` is called
    // on the calling thread in each round, after the background work and before the services work,
    // and may be empty.
    std::size_t drain(const std::function<void()>& between) {
        return manual() ? drainManual(between) : drainThreaded(between);
    }

    /// True when the work may run right here: manual dispatchers, or the services worker itself.
    [[nodiscard]] bool onServicesThread() const { return manual() || m_threadedServices->isDispatcherThread(); }

    void shutDown(const std::function<void()>& between) {
        // Background work may queue services work (relays, publications), never the other way
        // round once the feature set is destroyed: the background dispatcher goes first.
        if (manual()) {
            if (m_manualBackground) {
                m_manualBackground->shutdown();
            }
            // At this point the background dispatcher is down and the services dispatcher is not,
            // so services work queued by `between` is still queued ahead of that shutdown.
            if (between) {
                between();
            }
            m_manualServices->shutdown();
            return;
        }
        if (m_threadedBackground) {
            m_threadedBackground->shutdown();
        }
        if (between) {
            between();
        }
        m_threadedServices->shutdown();
    }

private:
    // Runs the tasks on the calling thread, background first, since those may queue services work.
    // If a round runs 2 background and 1 services task, the total becomes 3 and another round
    // follows; a round that runs none ends the loop and returns 3.
    std::size_t drainManual(const std::function<void()>& between) {
        std::size_t total = 0;
        for (;;) {
            flushSystemMonitor();
            std::size_t pass = m_manualBackground ? m_manualBackground->runUntilIdle() : 0;
            if (between) {
                between();
            }
            pass += m_manualServices->runUntilIdle();
            if (pass == 0) {
                return total;
            }
            total += pass;
        }
    }

    [[nodiscard]] std::size_t executed() const {
        return (m_threadedBackground ? m_threadedBackground->executedCount() : 0) + m_threadedServices->executedCount();
    }
    [[nodiscard]] std::size_t pending() const {
        return (m_threadedBackground ? m_threadedBackground->pendingCount() : 0) + m_threadedServices->pendingCount();
    }

    std::size_t drainThreaded(const std::function<void()>& between) {
        // A task on one dispatcher may queue tasks on the other, and the store's or the monitor's
        // thread may queue more meanwhile: stop after a round in which nothing ran and nothing waits.
        const std::size_t first = executed();
        for (;;) {
            // Taken before the flush, so that any task run during this round makes the counts
            // differ and forces another round.
            const std::size_t before = executed();
            flushSystemMonitor();
            if (m_threadedBackground) {
                m_threadedBackground->waitUntilIdle();
            }
            if (between) {
                between();
            }
            m_threadedServices->waitUntilIdle();
            // Both tests are needed: a task may have run and queued more on the dispatcher already
            // waited for, or one may have been queued after the waits. Example: with 10 tasks
            // executed at the start, a round that brings the count to 14 is followed by one that
            // leaves it at 14 with none pending, and the result is 14 - 10 = 4.
            if (executed() == before && pending() == 0) {
                return before - first;
            }
        }
    }

    std::shared_ptr<Processing::ThreadedDispatcher> m_threadedBackground;
    std::shared_ptr<Processing::ThreadedDispatcher> m_threadedServices;
    std::shared_ptr<Processing::ManualDispatcher> m_manualBackground;
    std::shared_ptr<Processing::ManualDispatcher> m_manualServices;
};

EmbeddedHost::EmbeddedHost(Settings settings)
    : m_id(++g_hostsMade),
      m_settings(std::move(settings)),
      m_dispatchers(std::make_unique<Dispatchers>(m_settings.dispatchers, m_settings.backgroundDispatcher)),
      m_background(m_dispatchers->background()),
      m_services(m_dispatchers->services()) {
    // A route may wrap a dispatcher, and the factory, and through it the plug-in, gets the routed
    // one. The host itself keeps the unrouted dispatchers in m_background and m_services for its
    // own posting, and drains and shuts down through m_dispatchers.
    auto background = m_background && m_settings.backgroundRoute ? m_settings.backgroundRoute(m_background) : m_background;
    auto services = m_settings.servicesRoute ? m_settings.servicesRoute(m_services) : m_services;
    m_factory = std::make_shared<UnifiedFactory>(std::move(services), std::move(background));

    // Client services given in the settings replace the in-process ones entirely; localUser and
    // localUserName are then not used.
    if (m_settings.clientServices) {
        m_clientServices = *m_settings.clientServices;
    } else {
        const auto inProcess = InProcessClientServices::make(m_settings.localUser, m_settings.localUserName);
        inProcess.setKeepingCalls(false);
        m_clientServices = inProcess.interfaces();
    }
    // Registered before open() can run, so the plug-in's entry function already finds them in the
    // factory it is handed.
    m_clientServices.registerWith(*m_factory);

    if (!m_settings.historyRoot.empty()) {
        // The root is a process-wide setting rather than one of this host, so the host remembers
        // that it set it and the destructor resets it.
        NerraCoreUtils::HistoryLocation::useRoot(m_settings.historyRoot);
        m_setHistoryRoot = true;
    }
}

EmbeddedHost::~EmbeddedHost() {
    // Comes before the reset of the history root, so work that still runs while shutting down sees
    // the root it was started with.
    shutdown();
    if (m_setHistoryRoot) {
        NerraCoreUtils::HistoryLocation::useRoot("");
    }
}

std::string EmbeddedHost::open() {
    if (m_shutDown) {
        return "the host is shut down";
    }
    std::uint64_t expected = 0;
    // Claims the process's single injection slot. Host 1 swaps 0 for 1; when host 2 tries, the
    // swap fails, `expected` becomes 1, and 1 != 2 refuses it. Host 1 calling again also fails the
    // swap but finds its own number and goes on.
    if (!g_injectingHost.compare_exchange_strong(expected, m_id) && expected != m_id) {
        return "the plug-in was injected by another host of this process already; its adapter serves one host per "
               "process";
    }
    InjectCommunicationHistoryServiceFunction entry = m_settings.linkedEntry;
    if (!entry) {
        // A module loaded by an earlier open() of this host is kept and used again, so the file is
        // loaded once at most.
        if (!m_module.entry) {
            const std::string directory =
                m_settings.pluginDirectory.empty() ? defaultPluginDirectory() : m_settings.pluginDirectory;
            m_module = loadPluginModule(directory.empty() ? "." : directory);
        }
        if (!m_module.entry) {
            // Nothing of the plug-in ran: another try, by this host or another, may inject.
            g_injectingHost.store(0);
            return m_module.error;
        }
        entry = m_module.entry;
    }

    // The entry function registers what it offers in the factory, and the lookups below fetch it
    // from there. From here on the injection slot is kept even when open() fails, because plug-in
    // code has run and may hold the factory.
    entry(m_factory);
    m_service = m_factory->getService<CommunicationHistoryService>();
    m_featureSet = m_factory->getFeatureSet<CallHistoryFeatureSet>();
    // Starting, stopping and destroying go through the FeatureSetAdapter interface. The cast gives
    // null both for a missing feature set and for one without that interface, so one test below
    // covers both.
    m_control = std::dynamic_pointer_cast<FeatureSetAdapter>(m_featureSet);
    if (!m_service || !m_control) {
        const std::string module = m_module.path.empty() ? "linked in" : m_module.path;
        return "the plug-in " + module + " registered no " +
               (!m_service ? "CommunicationHistoryService" : "CallHistoryFeatureSet with a FeatureSetAdapter");
    }
    return {};
}

void EmbeddedHost::start() {
    // Without a successful lookup in open(), or after shutdown(), this does nothing.
    if (m_control && !m_shutDown) {
        m_control->StartFeatureSet(kFeatureSetType, noEvents());
    }
}

void EmbeddedHost::stop() {
    if (m_control && !m_shutDown) {
        m_control->StopFeatureSet(kFeatureSetType, noEvents());
    }
}

bool EmbeddedHost::isStarted() const { return m_control && !m_shutDown && m_control->IsFeatureSetStarted(kFeatureSetType); }

std::size_t EmbeddedHost::drain(const std::function<void()>& between) {
    if (m_dispatchersShutDown) {
        return 0;
    }
    return m_dispatchers->drain(between);
}

void EmbeddedHost::runOnServices(const std::function<void()>& work) {
    // Posting from the services worker and then waiting for it would block forever, so the work
    // runs inline there. It also runs inline with manual dispatchers, where this thread would wait
    // for a task nobody runs, and after the dispatchers have been shut down.
    if (m_dispatchersShutDown || m_dispatchers->onServicesThread()) {
        work();
        return;
    }
    auto done = std::make_shared<std::promise<void>>();
    auto finished = done->get_future();
    m_services->enqueue(std::make_shared<NerraCoreUtils::FunctionTask>(
                            [&work, done] {
                                // An exception from `work` is carried over in the promise and
                                // thrown again by get() on the calling thread, instead of escaping
                                // on the services worker.
                                try {
                                    work();
                                    done->set_value();
                                } catch (...) {
                                    done->set_exception(std::current_exception());
                                }
                            },
                            "EmbeddedHost::runOnServices"),
                        false);
    // The reference to `work` stays valid: this thread waits here until the task has run.
    finished.get();
}

void EmbeddedHost::shutdown() {
    if (m_shutDown) {
        return;
    }
    // The feature set is stopped, destroyed and drained while the dispatchers still run, because
    // that work is queued on them. When shutDownDispatchers() was called earlier, this part is
    // left out.
    if (m_control && !m_dispatchersShutDown) {
        if (m_control->IsFeatureSetStarted(kFeatureSetType)) {
            m_control->StopFeatureSet(kFeatureSetType, noEvents());
        }
        m_control->Destroy();
        drain();
    }
    // Set only after the drain; from here on open() refuses, start() and stop() do nothing and
    // isStarted() is false.
    m_shutDown = true;
    shutDownDispatchers();
    // The registries are emptied last, once the dispatchers are down and no task of theirs can
    // still look something up.
    m_factory->getServiceRegistry().clear();
    m_factory->getFeatureSetRegistry().clear();
}

void EmbeddedHost::shutDownDispatchers(const std::function<void()>& between) {
    if (m_dispatchersShutDown) {
        return;
    }
    // Set before the dispatchers go down, so that a drain() called from `between` returns 0 and a
    // nested call of this method returns at once.
    m_dispatchersShutDown = true;
    m_dispatchers->shutDown(between);
}

std::string EmbeddedHost::historyFileOf(const std::string& user) {
    return NerraCoreUtils::FileUtils::getHistoryFileName(NerraCoreUtils::FileUtils::escapeFileName(user));
}

} // namespace MivoUnified
