#pragma once
// The notifier set of the communication history service: a notifier per published property, so
// that a client can follow the call list, the chat list or power events alone.
#include "MivoExport.h"
#include "objectmodel/CommunicationHistoryItem.h"
#include "objectmodel/PropertyTable.h"
#include "objectmodel/UnifiedService.h"

namespace MivoUnified {

class MIVO_EXPORT CommunicationHistoryServiceNotifiers : public virtual UnifiedServiceNotifiers {
public:
    // One notifier getter per property (CommunicationHistoryServiceProperties.def):
    //   std::shared_ptr<PropertyListNotifier<CommunicationHistoryItem>> getCallEventsNotifier()
    //   std::shared_ptr<PropertyListNotifier<CommunicationHistoryItem>> getChatEventsNotifier()
    //   std::shared_ptr<PropertyNotifier> getPowerEventNotifier()
    // Each getter gives the same notifier on every call.
#define OM_SCALAR OM_PURE_NOTIFIER_GETTER_SCALAR
#define OM_LIST OM_PURE_NOTIFIER_GETTER_LIST
#include "objectmodel/CommunicationHistoryServiceProperties.def"
};

} // namespace MivoUnified
