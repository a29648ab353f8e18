#pragma once
// What an observer of the communication history service hears: which items joined and which left
// the call list or the chat list, and that a power event came. Called outside the service's lock
// on the thread that fires (in this system: the services dispatcher thread).
#include "MivoExport.h"
#include "objectmodel/CommunicationHistoryItem.h"
#include "objectmodel/PropertyTable.h"
#include "objectmodel/UnifiedService.h"

#include <string>

namespace MivoUnified {

class MIVO_EXPORT CommunicationHistoryServiceObserver : public virtual UnifiedServiceObserver {
public:
    // One callback per property (CommunicationHistoryServiceProperties.def), in property order:
    //   void OnCallEventsChanged(PropertyList<CommunicationHistoryItem> added, ... removed)
    //   void OnChatEventsChanged(PropertyList<CommunicationHistoryItem> added, ... removed)
    //   void OnPowerEventChanged()
    // Either list may be empty; whoever fires may also pass null.
#define OM_SCALAR OM_PURE_CALLBACK_SCALAR
#define OM_LIST OM_PURE_CALLBACK_LIST
#include "objectmodel/CommunicationHistoryServiceProperties.def"

    std::string getInterfaceName() override { return "CommunicationHistoryServiceObserver"; }
};

} // namespace MivoUnified
