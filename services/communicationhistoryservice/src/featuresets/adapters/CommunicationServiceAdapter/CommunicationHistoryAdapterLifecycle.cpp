// Construction, start, stop, destroy and the provisioning answers of the adapter.
//
// Start and stop run on framework threads and serialise on m_storeLock, which they hold while they
// queue their work; the store itself is opened and closed on the background dispatcher, in the
// order the framework asked:
//
//   framework thread                        background dispatcher
//   StartFeatureSet(1400) ── "...::Init" ──► InitImpl: open store, cap 250, attach listener,
//     (started = true)                         publish lists, open gate, release held tasks
//   StopFeatureSet(1400) ── "...::doAdditionalCleanUp" ──► detach listener, close store
//     (started, initializationFinished, historyManagerInitialized = false)
//     └─ clear of the published call list ──► services dispatcher
//
// A store that could not be opened or written at the start keeps the cap asked for here and opens
// later (at a call, or by its own retry); it then reports onStoreOpened, which the listener relays
// and onStoreOpened answers by publishing both lists anew (Publication).
#include "featuresets/adapters/CommunicationServiceAdapter/CommunicationHistoryAdapter.h"

#include "NerraCoreUtils/FileUtils.h"
#include "NerraCoreUtils/FunctionTask.h"
#include "featuresets/adapters/CommunicationServiceAdapter/CallHistorySystemMonitorObserver.h"
#include "featuresets/adapters/CommunicationServiceAdapter/CommunicationHistoryEventListener.h"
#include "featuresets/adapters/CommunicationServiceAdapter/CommunicationHistoryServiceResetDataCallback.h"
#include "services/impl/CommunicationHistoryServiceImpl.h"

