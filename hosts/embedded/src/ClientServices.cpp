// Registering client services, and the in-process set a host offers by default.
#include "EmbeddedHost/ClientServices.h"

#include "NerraCoreUtils/StringUtils.h"
#include "ServicesFramework/SimpleContact.h"

namespace MivoUnified {

// Puts client services into the factory's registries and builds the in-process set that can supply
// them. A set from make() passes through interfaces() to become a ClientServices, which
// registerWith() then registers. Both structs hold shared pointers to the same objects, so values
// filled in through the typed set also show through the interfaces.
void ClientServices::registerWith(UnifiedFactory& factory) const {
    if (contacts) {
        factory.getServiceRegistry().addItem<ContactService>(kContactServiceId, contacts);
    }
    if (telephony) {
        factory.getServiceRegistry().addItem<TelephonyService>(kTelephonyServiceId, telephony);
    }
    if (system) {
        factory.getServiceRegistry().addItem<SystemService>(kSystemServiceId, system);
    }
    // Configuration is a feature set, so it goes into the feature-set registry, unlike the three
    // services above.
    if (config) {
        factory.getFeatureSetRegistry().addItem<ConfigFeatureSet>(kConfigFeatureSetId, config);
    }
}

InProcessClientServices InProcessClientServices::make(const std::string& localUser, const std::string& displayName) {
    InProcessClientServices services{std::make_shared<InProcessContactService>(),
                                     std::make_shared<InProcessTelephonyService>(),
                                     std::make_shared<InProcessSystemService>(),
                                     std::make_shared<InProcessConfigFeatureSet>()};
    if (!localUser.empty()) {
        services.contacts->setClientUser(std::make_shared<SimpleContact>(localUser, displayName));
        services.config->setValue(L"LocalClientUserJID", NerraCoreUtils::toWString(localUser));
    }
    return services;
}

// Const because only the services pointed to change, not the pointers held here.
void InProcessClientServices::setKeepingCalls(bool keeping) const {
    // The casts give three unrelated pointer types one element type; a null pointer stays null
    // through them, hence the check below.
    for (ClientServiceBase* service : {static_cast<ClientServiceBase*>(contacts.get()),
                                       static_cast<ClientServiceBase*>(telephony.get()),
                                       static_cast<ClientServiceBase*>(system.get())}) {
        if (service) {
            service->setKeepingCalls(keeping);
        }
    }
}

// Positional: the order must match the field order of ClientServices.
ClientServices InProcessClientServices::interfaces() const { return {contacts, telephony, system, config}; }

} // namespace MivoUnified
