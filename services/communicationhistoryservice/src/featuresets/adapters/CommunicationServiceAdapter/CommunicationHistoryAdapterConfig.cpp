// Configuration lookup through the configuration feature set.
#include "featuresets/adapters/CommunicationServiceAdapter/CommunicationHistoryAdapter.h"

#include "NerraCoreUtils/StringUtils.h"
#include "ServicesFramework/RecentChatsSetting.h"

namespace MivoUnified {

std::string CommunicationHistoryAdapter::getConfigValue(const std::wstring& key) const {
    constexpr const char* kFunction = adapterFunction<"getConfigValue">;
    if (!m_unifiedFactory) {
        MIVO_LOG(kAdapterLog, MIVO_LOG_WARNING, kFunction,
                 "The unifiedFactory does not exist. Cannot get the requested key");
        return {};
    }
    auto config = m_unifiedFactory->getFeatureSet<ConfigFeatureSet>();
    if (!config) {
        MIVO_LOG(kAdapterLog, MIVO_LOG_WARNING, kFunction, "The Config FeatureSet does not exist. Cannot get the key");
        return {};
    }
    // A value the feature set fills but does not vouch for (false) counts as missing.
    std::wstring value;
    if (!config->getValue(key, value, false) || value.empty()) {
        return {};
    }
    return NerraCoreUtils::toString(value);
}

bool CommunicationHistoryAdapter::publishesRecentChats() const {
    return MivoUnified::publishesRecentChats(getConfigValue(kRememberChatListKey));
}

} // namespace MivoUnified
