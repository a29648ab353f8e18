#pragma once
// Which contact a stored participant of a history event is: the one rule the plug-in follows when
// it builds an item, kept here so that a host reading a history file by itself names the parties
// as the plug-in would. Tried in order: the jid; then the number (final once tried), a SIP URI as
// the uri untranslated, a telephone number translated; then a display name other than "Unknown".
// The caller's thread; the lookups say what they lock.
#include "MivoExport.h"
#include "ServicesFramework/Contact.h"

#include <memory>
#include <string>

namespace MivoUnified {

/// The questions the rule asks; the plug-in answers them through its per-publication cache of the
/// client's services, a host from its own services.
class MIVO_EXPORT ParticipantContactLookups {
public:
    virtual ~ParticipantContactLookups() = default;
    /// The contact of the jid, or empty.
    virtual std::shared_ptr<Contact> contactByJid(const std::string& jid) = 0;
    /// The number as the telephony service translates it (the number itself without one).
    virtual const std::string& translatedNumber(const std::string& number) = 0;
    /// The contact for these details (made, where the lookups make contacts), or empty.
    virtual std::shared_ptr<Contact> getOrCreateContact(const std::string& uri, const std::string& number,
                                                        const std::string& displayName) = 0;
};

/// The contact found and the steps that were tried, for the caller's trace.
struct ParticipantContact {
    std::shared_ptr<Contact> contact;
    bool triedJid = false;
    bool triedNumber = false;
    bool triedDisplayName = false;
};

[[nodiscard]] MIVO_EXPORT ParticipantContact matchParticipantContact(ParticipantContactLookups& lookups,
                                                                     const std::string& jid,
                                                                     const std::string& number,
                                                                     const std::string& displayName);

} // namespace MivoUnified
