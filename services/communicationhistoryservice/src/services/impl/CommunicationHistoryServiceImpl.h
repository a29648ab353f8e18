#pragma once
// The communication history service the plug-in publishes. Its operations hold no logic: each
// looks up the call-history feature set in the factory (on every call, nothing is cached) and
// forwards to it, widening 32-bit event ids with their sign; without a feature set an operation
// does nothing. The feature set in turn fills the lists and has the service tell its observers:
//
//   any thread ── MarkEventsRead(ids32) ──► CallHistoryFeatureSet::MarkEventsRead(ids64)
//   services dispatcher ── setCallEvents(list) or a change in place,
//                          then, as a later task, onCallEventsChanged(added, removed)
//                          ──► fan-out: observers and the CallEvents notifier's connections
//
// Threads: forwarding operations from any thread (they read only the factory pointer, fixed at
// construction); onCallEventsChanged, onChatEventsChanged and DeleteAllCallEvents on the services
// dispatcher thread, like every reader and writer of the lists.
#include "MivoExport.h"
#include "objectmodel/CallHistoryFeatureSet.h"
#include "objectmodel/CommunicationHistoryServiceBaseImpl.h"

#include <cstdint>
#include <memory>
#include <string>

namespace MivoUnified {

class UnifiedFactory;

class MIVO_EXPORT CommunicationHistoryServiceImpl : public CommunicationHistoryServiceBaseImpl {
public:
    explicit CommunicationHistoryServiceImpl(std::shared_ptr<UnifiedFactory> factory);
    ~CommunicationHistoryServiceImpl() override;

    /// Tells the observers of a call-list change. Services dispatcher thread.
    void onCallEventsChanged(CommunicationHistoryItemList added, CommunicationHistoryItemList removed);
    /// Tells the observers of a chat-list change. Services dispatcher thread.
    void onChatEventsChanged(CommunicationHistoryItemList added, CommunicationHistoryItemList removed);

    /// Empties the vector behind the call list in place (every holder of it sees it empty) and
    /// tells nobody. Services dispatcher thread.
    void DeleteAllCallEvents() override;

    // Forwarded to the feature set; a null id list forwards nothing.
    void MarkEventsRead(ServiceEventIdList ids) override;
    void MarkEventsUnread(ServiceEventIdList ids) override;
    void DeleteEvents(ServiceEventIdList ids) override;
    void PurgeEvents(ServiceEventIdList ids) override;
    void PurgeDeletedEvents() override;
    void UndeleteEvents(ServiceEventIdList ids) override;
    void RequestEvents() override;
    void SetMaxEvents(int maxEvents) override;
    void RequestRecentChatEvents() override;
    void UpdateLineID(unsigned int lineId) override;
    void AddCallHistoryEvent(ContactList contacts, std::int64_t t1, std::int64_t t2, std::int64_t t3,
                             CommunicationHistoryCallType callType, bool media, const std::string& number,
                             const std::string& huntGroup, PhoneNumberType phoneNumberType,
                             CommunicationHistoryCallProtocolType protocolType) override;
    void AddCallHistoryEvent(ContactList contacts, std::int64_t t1, std::int64_t t2, std::int64_t t3,
                             CommunicationHistoryCallType callType, bool media, const std::string& number,
                             const std::string& huntGroup, PhoneNumberType phoneNumberType) override;
    void AddCallHistoryEvent(ContactList contacts, std::int64_t t1, std::int64_t t2, std::int64_t t3,
                             CommunicationHistoryCallType callType, bool media, const std::string& number,
                             PhoneNumberType phoneNumberType) override;
    void AddCallHistoryEvent(ContactList contacts, std::int64_t t1, std::int64_t t2, std::int64_t t3,
                             CommunicationHistoryCallType callType, bool media, const std::string& number) override;
    void AddCallHistoryEventSpecLine(ContactList contacts, std::int64_t t1, std::int64_t t2, std::int64_t t3,
                                     CommunicationHistoryCallType callType, bool media, const std::string& number,
                                     const std::string& huntGroup, PhoneNumberType phoneNumberType,
                                     CommunicationHistoryCallProtocolType protocolType,
                                     unsigned int lineId) override;
    void AddRecentChatsEvent(ContactList contacts, std::int64_t date) override;
    void DeleteRecentChatEvents(EventIdList ids) override;

private:
    /// The registered feature set, looked up now; empty when there is none (or no factory).
    [[nodiscard]] std::shared_ptr<CallHistoryFeatureSet> featureSet() const;
    /// Forwards `ids` widened to 64 bits, in order, in a new vector, to `operation`.
    void forwardIds(const ServiceEventIdList& ids, void (CallHistoryFeatureSet::*operation)(EventIdList));
};

} // namespace MivoUnified
