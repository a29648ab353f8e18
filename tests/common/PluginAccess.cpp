// The tests' hosts: their settings and their view of the injected plug-in.
#include "PluginAccess.h"

#include "AdapterTestPeer.h"

#include "CommunicationHistoryService/InjectCommunicationHistoryService.h"
#include "featuresets/adapters/CommunicationServiceAdapter/CommunicationHistoryAdapter.h"

#include <gtest/gtest.h>

namespace testsupport {

// An empty registry item, or one of another class, comes out of the cast as an empty pointer,
// which storeOf and serviceOf accept.
std::shared_ptr<MivoUnified::CommunicationHistoryAdapter> registeredAdapter(MivoUnified::UnifiedFactory& factory) {
    return std::dynamic_pointer_cast<MivoUnified::CommunicationHistoryAdapter>(
        factory.getFeatureSetRegistry().getItem(MivoUnified::EmbeddedHost::kFeatureSetType));
}

// The peer copies the pointer under the adapter's store lock, so the caller shares ownership and
// its store outlives a replacement by the next start.
std::shared_ptr<mivo::HistoryManager> storeOf(const std::shared_ptr<MivoUnified::CommunicationHistoryAdapter>& adapter) {
    return adapter ? AdapterTestPeer::store(*adapter) : nullptr;
}

std::shared_ptr<MivoUnified::CommunicationHistoryServiceImpl> serviceOf(
    const std::shared_ptr<MivoUnified::CommunicationHistoryAdapter>& adapter) {
    return adapter ? AdapterTestPeer::service(*adapter) : nullptr;
}

// Fields not set here keep their defaults; LinkedPluginHost adjusts backgroundDispatcher on the
// result before it builds the host.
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
    // An empty text means success. ADD_FAILURE marks the test failed without ending it, so the
    // caller runs on and may find adapter() empty.
    if (const auto error = host.open(); !error.empty()) {
        ADD_FAILURE() << "the plug-in could not be injected: " << error;
    }
}

} // namespace testsupport
