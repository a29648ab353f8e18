#pragma once
// The client services that the console host offers the plug-in, filled from a profile: the
// contact service (signed-in user, contacts, numbers compared in E.164 form), the telephony
// service (the same normalisation as its number translation, one selected device with the
// profile's lines), the system service (extended jid lookup, reset-data manager) and the
// configuration. The embedding host registers them. Built on the main thread; the services
// themselves may be used from any thread.
#include "PhoneNumbers.h"
#include "Profile.h"

#include "EmbeddedHost/ClientServices.h"

namespace console {

/// The services of the profile; they keep no call logs (the console never reads them).
[[nodiscard]] MivoUnified::InProcessClientServices makeProfileServices(const Profile& profile,
                                                                      const PhoneNumberNormaliser& normaliser);

} // namespace console
