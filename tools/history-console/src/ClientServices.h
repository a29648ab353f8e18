#pragma once
// The client services that the console host offers the plug-in, filled from a profile: the
// contact service (signed-in user, contacts, numbers compared in E.164 form), the telephony
// service (the same normalisation as its number translation, one selected device with the
// profile's lines), the system service (extended jid lookup, reset-data manager) and the
// configuration. Built on the main thread; the services themselves may be used from any thread.
#include "PhoneNumbers.h"
#include "Profile.h"

#include "ServicesFramework/InProcessConfigFeatureSet.h"
#include "ServicesFramework/InProcessContactService.h"
#include "ServicesFramework/InProcessSystemService.h"
#include "ServicesFramework/InProcessTelephonyService.h"
#include "ServicesFramework/UnifiedFactory.h"

#include <memory>

namespace console {

struct ClientServices {
    std::shared_ptr<MivoUnified::InProcessContactService> contacts;
    std::shared_ptr<MivoUnified::InProcessTelephonyService> telephony;
    std::shared_ptr<MivoUnified::InProcessSystemService> system;
    std::shared_ptr<MivoUnified::InProcessConfigFeatureSet> config;

    /// Registers each under its interface in the factory's registries.
    void registerWith(MivoUnified::UnifiedFactory& factory) const;
    /// Drops the services' records of the calls they received; the host never reads them.
    void forgetCalls() const;
};

[[nodiscard]] ClientServices makeClientServices(const Profile& profile, const PhoneNumberNormaliser& normaliser);

} // namespace console
