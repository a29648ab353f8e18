// The plug-in's entry, which creates the service object and the adapter and registers both, and
// the compatibility query a host asks first.
#include "CommunicationHistoryService/InjectCommunicationHistoryService.h"

#include "featuresets/adapters/CommunicationServiceAdapter/CommunicationHistoryAdapter.h"
#include "services/impl/CommunicationHistoryServiceImpl.h"

namespace {
/// The call-history feature-set type, also the id of both registrations.
constexpr unsigned int kCallHistoryId = 1400;
} // namespace

extern "C" MIVO_EXPORT void InjectCommunicationHistoryService(std::shared_ptr<MivoUnified::UnifiedFactory> factory) {
    using namespace MivoUnified;
    if (!factory) {
        MIVO_LOG(kAdapterLog, MIVO_LOG_ERROR, "InjectCommunicationHistoryService", "Unified Factory is NULL");
        return;
    }
    // The service goes first: the adapter's constructor looks it up in the factory and keeps it.
    std::shared_ptr<CommunicationHistoryService> service = std::make_shared<CommunicationHistoryServiceImpl>(factory);
    factory->getServiceRegistry().addItem<CommunicationHistoryService>(kCallHistoryId, service);

    std::shared_ptr<FeatureSetAdapter> adapter = CommunicationHistoryAdapter::getInstance(factory);
    factory->getFeatureSetRegistry().addItem<CallHistoryFeatureSet>(
        kCallHistoryId, std::dynamic_pointer_cast<CallHistoryFeatureSet>(adapter));
}

extern "C" MIVO_EXPORT const CommunicationHistoryPluginAbi* CommunicationHistoryPluginAbiQuery() {
    static constexpr CommunicationHistoryPluginAbi kAnswer{
        sizeof(CommunicationHistoryPluginAbi),
        kCommunicationHistoryPluginAbiVersion,
        communicationHistoryCxxRuntime(),
        CHS_PROJECT_VERSION,
    };
    return &kAnswer;
}
