#pragma once
// The published communication history service: the observable call list, recent-chat list and
// power event, and the operations a client asks for, each forwarded to the call-history feature
// set.
//
// Threads: the lists are read, replaced and fired on the services dispatcher thread only; a client
// reads the vectors it is given there too and treats them as read-only (they are shared with the
// service, which may change them in place). The operations from slot MarkEventsRead on may be
// called from any thread; the feature set queues the real work.
#include "MivoExport.h"
#include "objectmodel/CallHistoryFeatureSet.h"
#include "objectmodel/CommunicationHistoryItem.h"
#include "objectmodel/CommunicationHistoryServiceNotifiers.h"
#include "objectmodel/CommunicationHistoryServiceObserver.h"
#include "objectmodel/CommunicationHistoryTypes.h"
#include "objectmodel/PropertyTable.h"
#include "objectmodel/UnifiedService.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace MivoUnified {

/// Event ids as the service carries them: 32 bits, signed. The service widens them with their
/// sign before it forwards them.
using ServiceEventIdList = std::shared_ptr<std::vector<std::int32_t>>;
using CommunicationHistoryItemList = PropertyList<CommunicationHistoryItem>;

class MIVO_EXPORT CommunicationHistoryService : public virtual UnifiedService {
public:
    using UnifiedService::addObserver;
    using UnifiedService::removeObserver;
    /// The service keeps only a weak reference.
    virtual void addObserver(std::weak_ptr<CommunicationHistoryServiceObserver> observer) = 0;
    virtual void removeObserver(std::weak_ptr<CommunicationHistoryServiceObserver> observer) = 0;
    virtual std::shared_ptr<CommunicationHistoryServiceNotifiers> getCommunicationHistoryServiceNotifiers() = 0;

    // One getter per property (CommunicationHistoryServiceProperties.def), in property order:
    //   CommunicationHistoryItemList getCallEvents()   the stored vector itself, never null
    //   CommunicationHistoryItemList getChatEvents()   the stored vector itself, never null
    //   int getPowerEvent()
#define OM_SCALAR OM_PURE_GETTER_SCALAR
#define OM_LIST OM_PURE_GETTER_LIST
#include "objectmodel/CommunicationHistoryServiceProperties.def"

    virtual void MarkEventsRead(ServiceEventIdList ids) = 0;
    virtual void MarkEventsUnread(ServiceEventIdList ids) = 0;
    virtual void DeleteEvents(ServiceEventIdList ids) = 0;
    virtual void PurgeEvents(ServiceEventIdList ids) = 0;
    virtual void PurgeDeletedEvents() = 0;
    virtual void UndeleteEvents(ServiceEventIdList ids) = 0;
    /// Republishes the whole call list.
    virtual void RequestEvents() = 0;
    virtual void SetMaxEvents(int maxEvents) = 0;
    /// Empties the published call list in place, telling nobody. Services dispatcher thread.
    virtual void DeleteAllCallEvents() = 0;
    /// Republishes the whole recent-chat list.
    virtual void RequestRecentChatEvents() = 0;
    virtual void UpdateLineID(unsigned int lineId) = 0;
    /// Records a call with the remote parties `contacts` (CallHistoryFeatureSet::AddCallHistoryEvent):
    /// t1 its start and t2 its end, seconds since 1970-01-01 00:00:00 UTC (not milliseconds); t3
    /// its duration in seconds. t1 is the stored date; t2 is passed on and not stored.
    virtual void AddCallHistoryEvent(ContactList contacts, std::int64_t t1, std::int64_t t2, std::int64_t t3,
                                     CommunicationHistoryCallType callType, bool media, const std::string& number,
                                     const std::string& huntGroup, PhoneNumberType phoneNumberType,
                                     CommunicationHistoryCallProtocolType protocolType) = 0;
    /// Protocol type 0.
    virtual void AddCallHistoryEvent(ContactList contacts, std::int64_t t1, std::int64_t t2, std::int64_t t3,
                                     CommunicationHistoryCallType callType, bool media, const std::string& number,
                                     const std::string& huntGroup, PhoneNumberType phoneNumberType) = 0;
    /// No hunt group, protocol type 0.
    virtual void AddCallHistoryEvent(ContactList contacts, std::int64_t t1, std::int64_t t2, std::int64_t t3,
                                     CommunicationHistoryCallType callType, bool media, const std::string& number,
                                     PhoneNumberType phoneNumberType) = 0;
    /// No hunt group, phone number type 4 (none), protocol type 0.
    virtual void AddCallHistoryEvent(ContactList contacts, std::int64_t t1, std::int64_t t2, std::int64_t t3,
                                     CommunicationHistoryCallType callType, bool media, const std::string& number) = 0;
    /// As the first AddCallHistoryEvent, on the given line.
    virtual void AddCallHistoryEventSpecLine(ContactList contacts, std::int64_t t1, std::int64_t t2, std::int64_t t3,
                                             CommunicationHistoryCallType callType, bool media,
                                             const std::string& number, const std::string& huntGroup,
                                             PhoneNumberType phoneNumberType,
                                             CommunicationHistoryCallProtocolType protocolType,
                                             unsigned int lineId) = 0;
    /// Records a chat with the remote parties `contacts` at `date`, seconds since 1970 UTC.
    virtual void AddRecentChatsEvent(ContactList contacts, std::int64_t date) = 0;
    /// Takes 64-bit ids, passed on unchanged.
    virtual void DeleteRecentChatEvents(EventIdList ids) = 0;

    std::string getInterfaceName() override { return "CommunicationHistoryService"; }
};

} // namespace MivoUnified
