// Modules under the plug-in's name that a host must refuse: built once per variant, each a
// library of its own. A host that calls the entry of one of them has failed, so the entry aborts.
#include "CommunicationHistoryService/InjectCommunicationHistoryService.h"

#include <cstdlib>

extern "C" MIVO_EXPORT void InjectCommunicationHistoryService(std::shared_ptr<MivoUnified::UnifiedFactory> /*factory*/) {
    std::abort();
}

#ifdef FAKE_PLUGIN_ABI_VERSION
extern "C" MIVO_EXPORT const CommunicationHistoryPluginAbi* CommunicationHistoryPluginAbiQuery() {
    static constexpr CommunicationHistoryPluginAbi kAnswer{
        sizeof(CommunicationHistoryPluginAbi), FAKE_PLUGIN_ABI_VERSION, communicationHistoryCxxRuntime(), "9.9.9"};
    return &kAnswer;
}
#endif
