#pragma once
// The client services a host offers the plug-in, and the in-process ones it offers by default.
// The plug-in looks each up in the factory by its interface; any of them may be missing, and the
// plug-in then does without (no contact matching, numbers untranslated, no reset-data callback,
// default configuration). Built and registered on the host's thread before the plug-in is
// injected; the services themselves may be called from any thread.
#include "MivoExport.h"
#include "ServicesFramework/ContactService.h"
#include "ServicesFramework/FeatureSet.h"
#include "ServicesFramework/InProcessConfigFeatureSet.h"
#include "ServicesFramework/InProcessContactService.h"
#include "ServicesFramework/InProcessSystemService.h"
#include "ServicesFramework/InProcessTelephonyService.h"
#include "ServicesFramework/SystemService.h"
#include "ServicesFramework/TelephonyService.h"
#include "ServicesFramework/UnifiedFactory.h"

#include <memory>
#include <string>

namespace MivoUnified {

/// One service per interface; an empty pointer is not registered at all.
struct MIVO_EXPORT ClientServices {
    /// Registry ids of the client services: any numbers but the plug-in's own 1400.
    static constexpr unsigned int kContactServiceId = 1;
    static constexpr unsigned int kTelephonyServiceId = 2;
    static constexpr unsigned int kSystemServiceId = 3;
    static constexpr unsigned int kConfigFeatureSetId = 4;

    std::shared_ptr<ContactService> contacts;
    std::shared_ptr<TelephonyService> telephony;
    std::shared_ptr<SystemService> system;
    /// Holds "LocalClientUserJID" (whose history the plug-in opens) and "RememberChatListForDesktop".
    std::shared_ptr<ConfigFeatureSet> config;

    /// Registers each present service in the factory under its interface and its id.
    void registerWith(UnifiedFactory& factory) const;
};

/// The in-process services of the framework library, typed so that a host can fill them (contacts,
/// lines, configuration values) before and while the plug-in runs.
struct MIVO_EXPORT InProcessClientServices {
    std::shared_ptr<InProcessContactService> contacts;
    std::shared_ptr<InProcessTelephonyService> telephony;
    std::shared_ptr<InProcessSystemService> system;
    std::shared_ptr<InProcessConfigFeatureSet> config;

    /// All four, with `localUser` signed in (shown as `displayName`) and configured as
    /// "LocalClientUserJID"; an empty user signs nobody in and configures nothing. The services
    /// keep a log of the calls they receive, as tests want; see setKeepingCalls.
    [[nodiscard]] static InProcessClientServices make(const std::string& localUser, const std::string& displayName);

    /// Whether the contact, telephony and system services keep their call logs. A host that runs
    /// for long turns it off: the logs would otherwise grow with every call and chat.
    void setKeepingCalls(bool keeping) const;

    /// The same services by their interfaces (empty ones stay empty).
    [[nodiscard]] ClientServices interfaces() const;
};

} // namespace MivoUnified
