#pragma once
// Whether the plug-in publishes the recent-chat list: the client's "RememberChatListForDesktop"
// setting, read in one place by the plug-in and by a host that must know what the plug-in will
// publish. Any thread.
#include "MivoExport.h"

#include <string>

namespace MivoUnified {

class UnifiedFactory;

/// The configuration key of the setting.
inline constexpr wchar_t kRememberChatListKey[] = L"RememberChatListForDesktop";

/// True unless the setting's value is "off" (case ignored); missing or empty: published.
[[nodiscard]] MIVO_EXPORT bool publishesRecentChats(const std::string& rememberChatListValue);

/// The same, for the value the factory's configuration feature set vouches for (a value it does
/// not vouch for, or no feature set at all, counts as missing).
[[nodiscard]] MIVO_EXPORT bool publishesRecentChats(UnifiedFactory& factory);

} // namespace MivoUnified
