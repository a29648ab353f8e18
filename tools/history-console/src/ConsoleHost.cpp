// The console host's framework side: factory, dispatchers, plug-in injection, start and stop,
// and waiting for published effects.
#include "ConsoleHost.h"

namespace console {

ConsoleHost::ConsoleHost(Output& output) : m_output(output) {}

ConsoleHost::~ConsoleHost() {
    shutdown();
}

std::string ConsoleHost::open(const Profile& profile, const PhoneNumberNormaliser& normaliser,
                              const std::string& pluginDirectory) {
    const auto plugin = loadPlugin(pluginDirectory);
    m_pluginPath = plugin.path;
    if (!plugin.entry) {
        return plugin.error;
    }
    m_background = std::make_shared<Processing::ThreadedDispatcher>("background");
    m_services = std::make_shared<Processing::ThreadedDispatcher>("services");
    m_factory = std::make_shared<MivoUnified::UnifiedFactory>(m_services, m_background);
    m_clients = makeClientServices(profile, normaliser);
    m_clients.registerWith(*m_factory);
    m_open = true;

    plugin.entry(m_factory);
    m_service = m_factory->getService<MivoUnified::CommunicationHistoryService>();
    m_featureSet = m_factory->getFeatureSet<MivoUnified::CallHistoryFeatureSet>();
    m_control = dynamic_cast<MivoUnified::FeatureSetAdapter*>(m_featureSet.get());
    if (!m_service || !m_featureSet || !m_control) {
        return "the plug-in " + m_pluginPath + " registered no " +
               (!m_service ? "CommunicationHistoryService" : "CallHistoryFeatureSet with a FeatureSetAdapter");
    }
    m_watcher = std::make_shared<HistoryWatcher>(m_output);
    m_published = std::make_unique<PublishedLists>(m_service, m_services);
    m_service->addObserver(std::weak_ptr<MivoUnified::CommunicationHistoryServiceObserver>(m_watcher));
    // The entry queues work of its own (the reset-data registration); let it finish first.
    drain();
    return {};
}

void ConsoleHost::start() {
    m_control->StartFeatureSet(kFeatureSetType,
                               std::make_shared<std::vector<std::shared_ptr<MivoUnified::ServiceEvent>>>());
    drain();
}

void ConsoleHost::stop() {
    m_control->StopFeatureSet(kFeatureSetType,
                              std::make_shared<std::vector<std::shared_ptr<MivoUnified::ServiceEvent>>>());
    drain();
}

bool ConsoleHost::isStarted() {
    return m_control && m_control->IsFeatureSetStarted(kFeatureSetType);
}

void ConsoleHost::shutdown() {
    if (!m_open) {
        return;
    }
    m_open = false;
    if (m_control) {
        if (isStarted()) {
            stop();
        }
        m_control->Destroy();
        drain();
    }
    if (m_service && m_watcher) {
        m_service->removeObserver(std::weak_ptr<MivoUnified::CommunicationHistoryServiceObserver>(m_watcher));
    }
    // Background work may queue services work, not the other way round once the feature set is
    // destroyed: shut the background dispatcher down first.
    m_background->shutdown();
    m_services->shutdown();
    m_control = nullptr;
    m_published.reset();
    m_featureSet.reset();
    m_service.reset();
    m_factory->getServiceRegistry().clear();
    m_factory->getFeatureSetRegistry().clear();
}

void ConsoleHost::drain() {
    // A task on one dispatcher may queue tasks on the other: stop after a round in which neither
    // ran anything.
    for (;;) {
        const auto before = m_background->executedCount() + m_services->executedCount();
        m_background->waitUntilIdle();
        m_services->waitUntilIdle();
        if (m_background->executedCount() + m_services->executedCount() == before) {
            break;
        }
    }
    m_clients.forgetCalls();
}

ConsoleHost::WaitOutcome ConsoleHost::waitUntil(const Condition& done, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // Taken before draining, so an announcement that comes meanwhile ends the wait below at once.
        const auto generation = m_watcher->generation();
        drain();
        if (done(*published(), m_watcher->journal())) {
            drain();
            return WaitOutcome::Done;
        }
        if (m_errors.first()) {
            return WaitOutcome::Refused;
        }
        if (!m_watcher->waitForChange(generation, deadline)) {
            return WaitOutcome::TimedOut;
        }
    }
}

void ConsoleHost::refresh(bool chats) {
    m_service->RequestEvents();
    if (chats) {
        m_service->RequestRecentChatEvents();
    }
    drain();
}

std::shared_ptr<const HistorySnapshot> ConsoleHost::published() {
    return m_published->read(m_watcher->generation());
}

bool ConsoleHost::reportPowerEvent(MivoSystemMonitor::PowerEventType type) {
    auto monitor = MivoSystemMonitor::SystemMonitorFactory::getInstance();
    if (!monitor) {
        return false;
    }
    monitor->reportPowerEvent(type);
    monitor->flush();
    drain();
    return true;
}

std::size_t ConsoleHost::resetUserData() {
    // The reason is the framework's; the plug-in ignores it.
    return m_clients.system->resetDataManager()->resetUserData(0);
}

} // namespace console