namespace MivoUnified {
namespace {

// Obtained when the library loads, as every logger handle of the plug-in is.
[[maybe_unused]] const MivoLoggerHandle kAdapterLoggerAtLoad = kAdapterLog.logger();

/// The call-history feature-set type.
constexpr unsigned int kCallHistoryFeatureSetType = 1400;
/// The number of events the store keeps (calls and chats each).

/// The configuration key of the signed-in user's jid, made once when the library loads.
const std::wstring kLocalClientUserJidKey = L"LocalClientUserJID";

/// Names the history file when no local user is configured: an e-mail form address under a
/// reserved top-level domain, so it can never be a real user's.
constexpr char kPlaceholderLocalUser[] = "unknown-user@localhost.invalid";

} // namespace

std::shared_ptr<CommunicationHistoryAdapter> CommunicationHistoryAdapter::m_pInstance;

std::shared_ptr<CommunicationHistoryAdapter> CommunicationHistoryAdapter::getInstance(
    std::shared_ptr<UnifiedFactory> factory) {
    if (!m_pInstance) {
        m_pInstance = std::shared_ptr<CommunicationHistoryAdapter>(new CommunicationHistoryAdapter(std::move(factory)));
        std::weak_ptr<CommunicationHistoryAdapter> weakAdapter = m_pInstance;
        m_pInstance->m_powerObserver = std::make_shared<CallHistorySystemMonitorObserver>(weakAdapter);
        m_pInstance->m_resetDataCallback = std::make_shared<CommunicationHistoryServiceResetDataCallback>(weakAdapter);
        auto task = makeInstanceTask("CommunicationHistoryAdapter::registerResetDataCallback",
                                     [](CommunicationHistoryAdapter& adapter) { adapter.registerResetDataCallback(); });
        // Without a factory there is no services dispatcher: the registration is dropped.
        if (m_pInstance->m_unifiedFactory) {
            m_pInstance->enqueueServices(std::move(task), adapterFunction<"getInstance">);
        }
    }
    return m_pInstance;
}

CommunicationHistoryAdapter::CommunicationHistoryAdapter(std::shared_ptr<UnifiedFactory> factory)
    : m_unifiedFactory(std::move(factory)) {
    if (m_unifiedFactory) {
        m_communicationHistoryService = std::dynamic_pointer_cast<CommunicationHistoryServiceImpl>(
            m_unifiedFactory->getService<CommunicationHistoryService>());
    }
}

CommunicationHistoryAdapter::~CommunicationHistoryAdapter() = default;

void CommunicationHistoryAdapter::StartFeatureSet(unsigned int type, ServiceEventList events) {
    MIVO_LOG(kAdapterLog, MIVO_LOG_INFO, adapterFunction<"StartFeatureSet">,
             "Starting feature set with type: [" << type << "]");
    if (type == kCallHistoryFeatureSetType) {
        startCallHistoryFeatureSet(std::move(events));
    }
}

void CommunicationHistoryAdapter::StopFeatureSet(unsigned int type, ServiceEventList events) {
    MIVO_LOG(kAdapterLog, MIVO_LOG_INFO, adapterFunction<"StopFeatureSet">,
             "Stopping feature set with type: [" << type << "]");
    if (type == kCallHistoryFeatureSetType) {
        stopCallHistoryFeatureSet(std::move(events));
    }
}

void CommunicationHistoryAdapter::startCallHistoryFeatureSet(ServiceEventList /*events*/) {
    MIVO_LOG(kAdapterLog, MIVO_LOG_INFO, adapterFunction<"startCallHistoryFeatureSet">,
             "Starting Call History Feature Set");
    mivo::ScopedLock lock(m_storeLock);
    if (m_started) {
        return;
    }
    std::string user = NerraCoreUtils::FileUtils::escapeFileName(getConfigValue(kLocalClientUserJidKey));
    if (user.empty()) {
        user = kPlaceholderLocalUser;
    }
    Init(NerraCoreUtils::FileUtils::getHistoryFileName(user));
    m_started = true;

    auto monitor = MivoSystemMonitor::SystemMonitorFactory::getInstance();
    if (monitor && m_powerObserver) {
        monitor->addPowerEventObserver(std::weak_ptr<MivoSystemMonitor::PowerEventObserver>(m_powerObserver));
    }
}

void CommunicationHistoryAdapter::stopCallHistoryFeatureSet(ServiceEventList /*events*/) {
    MIVO_LOG(kAdapterLog, MIVO_LOG_INFO, adapterFunction<"stopCallHistoryFeatureSet">,
             "Stopping Call History Feature Set");
    mivo::ScopedLock lock(m_storeLock);
    // The published call list is cleared whether or not the feature set was started.
    DeleteAllCallEvents();

    auto monitor = MivoSystemMonitor::SystemMonitorFactory::getInstance();
    if (monitor && m_powerObserver) {
        monitor->removePowerEventObserver(std::weak_ptr<MivoSystemMonitor::PowerEventObserver>(m_powerObserver));
    }
    if (!m_started) {
        return;
    }
    m_started = false;
    enqueueBackground(makeInstanceTask("CommunicationHistoryAdapter::doAdditionalCleanUp",
                                       [](CommunicationHistoryAdapter& adapter) { adapter.doAdditionalCleanUp(); }),
                      adapterFunction<"stopCallHistoryFeatureSet">);
    {
        mivo::ScopedLock pending(m_pendingLock);
        m_initializationFinished = false;
    }
    mivo::ScopedLock gate(m_initializedLock);
    m_historyManagerInitialized = false;
}

void CommunicationHistoryAdapter::Init(const std::string& path) {
    enqueueBackground(makeInstanceTask("CommunicationHistoryAdapter::Init",
                                       [path](CommunicationHistoryAdapter& adapter) { adapter.InitImpl(path); }),
                      adapterFunction<"Init">);
}

void CommunicationHistoryAdapter::InitImpl(const std::string& path) {
    runsOn(background);
    MIVO_LOG(kAdapterLog, MIVO_LOG_DEBUG, adapterFunction<"InitImpl">,
             "Initiating history adapter with file: " << path);
    NerraCoreUtils::FileUtils::createParentDirectory(path);
    // Nobody else reaches the new store until it is published in m_historyManager, so it is set up
    // before the lock is taken.
    std::shared_ptr<mivo::HistoryManager> store = mivo::HistoryManager::getFileSystemInstance(path);
    if (store) {
        store->initialize();
        store->setMaxEvents(m_maxEventsAtStart);
    }
    {
        mivo::ScopedLock lock(m_storeLock);
        m_historyManager = store;
    }
    m_eventListener = std::make_shared<CommunicationHistoryEventListener>();
    if (store) {
        m_eventListener->attach(store, shared_from_this(), m_unifiedFactory);
    }

    RequestEventsImpl();
    if (publishesRecentChats()) {
        RequestRecentChatEventsImpl();
    }

    // A stop that came before this task ran has queued the clean-up right behind it: the gate and
    // the held tasks then wait for the next start rather than reach a store about to be closed.
    // Holding m_storeLock keeps a stop from slipping in between the check and the release.
    mivo::ScopedLock lock(m_storeLock);
    if (!m_started) {
        MIVO_LOG(kAdapterLog, MIVO_LOG_DEBUG, adapterFunction<"InitImpl">,
                 "Feature set stopped before the store was opened; held tasks stay held");
        return;
    }
    signalForMultiLineUpgrade();
    FinishHistoryManagerInitialization();
}

void CommunicationHistoryAdapter::doAdditionalCleanUp() {
    runsOn(background);
    MIVO_LOG(kAdapterLog, MIVO_LOG_DEBUG, adapterFunction<"doAdditionalCleanUp">, "Cleaning all remaining data");
    if (m_eventListener) {
        m_eventListener->detach();
    }
    mivo::ScopedLock lock(m_storeLock);
    if (m_historyManager) {
        m_historyManager->uninitialize();
    }
}

void CommunicationHistoryAdapter::Destroy() {
    MIVO_LOG(kAdapterLog, MIVO_LOG_INFO, adapterFunction<"Destroy">, "Calling destroy on adapter");
    enqueueBackground(makeInstanceTask("CommunicationHistoryAdapter::Destroy",
                                       [](CommunicationHistoryAdapter& adapter) { adapter.DestroyImpl(); }),
                      adapterFunction<"Destroy">);
}

void CommunicationHistoryAdapter::DestroyImpl() {
    runsOn(background);
    doAdditionalCleanUp();
    auto task = makeInstanceTask("CommunicationHistoryAdapter::unregisterResetDataCallback",
                                 [](CommunicationHistoryAdapter& adapter) { adapter.unregisterResetDataCallback(); });
    if (m_unifiedFactory) {
        enqueueServices(std::move(task), adapterFunction<"DestroyImpl">);
    }
}

void CommunicationHistoryAdapter::DeleteAllCallEvents() {
    if (!m_communicationHistoryService) {
        return;
    }
    auto task = std::make_shared<NerraCoreUtils::FunctionTask>(
        [service = m_communicationHistoryService]() { service->DeleteAllCallEvents(); },
        "Calling CommunicationHistoryServiceImpl::DeleteAllCallEvents from CommunicationHistoryAdapter");
    enqueueServices(std::move(task), adapterFunction<"DeleteAllCallEvents">);
}

bool CommunicationHistoryAdapter::IsFeatureSetStarted(unsigned int type) {
    if (type != kCallHistoryFeatureSetType) {
        return false;
    }
    mivo::ScopedLock lock(m_storeLock);
    return m_started;
}

bool CommunicationHistoryAdapter::IsFeatureSetProvisioned(unsigned int type) {
    if (type != kCallHistoryFeatureSetType) {
        MIVO_LOG(kAdapterLog, MIVO_LOG_WARNING, adapterFunction<"IsFeatureSetProvisioned">,
                 "Unknown feature set type [" << type << "]");
        return false;
    }
    MIVO_LOG(kAdapterLog, MIVO_LOG_INFO, adapterFunction<"IsFeatureSetProvisioned">,
             "Feature set with type " << type << " is provisioned");
    return true;
}

std::vector<unsigned int> CommunicationHistoryAdapter::GetFeatureSetDependencies(unsigned int /*type*/) { return {}; }

std::shared_ptr<UnifiedFactory> CommunicationHistoryAdapter::getUnifiedFactory() { return m_unifiedFactory; }

} // namespace MivoUnified
