#pragma once
// What an observer of a history item hears: one callback per property, in property order. Called
// by the item's fire operations, outside the item's lock, on the thread that fires (in this
// system: the services dispatcher thread).
#include "MivoExport.h"
#include "ServicesFramework/Contact.h"
#include "objectmodel/PropertyTable.h"
#include "objectmodel/UnifiedBusinessObject.h"

#include <string>

namespace MivoUnified {

class MIVO_EXPORT CommunicationHistoryItemObserver : public virtual UnifiedBusinessObjectObserver {
public:
    // One callback per property (CommunicationHistoryItemProperties.def): OnEventIdChanged(),
    // OnCallTypeChanged(), ... OnLineIDChanged(); the list property calls
    // OnRemoteParticipantsChanged(added, removed), either list possibly empty or null.
#define OM_SCALAR OM_PURE_CALLBACK_SCALAR
#define OM_LIST OM_PURE_CALLBACK_LIST
#include "objectmodel/CommunicationHistoryItemProperties.def"

    std::string getInterfaceName() override { return "CommunicationHistoryItemObserver"; }
};

} // namespace MivoUnified
