#pragma once
// The notifier set of a history item: one property notifier per property, so that a client can
// follow a single property. Notifiers are made on first request; the set is used on the services
// dispatcher thread.
#include "MivoExport.h"
#include "ServicesFramework/Contact.h"
#include "objectmodel/PropertyTable.h"
#include "objectmodel/UnifiedBusinessObject.h"

namespace MivoUnified {

class MIVO_EXPORT CommunicationHistoryItemNotifiers : public virtual UnifiedBusinessObjectNotifiers {
public:
    // One notifier getter per property (CommunicationHistoryItemProperties.def):
    // std::shared_ptr<PropertyNotifier> getEventIdNotifier(), ... getLineIDNotifier(); the list
    // property gives std::shared_ptr<PropertyListNotifier<Contact>> getRemoteParticipantsNotifier().
    // Each getter gives the same notifier on every call.
#define OM_SCALAR OM_PURE_NOTIFIER_GETTER_SCALAR
#define OM_LIST OM_PURE_NOTIFIER_GETTER_LIST
#include "objectmodel/CommunicationHistoryItemProperties.def"
};

} // namespace MivoUnified
