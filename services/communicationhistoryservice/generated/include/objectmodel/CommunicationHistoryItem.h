#pragma once
// One entry of the service's published call or chat lists: one call, or one conversation of the
// recent chats. Items are built on the services dispatcher thread before they are published and
// are read by clients afterwards.
#include "MivoExport.h"
#include "ServicesFramework/Contact.h"
#include "objectmodel/CommunicationHistoryItemNotifiers.h"
#include "objectmodel/CommunicationHistoryItemObserver.h"
#include "objectmodel/CommunicationHistoryTypes.h"
#include "objectmodel/PropertyTable.h"
#include "objectmodel/UnifiedBusinessObject.h"

#include <cstdint>
#include <memory>
#include <string>

namespace MivoUnified {

class MIVO_EXPORT CommunicationHistoryItem : public virtual UnifiedBusinessObject {
public:
    using UnifiedBusinessObject::addObserver;
    using UnifiedBusinessObject::removeObserver;
    /// The item keeps only a weak reference.
    virtual void addObserver(std::weak_ptr<CommunicationHistoryItemObserver> observer) = 0;
    virtual void removeObserver(std::weak_ptr<CommunicationHistoryItemObserver> observer) = 0;
    /// May be null: an item class may publish no notifier set.
    virtual std::shared_ptr<CommunicationHistoryItemNotifiers> getCommunicationHistoryItemNotifiers() = 0;

    // One getter per property (CommunicationHistoryItemProperties.def), in property order:
    //   std::int32_t getEventId()                      the low 32 bits of the stored event id
    //   CommunicationHistoryCallType getCallType()
    //   CommunicationHistoryMediaType getMediaType()   1, 2: a call; 5: a recent chat
    //   std::int64_t getDatetime(), getDuration()
    //   bool getIsConference(), getIsRead(), getIsDeleted()
    //   std::shared_ptr<Contact> getLocalParticipant()                  may be null
    //   PropertyList<Contact> getRemoteParticipants()                   never null
    //   std::string getDialedNumber(), getHuntGroup()
    //   CommunicationHistoryCallProtocolType getCallProtocolType()
    //   unsigned int getLineID()
#define OM_SCALAR OM_PURE_GETTER_SCALAR
#define OM_LIST OM_PURE_GETTER_LIST
#include "objectmodel/CommunicationHistoryItemProperties.def"

    std::string getInterfaceName() override { return "CommunicationHistoryItem"; }
};

} // namespace MivoUnified
