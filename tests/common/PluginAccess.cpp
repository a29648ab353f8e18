#include "PluginAccess.h"

#include "CommunicationHistoryService/InjectCommunicationHistoryService.h"
#include "featuresets/adapters/CommunicationServiceAdapter/CommunicationHistoryAdapter.h"
#include "support/Mutex.h"

#include <gtest/gtest.h>

namespace testsupport {
struct PluginAccessTag {};
} // namespace testsupport

/// The view of the adapter's private members that every test host shares.
template <>
class MivoUnified::CommunicationHistoryAdapterTestPeer<testsupport::PluginAccessTag> {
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

using Peer = MivoUnified::CommunicationHistoryAdapterTestPeer<PluginAccessTag>;

std::shared_ptr<MivoUnified::CommunicationHistoryAdapter> registeredAdapter(MivoUnified::UnifiedFactory& factory) {
    return std::dynamic_pointer_cast<MivoUnified::CommunicationHistoryAdapter>(
        factory.getFeatureSetRegistry().getItem(MivoUnified::EmbeddedHost::kFeatureSetType));
}

std::shared_ptr<mivo::HistoryManager> storeOf(const std::shared_ptr<MivoUnified::CommunicationHistoryAdapter>& adapter) {
    return adapter ? Peer::store(*adapter) : nullptr;
}

std::shared_ptr<MivoUnified::CommunicationHistoryServiceImpl> serviceOf(
    const std::shared_ptr<MivoUnified::CommunicationHistoryAdapter>& adapter) {
    return adapter ? Peer::service(*adapter) : nullptr;
}

MivoUnified::EmbeddedHost::Settings linkedPluginSettings(const std::string& historyRoot,
                                                        MivoUnified::EmbeddedHost::DispatcherKind dispatchers,
                                                        const MivoUnified::InProcessClientServices& services) {
    MivoUnified::EmbeddedHost::Settings settings;
    settings.historyRoot = historyRoot;
    settings.dispatchers = dispatchers;
    settings.clientServices = services.interfaces();
    settings.linkedEntry = &InjectCommunicationHistoryService;
    return settings;
}

void openOrFail(MivoUnified::EmbeddedHost& host) {
    if (const auto error = host.open(); !error.empty()) {
        ADD_FAILURE() << "the plug-in could not be injected: " << error;
    }
}

} // namespace testsupport
