/*
 * Declares an abstract interface for marking, deleting, restoring and adding call and chat history
 * entries. No operation returns a value, so a caller learns neither result nor failure from the
 * call itself. Entries are named by 64-bit ids in shared vectors, while new ones are described by
 * contacts, times and call details.
 */
#pragma once
// The call-history feature set: what other modules of the client call to record and change
// history. Implemented by the plug-in's adapter; every operation returns at once and does its
// work later on the framework's background dispatcher.
#include "MivoExport.h"
#include "ServicesFramework/Contact.h"
#include "ServicesFramework/FeatureSet.h"
#include "SystemMonitor/SystemMonitor.h"
#include "objectmodel/CommunicationHistoryTypes.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace MivoUnified {

using EventIdList = std::shared_ptr<std::vector<long long>>;
using ContactList = std::shared_ptr<std::vector<std::shared_ptr<Contact>>>;

class MIVO_EXPORT CallHistoryFeatureSet : public FeatureSet {
public:
    ~CallHistoryFeatureSet() override = default;
    // The shared pointer lets an implementation keep the ids alive for work done after the call
    // returns.
    virtual void MarkEventsRead(EventIdList ids) = 0;
    virtual void MarkEventsUnread(EventIdList ids) = 0;
    virtual void DeleteEvents(EventIdList ids) = 0;
    virtual void PurgeEvents(EventIdList ids) = 0;
    // Takes no ids, unlike PurgeEvents: the deleted state of the entries selects them.
    virtual void PurgeDeletedEvents() = 0;
    virtual void UndeleteEvents(EventIdList ids) = 0;
    virtual void RequestEvents() = 0;
    virtual void SetMaxEvents(int maxEvents) = 0;
    virtual void UpdateLineID(unsigned int lineId) = 0;
    // The strings come by value, so deferred work can own them after the caller's are gone. As the
    // service interface documents it, t1 is the start and t3 the duration.
    virtual void AddCallHistoryEvent(ContactList contacts, std::int64_t t1, std::int64_t t2, std::int64_t t3,
                                     CommunicationHistoryCallType callType, bool media, std::string number,
                                     std::string huntGroup, PhoneNumberType phoneNumberType,
                                     CommunicationHistoryCallProtocolType protocolType) = 0;
    // Same arguments as AddCallHistoryEvent, plus the line the call belongs to.
    virtual void AddCallHistoryEventSpecLine(ContactList contacts, std::int64_t t1, std::int64_t t2,
                                             std::int64_t t3, CommunicationHistoryCallType callType, bool media,
                                             std::string number, std::string huntGroup,
                                             PhoneNumberType phoneNumberType,
                                             CommunicationHistoryCallProtocolType protocolType,
                                             unsigned int lineId) = 0;
    virtual void AddRecentChatsEvent(ContactList contacts, std::int64_t date) = 0;
    virtual void RequestRecentChatEvents() = 0;
    // These ids come through the service unchanged, whereas it widens 32-bit ids for the call
    // operations.
    virtual void DeleteRecentChatEvents(EventIdList ids) = 0;
};

} // namespace MivoUnified
