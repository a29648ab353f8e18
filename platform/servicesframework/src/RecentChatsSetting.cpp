// The recent-chat list setting.
#include "ServicesFramework/RecentChatsSetting.h"

#include "NerraCoreUtils/StringUtils.h"
#include "ServicesFramework/FeatureSet.h"
#include "ServicesFramework/UnifiedFactory.h"

namespace MivoUnified {

// Only "off", in any letter case, gives false; an empty or unrecognised value counts as on.
bool publishesRecentChats(const std::string& rememberChatListValue) {
    return !NerraCoreUtils::caseInsensitiveStringEquals(rememberChatListValue, "off");
}

bool publishesRecentChats(UnifiedFactory& factory) {
    const auto config = factory.getFeatureSet<ConfigFeatureSet>();
    std::wstring value;
    // The null test must come first; without a config feature set or a successful getValue, the
    // answer defaults to true.
    if (!config || !config->getValue(kRememberChatListKey, value, false)) {
        return true;
    }
    return publishesRecentChats(NerraCoreUtils::toString(value));
}

} // namespace MivoUnified
