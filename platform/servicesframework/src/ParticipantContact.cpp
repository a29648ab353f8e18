// The contact of a stored participant: jid, then number, then display name.
#include "ServicesFramework/ParticipantContact.h"

#include "NerraCoreUtils/StringUtils.h"

namespace MivoUnified {

ParticipantContact matchParticipantContact(ParticipantContactLookups& lookups, const std::string& jid,
                                           const std::string& number, const std::string& displayName) {
    static const std::string kNone;
    ParticipantContact matched;
    if (!jid.empty()) {
        matched.contact = lookups.contactByJid(jid);
        matched.triedJid = true;
    }
    if (matched.contact) {
        return matched;
    }
    if (!number.empty()) {
        // A SIP URI goes as the uri, untranslated; a telephone number as the translated number.
        matched.contact = NerraCoreUtils::isValidSipUri(number)
                              ? lookups.getOrCreateContact(number, kNone, displayName)
                              : lookups.getOrCreateContact(kNone, lookups.translatedNumber(number), displayName);
        matched.triedNumber = true;
    } else if (!displayName.empty() && displayName != "Unknown") {
        matched.contact = lookups.getOrCreateContact(displayName, "", displayName);
        matched.triedDisplayName = true;
    }
    return matched;
}

} // namespace MivoUnified
