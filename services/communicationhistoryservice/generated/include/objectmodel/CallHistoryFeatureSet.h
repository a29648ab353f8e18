#pragma once
// The call-history feature set: what other modules of the client call to record and change
// history. Implemented by the plug-in's adapter; every operation returns at once and does its
// work later on the framework's background dispatcher.
//
// Times. Every date (t1 and t2 of a call, a chat's date) is a count of seconds since
// 1970-01-01 00:00:00 UTC (Unix time, no time zone, no leap seconds), signed 64-bit; a
// duration (t3) is a count of seconds. Not milliseconds: a date more than a year ahead of now is
// logged as a warning ("... is more than a year ahead ...") and stored as given.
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
    /// Records a call with the remote parties `contacts`.
    ///   t1  the call's start, seconds since 1970 UTC: the event's date (its place in the list,
    ///       what a client shows)
    ///   t2  the call's end, seconds since 1970 UTC (t1 + t3 for a call that was talked); passed
    ///       on with the recording and not stored
    ///   t3  the call's duration in seconds (0 for a missed call)
    virtual void AddCallHistoryEvent(ContactList contacts, std::int64_t t1, std::int64_t t2, std::int64_t t3,
                                     CommunicationHistoryCallType callType, bool media, std::string number,
                                     std::string huntGroup, PhoneNumberType phoneNumberType,
                                     CommunicationHistoryCallProtocolType protocolType) = 0;
    /// As AddCallHistoryEvent (the same times), on the line `lineId` of a multi-line phone.
    virtual void AddCallHistoryEventSpecLine(ContactList contacts, std::int64_t t1, std::int64_t t2,
                                             std::int64_t t3, CommunicationHistoryCallType callType, bool media,
                                             std::string number, std::string huntGroup,
                                             PhoneNumberType phoneNumberType,
                                             CommunicationHistoryCallProtocolType protocolType,
                                             unsigned int lineId) = 0;
    /// Notes a conversation with `contacts` (known by the first one's jid) at `date`, seconds
    /// since 1970 UTC: a new chat event, or the stored one of that conversation moved to `date`
    /// (0 leaves a stored one's date as it is).
    virtual void AddRecentChatsEvent(ContactList contacts, std::int64_t date) = 0;
    virtual void RequestRecentChatEvents() = 0;
    // These ids come through the service unchanged, whereas it widens 32-bit ids for the call
    // operations.
    virtual void DeleteRecentChatEvents(EventIdList ids) = 0;
};

} // namespace MivoUnified
