#include "PluginHost.h"

#include "featuresets/adapters/CommunicationServiceAdapter/CommunicationHistoryAdapter.h"
#include "services/impl/InjectCommunicationHistoryService.h"

#include "NerraCoreUtils/FileUtils.h"
#include "NerraCoreUtils/StringUtils.h"
#include "ServicesFramework/SimpleContact.h"
#include "support/Mutex.h"

namespace testsupport {
struct PluginHostTag {};
} // namespace testsupport

/// The host's view of the adapter's private members.
template <>
class MivoUnified::CommunicationHistoryAdapterTestPeer<testsupport::PluginHostTag> {
public:
    static std::shared_ptr<mivo::HistoryManager> store(CommunicationHistoryAdapter& adapter) {
        mivo::ScopedLock lock(adapter.m_storeLock);
        return adapter.m_historyManager;
    }
    static std::shared_ptr<CommunicationHistoryServiceImpl> service(CommunicationHistoryAdapter& adapter) {
        return adapter.m_communicationHistoryService;
    }
};

namespace testsupport {
namespace {

using Peer = MivoUnified::CommunicationHistoryAdapterTestPeer<PluginHostTag>;

// Registry ids of the client services; any number but the plug-in's own.
constexpr unsigned int kContactServiceId = 1;
constexpr unsigned int kTelephonyServiceId = 2;
constexpr unsigned int kSystemServiceId = 3;
constexpr unsigned int kConfigFeatureSetId = 4;

} // namespace

PluginHost::PluginHost(PluginHostOptions options)
    : services(std::make_shared<Processing::ManualDispatcher>("services")) {
    if (options.backgroundDispatcher) {
        background = std::make_shared<Processing::ManualDispatcher>("background");
    }
    factory = std::make_shared<MivoUnified::UnifiedFactory>(services, background);
    NerraCoreUtils::FileUtils::setHistoryRoot(dir.path());

    if (options.contactService) {
        contacts = std::make_shared<MivoUnified::InProcessContactService>();
        contacts->setClientUser(std::make_shared<MivoUnified::SimpleContact>(kLocalUser, kLocalUserName));
        factory->getServiceRegistry().addItem<MivoUnified::ContactService>(kContactServiceId, contacts);
    }
    if (options.telephonyService) {
        telephony = std::make_shared<MivoUnified::InProcessTelephonyService>();
        factory->getServiceRegistry().addItem<MivoUnified::TelephonyService>(kTelephonyServiceId, telephony);
    }
    if (options.systemService) {
        system = std::make_shared<MivoUnified::InProcessSystemService>();
        factory->getServiceRegistry().addItem<MivoUnified::SystemService>(kSystemServiceId, system);
    }
    if (options.configFeatureSet) {
        config = std::make_shared<MivoUnified::InProcessConfigFeatureSet>();
        config->setValue(L"LocalClientUserJID", NerraCoreUtils::toWString(kLocalUser));
        factory->getFeatureSetRegistry().addItem<MivoUnified::ConfigFeatureSet>(kConfigFeatureSetId, config);
    }
}

PluginHost::~PluginHost() {
    // The adapter outlives the host (it is the process's singleton), but its store must be closed
    // before the temporary directory is removed.
    if (auto registered = adapter(); registered && registered->IsFeatureSetStarted(kFeatureSetType)) {
        stop();
    }
    NerraCoreUtils::FileUtils::setHistoryRoot("");
}

void PluginHost::inject() { InjectCommunicationHistoryService(factory); }

std::shared_ptr<MivoUnified::CommunicationHistoryAdapter> PluginHost::adapter() const {
    return std::dynamic_pointer_cast<MivoUnified::CommunicationHistoryAdapter>(
        factory->getFeatureSetRegistry().getItem(kFeatureSetType));
}

std::shared_ptr<MivoUnified::CommunicationHistoryServiceImpl> PluginHost::service() const {
    auto registered = adapter();
    return registered ? Peer::service(*registered) : nullptr;
}

void PluginHost::start() {
    adapter()->StartFeatureSet(kFeatureSetType, nullptr);
    runAll();
}

void PluginHost::stop() {
    adapter()->StopFeatureSet(kFeatureSetType, nullptr);
    runAll();
}

std::shared_ptr<mivo::HistoryManager> PluginHost::store() const {
    auto registered = adapter();
    return registered ? Peer::store(*registered) : nullptr;
}

std::size_t PluginHost::runAll() {
    std::size_t total = 0;
    for (;;) {
        std::size_t pass = background ? background->runUntilIdle() : 0;
        // Store notifications arrive on the store's thread and are relayed to the services
        // dispatcher; wait for them so that the relayed tasks are queued before it runs.
        if (auto opened = store()) {
            opened->flush();
        }
        pass += services->runUntilIdle();
        if (pass == 0) {
            return total;
        }
        total += pass;
    }
}

std::string PluginHost::historyFileOf(const std::string& user) const {
    return NerraCoreUtils::FileUtils::getHistoryFileName(NerraCoreUtils::FileUtils::escapeFileName(user));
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
