// Filling the in-process client services from a profile.
#include "ProfileServices.h"

#include "NerraCoreUtils/StringUtils.h"
#include "ServicesFramework/SimpleContact.h"

namespace console {
namespace {

// Each call makes a new object, so a user who is also listed among the contacts is represented by
// two separate ones.
std::shared_ptr<MivoUnified::SimpleContact> contactOf(const ProfileContact& contact) {
    return std::make_shared<MivoUnified::SimpleContact>(contact.jid, contact.name, contact.numbers, contact.sipUris);
}

} // namespace

MivoUnified::InProcessClientServices makeProfileServices(const Profile& profile, const PhoneNumberNormaliser& normaliser) {
    // The user and the configuration come from the profile alone.
    auto services = MivoUnified::InProcessClientServices::make("", "");
    services.setKeepingCalls(false);
    if (profile.user) {
        services.contacts->setClientUser(contactOf(*profile.user));
    }
    for (const auto& contact : profile.contacts) {
        services.contacts->addContact(contactOf(contact));
    }
    // Contacts and telephony get the same normaliser, so both sides agree on a number's form: with
    // region "US" and area code "202", "555-0100" becomes "+12025550100" in either.
    services.contacts->setNumberNormaliser(normaliser);

    services.telephony->setNumberTranslator(normaliser);
    // Without lines no device is added or selected. Otherwise the device receives its lines before
    // it is handed to the telephony service.
    if (!profile.lines.empty()) {
        auto device = std::make_shared<MivoUnified::SimpleTelephonyDevice>();
        for (const auto& line : profile.lines) {
            device->addLine(std::make_shared<MivoUnified::SimpleTelephonyLine>(line.id, line.number));
        }
        services.telephony->addDevice(device);
        services.telephony->setSelectedDevice(device);
    }

    services.system->setExtendedJidLookup(profile.extendedJidLookup);

    for (const auto& [key, value] : profile.config) {
        services.config->setValue(NerraCoreUtils::toWString(key), NerraCoreUtils::toWString(value));
    }
    return services;
}

// Without a system service the plain lookup is used. The contact service is not tested for null,
// here or in getOrCreateContact, so it has to be present.
std::shared_ptr<MivoUnified::Contact> ProfileContactLookups::contactByJid(const std::string& jid) {
    if (m_services.system && m_services.system->isExtendedJidLookup()) {
        return m_services.contacts->getContactByJidEx(jid, "", false);
    }
    return m_services.contacts->getContactByJid(jid);
}

// The result is kept in a member because a reference is returned. The next call overwrites it, so
// a caller that needs two translations must copy the first. Without a telephony service the number
// passes through unchanged.
const std::string& ProfileContactLookups::translatedNumber(const std::string& number) {
    m_translated = m_services.telephony ? m_services.telephony->translateNumber(number) : number;
    return m_translated;
}

std::shared_ptr<MivoUnified::Contact> ProfileContactLookups::getOrCreateContact(const std::string& uri,
                                                                               const std::string& number,
                                                                               const std::string& displayName) {
    return m_services.contacts->getOrCreateContact(uri, number, displayName, false);
}

} // namespace console
