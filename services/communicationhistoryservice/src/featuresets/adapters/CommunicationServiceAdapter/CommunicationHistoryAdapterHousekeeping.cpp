// Reset of the user's history data (the reset-data callback's registration and the removal of the
// history directory) and the feature set's power-event operation.
#include "featuresets/adapters/CommunicationServiceAdapter/CommunicationHistoryAdapter.h"

#include "NerraCoreUtils/FileUtils.h"
#include "ServicesFramework/SystemService.h"
#include "featuresets/adapters/CommunicationServiceAdapter/CommunicationHistoryServiceResetDataCallback.h"

namespace MivoUnified {
namespace {

/// The system service's keeper of reset-data callbacks; empty when the factory, the service or
/// the manager is missing.
std::shared_ptr<ResetDataManager> resetDataManagerOf(const std::shared_ptr<UnifiedFactory>& factory) {
    auto system = factory ? factory->getService<SystemService>() : nullptr;
    return system ? system->getResetDataManager() : nullptr;
}

} // namespace

void CommunicationHistoryAdapter::registerResetDataCallback() {
    runsOn(services);
    constexpr const char* kFunction = adapterFunction<"registerResetDataCallback">;
    MIVO_LOG(kAdapterLog, MIVO_LOG_DEBUG, kFunction, "Registering reset data callback");
    auto manager = resetDataManagerOf(m_unifiedFactory);
    if (!manager) {
        return;
    }
    manager->addResetDataCallback(m_resetDataCallback);
    MIVO_LOG(kAdapterLog, MIVO_LOG_DEBUG, kFunction, "registerResetDataCallback, callback registered");
}

void CommunicationHistoryAdapter::unregisterResetDataCallback() {
    runsOn(services);
    constexpr const char* kFunction = adapterFunction<"unregisterResetDataCallback">;
    MIVO_LOG(kAdapterLog, MIVO_LOG_DEBUG, kFunction, "Unregistering reset data callback");
    auto manager = resetDataManagerOf(m_unifiedFactory);
    if (!manager) {
        return;
    }
    manager->removeResetDataCallback(m_resetDataCallback);
    MIVO_LOG(kAdapterLog, MIVO_LOG_DEBUG, kFunction, "unregisterResetDataCallback, callback unregistered");
}

void CommunicationHistoryAdapter::resetData() {
    constexpr const char* kFunction = adapterFunction<"resetData">;
    const std::string directory = NerraCoreUtils::FileUtils::getHistoryDirectory();
    if (NerraCoreUtils::FileUtils::isDirectory(directory)) {
        MIVO_LOG(kAdapterLog, MIVO_LOG_DEBUG, kFunction,
                 "resetData, user directory " << directory << " will be removed");
        // The store lets go of its file first: a store that finds its open file removed takes it
        // for an accident and carries what it held into a new file, which would undo the reset.
        // It opens a fresh file at its next use.
        bool storeWasOpen = false;
        {
            mivo::ScopedLock lock(m_storeLock);
            if (m_started && m_historyManager) {
                m_historyManager->discard();
                storeWasOpen = true;
            }
        }
        // Never follows a link: whatever a link inside points to stays untouched.
        if (NerraCoreUtils::FileUtils::removeDirectory(directory)) {
            MIVO_LOG(kAdapterLog, MIVO_LOG_DEBUG, kFunction, "resetData, user directory removed");
        } else {
            MIVO_LOG(kAdapterLog, MIVO_LOG_ERROR, kFunction, "resetData, user directory " << directory
                                                    << " could not be removed completely");
        }
        if (storeWasOpen) {
            enqueueBackground(makeInstanceTask("CommunicationHistoryAdapter::publishListsAfterReset",
                                               [](CommunicationHistoryAdapter& adapter) {
                                                   adapter.publishListsAfterReset();
                                               }),
                              kFunction);
        }
    } else {
        MIVO_LOG(kAdapterLog, MIVO_LOG_ERROR, kFunction,
                 "History data can't be reset as there is no call history folder");
    }

    // Tasks held until the store opens belong to the data being reset: drop them unrun. They are
    // released outside the lock, as their captured objects may do work when they go.
    std::list<std::shared_ptr<mivo::Task>> dropped;
    {
        mivo::ScopedLock lock(m_pendingLock);
        dropped.swap(m_pendingTasks);
    }
}

void CommunicationHistoryAdapter::publishListsAfterReset() {
    runsOn(background);
    mivo::ScopedLock lock(m_storeLock);
    if (!m_started || !m_historyManager) {
        return;
    }
    // The store holds no file until its next use; the lists are those of an empty history. They
    // are not read from the store, which would make the file (and its directory) again at once.
    const auto none = std::make_shared<std::vector<std::shared_ptr<mivo::HistoryItem>>>();
    publishRecords(none, false);
    if (publishesRecentChats()) {
        publishRecords(none, true);
    }
}

void CommunicationHistoryAdapter::ProcessPowerEvent(MivoSystemMonitor::PowerEventType) {
    // Power events reach the service through CallHistorySystemMonitorObserver.
}

} // namespace MivoUnified
