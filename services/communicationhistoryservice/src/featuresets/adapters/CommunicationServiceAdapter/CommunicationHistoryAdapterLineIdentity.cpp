// Line identities for multi-line telephony and the initialization gate.
//
// A stored call whose local participant has no line id gets one: from the line number it already
// carries (looked up among the selected device's lines, "1" when none matches), or else from the
// line id the client reports. The first pass runs on the caller's thread under storeLock; what it
// cannot settle goes to the background dispatcher, which first waits for the store to be open:
//
//   caller ── UpdateLineID ── addLineIDForMultiLine (storeLock, one store batch) ── true: done
//                                   │ false: ExecuteTask
//                                   ▼
//   background ── UpdateLineIDImpl ── waitForHistoryManagerInitialized (initializedLock, timed)
//                                   └─ storeLock: updateLocalLineID when some call still lacks one
//
// The gate is opened by InitImpl (signalForMultiLineUpgrade) and closed again by a stop. As the
// opening runs on the background dispatcher too, a line-id update queued before it cannot be
// released by it: it waits the whole m_initializationWaitMs and is dropped.
#include "featuresets/adapters/CommunicationServiceAdapter/CommunicationHistoryAdapter.h"

#include "ServicesFramework/TelephonyService.h"

namespace MivoUnified {
namespace {

/// Calls of desk phones carry no line of ours; only other calls with a local side take part.
bool takesPartInUpgrade(const mivo::HistoryItem& event) {
    return event.getProtocolType() != mivo::HistoryProtocolTypeDeskPhone && event.getLocalParticipant() != nullptr;
}

/// The telephony service, looked up anew at each use; empty without a factory or service.
std::shared_ptr<TelephonyService> telephonyService(const std::shared_ptr<UnifiedFactory>& factory) {
    return factory ? factory->getService<TelephonyService>() : nullptr;
}

} // namespace

void CommunicationHistoryAdapter::UpdateLineID(unsigned int lineId) {
    MIVO_LOG(kAdapterLog, MIVO_LOG_DEBUG, adapterFunction<"UpdateLineID">, "Update Local Number");
    if (addLineIDForMultiLine()) {
        return;
    }
    ExecuteTask(makeInstanceTask("CommunicationHistoryAdapter::UpdateLineIDImpl",
                                 [lineId](CommunicationHistoryAdapter& adapter) { adapter.UpdateLineIDImpl(lineId); }));
}

void CommunicationHistoryAdapter::UpdateLineIDImpl(unsigned int lineId) {
    runsOn(background);
    constexpr const char* kFunction = adapterFunction<"UpdateLineIDImpl">;
    if (!waitForHistoryManagerInitialized()) {
        MIVO_LOG(kAdapterLog, MIVO_LOG_WARNING, kFunction, "Wait manager init time out, return");
        return;
    }
    mivo::ScopedLock lock(m_storeLock);
    if (!m_historyManager) {
        return;
    }
    if (isUpgradedToMultiLine()) {
        m_historyManager->updateLocalLineID(lineId);
        return;
    }
    MIVO_LOG(kAdapterLog, MIVO_LOG_DEBUG, kFunction, "Not upgrade to multiline");
}

bool CommunicationHistoryAdapter::addLineIDForMultiLine() {
    constexpr const char* kFunction = adapterFunction<"addLineIDForMultiLine">;
    // Held throughout, so no command changes a participant between its read and its update. The
    // telephony lookups made meanwhile never call back into the adapter.
    mivo::ScopedLock lock(m_storeLock);
    if (!m_historyManager) {
        MIVO_LOG(kAdapterLog, MIVO_LOG_WARNING, kFunction, "m_mivoHistoryManager is NULL");
        return false;
    }
    bool upgraded = false;
    // One batch: every upgraded call goes into one transaction with one sync.
    m_historyManager->runBatch([&]() REQUIRES(m_storeLock) {
        auto events = m_historyManager->getCallHistoryItems();
        if (!events) {
            MIVO_LOG(kAdapterLog, MIVO_LOG_WARNING, kFunction, "mivoEvents is NULL");
            return;
        }
        for (const auto& event : *events) {
            if (!event || !takesPartInUpgrade(*event)) {
                continue;
            }
            auto local = event->getLocalParticipant();
            if (!local->getLineID().empty() || local->GetNumber().empty()) {
                continue;
            }
            MIVO_LOG(kAdapterLog, MIVO_LOG_DEBUG, kFunction,
                     "No line id info, but has line number info of localparticipant, upgrade to MultiLine");
            upgraded = true;
            local->setLineID(getLineIDfromLineNumber(local->GetNumber()));
            m_historyManager->updateLocalParticipant(event->getId(), local);
        }
    });
    return upgraded;
}

bool CommunicationHistoryAdapter::isUpgradedToMultiLine() {
    constexpr const char* kFunction = adapterFunction<"isUpgradedToMultiLine">;
    auto events = m_historyManager->getCallHistoryItems();
    if (!events) {
        MIVO_LOG(kAdapterLog, MIVO_LOG_WARNING, kFunction, "mivoEvents is NULL");
        return false;
    }
    for (const auto& event : *events) {
        if (event && takesPartInUpgrade(*event) && event->getLocalParticipant()->getLineID().empty()) {
            MIVO_LOG(kAdapterLog, MIVO_LOG_DEBUG, kFunction,
                     "No line id info of localparticipant, is upgrade to MultiLine");
            return true;
        }
    }
    return false;
}

std::string CommunicationHistoryAdapter::getLineIDfromLineNumber(std::string number) {
    constexpr const char* kFunction = adapterFunction<"getLineIDfromLineNumber">;
    // Without a matching line a call is put on the first line.
    const std::string kDefaultLineId = "1";
    auto telephony = telephonyService(m_unifiedFactory);
    if (!telephony) {
        return kDefaultLineId;
    }
    auto device = telephony->getSelectedDevice();
    if (!device) {
        MIVO_LOG(kAdapterLog, MIVO_LOG_DEBUG, kFunction, "no selected device");
        return kDefaultLineId;
    }
    auto lines = device->getLines();
    if (!lines || lines->empty()) {
        MIVO_LOG(kAdapterLog, MIVO_LOG_DEBUG, kFunction, "no lines");
        return kDefaultLineId;
    }
    for (const auto& line : *lines) {
        if (line && line->getLineNumber() == number) {
            MIVO_LOG(kAdapterLog, MIVO_LOG_DEBUG, kFunction, "Success to find the line number");
            // Signed, as the published item reads it back (see AddCallHistoryEventSpecLine).
            return std::to_string(static_cast<std::int32_t>(line->getLineIdentifier()));
        }
    }
    return kDefaultLineId;
}

std::string CommunicationHistoryAdapter::getLineNumberByLineID(unsigned int lineId) {
    auto telephony = telephonyService(m_unifiedFactory);
    auto device = telephony ? telephony->getSelectedDevice() : nullptr;
    if (!device) {
        return {};
    }
    auto line = device->getLineById(lineId);
    return line ? line->getLineNumber() : std::string();
}

void CommunicationHistoryAdapter::signalForMultiLineUpgrade() {
    MIVO_LOG(kAdapterLog, MIVO_LOG_DEBUG, adapterFunction<"signalForMultiLineUpgrade">,
             "Initialization completed, signal For MultiLine Upgrade");
    mivo::ScopedLock lock(m_initializedLock);
    m_historyManagerInitialized = true;
    m_initializedCondition.signal();
}

bool CommunicationHistoryAdapter::waitForHistoryManagerInitialized() {
    constexpr const char* kFunction = adapterFunction<"waitForHistoryManagerInitialized">;
    MIVO_LOG(kAdapterLog, MIVO_LOG_DEBUG, kFunction, "wait For HistoryManager Initialized");
    int rc = 0;
    {
        mivo::ScopedLock lock(m_initializedLock);
        if (m_historyManagerInitialized) {
            return true;
        }
        // One wait, without a second look at the flag: the caller checks the store itself.
        rc = m_initializedCondition.timedWait(m_initializedLock, m_initializationWaitMs);
    }
    MIVO_LOG(kAdapterLog, MIVO_LOG_DEBUG, kFunction, "rc: " << rc);
    if (rc > 0) {
        MIVO_LOG(kAdapterLog, MIVO_LOG_WARNING, kFunction, "Wait for HistoryManager Initialized TimeOut");
        return false;
    }
    return true;
}

void CommunicationHistoryAdapter::onLocalNumberUpdated() {
    runsOn(services);
    MIVO_LOG(kAdapterLog, MIVO_LOG_DEBUG, adapterFunction<"onLocalNumberUpdated">,
             "Updating Local Number when Upgrade to MultiLine");
    // The services (user-interface) thread never waits for storeLock, which a background batch of
    // recordings holds across its sync: the flag is an atomic, and the whole-list read goes to the
    // background dispatcher, behind the writes queued before it.
    if (m_started.load(std::memory_order_acquire)) {
        RequestEvents();
    }
}

} // namespace MivoUnified
