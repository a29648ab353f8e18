// The plug-in test host on manual dispatchers, and the recorder of what the service tells its observers.
#include "PluginHost.h"

namespace testsupport {

PluginHost::PluginHost(PluginHostOptions options)
    : LinkedPluginHost(MivoUnified::EmbeddedHost::DispatcherKind::Manual, options) {}

PluginHost::~PluginHost() {
    if (m_host->isStarted()) {
        stop();
    }
}

void PluginHost::start() {
    m_host->start();
    runAll();
}

void PluginHost::stop() {
    m_host->stop();
    runAll();
}

std::size_t PluginHost::runAll() {
    // Store notifications arrive on the store's thread and are relayed to the services
    // dispatcher; waiting for them between the two dispatchers queues the relayed tasks before
    // the services dispatcher runs.
    return m_host->drain([this] { flushStore(); });
}

void ServiceObserverRecorder::attach(const std::shared_ptr<MivoUnified::CommunicationHistoryService>& service) {
    service->addObserver(std::weak_ptr<MivoUnified::CommunicationHistoryServiceObserver>(shared_from_this()));
}

std::vector<ServiceObserverRecorder::Delta> ServiceObserverRecorder::callDeltas() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_callDeltas;
}

std::vector<ServiceObserverRecorder::Delta> ServiceObserverRecorder::chatDeltas() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_chatDeltas;
}

int ServiceObserverRecorder::powerEvents() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_powerEvents;
}

void ServiceObserverRecorder::clear() {
    std::lock_guard<std::mutex> guard(m_lock);
    m_callDeltas.clear();
    m_chatDeltas.clear();
    m_powerEvents = 0;
}

void ServiceObserverRecorder::OnCallEventsChanged(ItemList added, ItemList removed) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_callDeltas.push_back({std::move(added), std::move(removed)});
}

void ServiceObserverRecorder::OnChatEventsChanged(ItemList added, ItemList removed) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_chatDeltas.push_back({std::move(added), std::move(removed)});
}

void ServiceObserverRecorder::OnPowerEventChanged() {
    std::lock_guard<std::mutex> guard(m_lock);
    ++m_powerEvents;
}

} // namespace testsupport
