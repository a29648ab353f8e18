// Filling the in-process client services from a profile.
#include "ClientServices.h"

#include "NerraCoreUtils/StringUtils.h"
#include "ServicesFramework/SimpleContact.h"

namespace console {
namespace {

// Registry ids of the client services: any numbers but the plug-in's own 1400.
constexpr unsigned int kContactServiceId = 1;
// The first three ids go into the service registry and must differ from one another there. The
// configuration goes into the feature set registry.
constexpr unsigned int kTelephonyServiceId = 2;
constexpr unsigned int kSystemServiceId = 3;
constexpr unsigned int kConfigFeatureSetId = 4;

// Makes a new contact object from the profile's data; the signed-in user and the ordinary contacts
// both go through it, so they are built alike.
std::shared_ptr<MivoUnified::SimpleContact> contactOf(const ProfileContact& contact) {
    return std::make_shared<MivoUnified::SimpleContact>(contact.jid, contact.name, contact.numbers, contact.sipUris);
}

} // namespace

// Builds the four services from the profile without registering them; registerWith does that as a
// separate step.
ClientServices makeClientServices(const Profile& profile, const PhoneNumberNormaliser& normaliser) {
    ClientServices services;
    services.contacts = std::make_shared<MivoUnified::InProcessContactService>();
    // A profile may have no user, and then the contact service is left without a client user.
    if (profile.user) {
        services.contacts->setClientUser(contactOf(*profile.user));
    }
    for (const auto& contact : profile.contacts) {
        services.contacts->addContact(contactOf(contact));
    }
    services.contacts->setNumberNormaliser(normaliser);

    services.telephony = std::make_shared<MivoUnified::InProcessTelephonyService>();
    // Gets the same normaliser as the contact service, so that a number translated for a call and
    // a number looked up among the contacts take the same form.
    services.telephony->setNumberTranslator(normaliser);
    // Without lines there is no device at all, and none is selected. With lines, one device
    // carries them all and the same object is both added and selected.
    if (!profile.lines.empty()) {
        auto device = std::make_shared<MivoUnified::SimpleTelephonyDevice>();
        for (const auto& line : profile.lines) {
            device->addLine(std::make_shared<MivoUnified::SimpleTelephonyLine>(line.id, line.number));
        }
        services.telephony->addDevice(device);
        services.telephony->setSelectedDevice(device);
    }

    services.system = std::make_shared<MivoUnified::InProcessSystemService>();
    services.system->setExtendedJidLookup(profile.extendedJidLookup);

    services.config = std::make_shared<MivoUnified::InProcessConfigFeatureSet>();
    for (const auto& [key, value] : profile.config) {
        // The profile keeps narrow strings while the feature set takes wide ones, so both key and
        // value are converted.
        services.config->setValue(NerraCoreUtils::toWString(key), NerraCoreUtils::toWString(value));
    }
    return services;
}

// The template argument names the interface under which each service is registered, not its
// in-process class.
void ClientServices::registerWith(MivoUnified::UnifiedFactory& factory) const {
    factory.getServiceRegistry().addItem<MivoUnified::ContactService>(kContactServiceId, contacts);
    factory.getServiceRegistry().addItem<MivoUnified::TelephonyService>(kTelephonyServiceId, telephony);
    factory.getServiceRegistry().addItem<MivoUnified::SystemService>(kSystemServiceId, system);
    factory.getFeatureSetRegistry().addItem<MivoUnified::ConfigFeatureSet>(kConfigFeatureSetId, config);
}

// Can be const because only the services pointed to change, not the pointers. The configuration is
// left out; only the other three are cleared.
void ClientServices::forgetCalls() const {
    contacts->clearCalls();
    telephony->clearCalls();
    system->clearCalls();
}

} // namespace console
