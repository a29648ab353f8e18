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
#include "ServicesFramework/ParticipantContact.h"

namespace console {

/// The services of the profile; they keep no call logs (the console never reads them).
[[nodiscard]] MivoUnified::InProcessClientServices makeProfileServices(const Profile& profile,
                                                                      const PhoneNumberNormaliser& normaliser);

/// The profile's contacts as the plug-in asks for a stored participant's, for the parties of a
/// history file the console reads by itself. Only existing contacts are found: nothing is made, so
/// a walk over a large file keeps no memory per party. Shell thread only.
class ProfileContactLookups final : public MivoUnified::ParticipantContactLookups {
public:
    /// The services must outlive the lookups.
    explicit ProfileContactLookups(const MivoUnified::InProcessClientServices& services) : m_services(services) {}

    std::shared_ptr<MivoUnified::Contact> contactByJid(const std::string& jid) override;
    const std::string& translatedNumber(const std::string& number) override;
    std::shared_ptr<MivoUnified::Contact> getOrCreateContact(const std::string& uri, const std::string& number,
                                                            const std::string& displayName) override;

private:
    const MivoUnified::InProcessClientServices& m_services;
    /// The last translation given.
    std::string m_translated;
};

} // namespace console
