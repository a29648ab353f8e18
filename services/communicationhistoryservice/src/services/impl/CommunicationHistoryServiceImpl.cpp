// The published service: forwarding to the call-history feature set, list-change notifications.
#include "services/impl/CommunicationHistoryServiceImpl.h"

#include "ServicesFramework/UnifiedFactory.h"

#include <utility>
#include <vector>

namespace MivoUnified {

namespace {

/// Hunt group and types the short AddCallHistoryEvent overloads fill in.
const std::string kNoHuntGroup;
constexpr PhoneNumberType kNoPhoneNumberType = PhoneNumberTypeEnum::PhoneNumberNone;
// All three short overloads fill in this protocol, while the number type above is needed by the
// shortest one alone, since the other two take it from their caller.
constexpr CommunicationHistoryCallProtocolType kUnknownProtocol =
    CommunicationHistoryCallProtocolTypeEnum::CallProtocolUnknown;

/// A new vector of the ids, each sign-extended to 64 bits, in the same order.
EventIdList widen(const std::vector<std::int32_t>& ids) {
    // The list handed on has storage of its own, so a caller may change or drop its 32-bit vector
    // once the operation has returned, whatever the feature set still does with the wide one. An
    // empty list gives an empty vector, not null.
    auto wide = std::make_shared<std::vector<long long>>();
    wide->reserve(ids.size());
    for (const std::int32_t id : ids) {
        // Converting from a signed type keeps the value: -2 (0xFFFFFFFE) becomes
        // 0xFFFFFFFFFFFFFFFE, still -2, where a detour through unsigned would give 4294967294 and
        // name a different event.
        wide->push_back(static_cast<long long>(id));
    }
    return wide;
}

} // namespace

// A null factory is not refused here; featureSet() checks for it, so such a service simply
// forwards nothing.
CommunicationHistoryServiceImpl::CommunicationHistoryServiceImpl(std::shared_ptr<UnifiedFactory> factory)
    : CommunicationHistoryServiceBaseImpl(std::move(factory)) {}

CommunicationHistoryServiceImpl::~CommunicationHistoryServiceImpl() = default;

void CommunicationHistoryServiceImpl::onCallEventsChanged(CommunicationHistoryItemList added,
                                                          CommunicationHistoryItemList removed) {
    // The caller must have changed the published list already, because this only tells of the
    // change and stores neither argument.
    fireCallEvents(std::move(added), std::move(removed));
}

void CommunicationHistoryServiceImpl::onChatEventsChanged(CommunicationHistoryItemList added,
                                                          CommunicationHistoryItemList removed) {
    fireChatEvents(std::move(added), std::move(removed));
}

void CommunicationHistoryServiceImpl::DeleteAllCallEvents() {
    // The vector is empty before any item is released, so nothing an item does on its way out
    // can see a half-cleared list.
    std::vector<std::shared_ptr<CommunicationHistoryItem>> released;
    // Swapping keeps the vector object itself and exchanges just its contents, which is why other
    // holders of the list see it emptied. The items are let go when `released` leaves scope at the
    // end of the function, and an item that someone else still holds lives on. The chat list is
    // not touched.
    released.swap(*m_CallEvents.get());
}

std::shared_ptr<CallHistoryFeatureSet> CommunicationHistoryServiceImpl::featureSet() const {
    // A missing factory gives the same empty result as a missing feature set, so callers need a
    // single check for both.
    if (!unifiedFactory) {
        return nullptr;
    }
    // The lookup cannot move to the constructor: InjectCommunicationHistoryService registers this
    // service before the adapter that becomes the feature set exists, so a pointer fetched then
    // would stay empty.
    return unifiedFactory->getFeatureSet<CallHistoryFeatureSet>();
}

// Shared body of the five operations that take 32-bit ids. They differ only in the member they
// name, and a call through a member pointer still reaches an override if that member is virtual.
void CommunicationHistoryServiceImpl::forwardIds(const ServiceEventIdList& ids,
                                                 void (CallHistoryFeatureSet::*operation)(EventIdList)) {
    // The local shared pointer keeps the feature set alive until the call returns. Looking it up
    // first also means that no vector is built when there is nobody to receive it.
    const auto target = featureSet();
    if (!target) {
        return;
    }
    // A null list is handed on as null, so the feature set can say that it got none.
    ((*target).*operation)(ids ? widen(*ids) : EventIdList());
}

void CommunicationHistoryServiceImpl::MarkEventsRead(ServiceEventIdList ids) {
    forwardIds(ids, &CallHistoryFeatureSet::MarkEventsRead);
}

void CommunicationHistoryServiceImpl::MarkEventsUnread(ServiceEventIdList ids) {
    forwardIds(ids, &CallHistoryFeatureSet::MarkEventsUnread);
}

void CommunicationHistoryServiceImpl::DeleteEvents(ServiceEventIdList ids) {
    forwardIds(ids, &CallHistoryFeatureSet::DeleteEvents);
}

void CommunicationHistoryServiceImpl::PurgeEvents(ServiceEventIdList ids) {
    forwardIds(ids, &CallHistoryFeatureSet::PurgeEvents);
}

void CommunicationHistoryServiceImpl::UndeleteEvents(ServiceEventIdList ids) {
    forwardIds(ids, &CallHistoryFeatureSet::UndeleteEvents);
}

void CommunicationHistoryServiceImpl::PurgeDeletedEvents() {
    if (const auto target = featureSet()) {
        target->PurgeDeletedEvents();
    }
}

void CommunicationHistoryServiceImpl::RequestEvents() {
    if (const auto target = featureSet()) {
        target->RequestEvents();
    }
}

// The limit is passed on as given, zero and negative values included; its meaning is left to the
// feature set.
void CommunicationHistoryServiceImpl::SetMaxEvents(int maxEvents) {
    if (const auto target = featureSet()) {
        target->SetMaxEvents(maxEvents);
    }
}

void CommunicationHistoryServiceImpl::RequestRecentChatEvents() {
    if (const auto target = featureSet()) {
        target->RequestRecentChatEvents();
    }
}

// Without a feature set the line id is dropped, not remembered, so it is not delivered when one is
// registered later.
void CommunicationHistoryServiceImpl::UpdateLineID(unsigned int lineId) {
    if (const auto target = featureSet()) {
        target->UpdateLineID(lineId);
    }
}

// The other AddCallHistoryEvent overloads end here, so the feature set is looked up in this one
// place and receives the full ten arguments whichever form was called.
void CommunicationHistoryServiceImpl::AddCallHistoryEvent(ContactList contacts, std::int64_t t1, std::int64_t t2,
                                                          std::int64_t t3, CommunicationHistoryCallType callType,
                                                          bool media, const std::string& number,
                                                          const std::string& huntGroup,
                                                          PhoneNumberType phoneNumberType,
                                                          CommunicationHistoryCallProtocolType protocolType) {
    if (const auto target = featureSet()) {
        target->AddCallHistoryEvent(std::move(contacts), t1, t2, t3, callType, media, number, huntGroup,
                                    phoneNumberType, protocolType);
    }
}

void CommunicationHistoryServiceImpl::AddCallHistoryEvent(ContactList contacts, std::int64_t t1, std::int64_t t2,
                                                          std::int64_t t3, CommunicationHistoryCallType callType,
                                                          bool media, const std::string& number,
                                                          const std::string& huntGroup,
                                                          PhoneNumberType phoneNumberType) {
    // The qualified name turns off virtual dispatch: the call stays in this class even if a
    // subclass overrides the ten-argument form. The same holds for the two shorter overloads
    // below.
    CommunicationHistoryServiceImpl::AddCallHistoryEvent(std::move(contacts), t1, t2, t3, callType, media, number,
                                                         huntGroup, phoneNumberType, kUnknownProtocol);
}

void CommunicationHistoryServiceImpl::AddCallHistoryEvent(ContactList contacts, std::int64_t t1, std::int64_t t2,
                                                          std::int64_t t3, CommunicationHistoryCallType callType,
                                                          bool media, const std::string& number,
                                                          PhoneNumberType phoneNumberType) {
    // Goes straight to the ten-argument form, not by way of the nine-argument one. The argument
    // after `number` is the number type here but the hunt group there, so the order matters when
    // adding another overload.
    CommunicationHistoryServiceImpl::AddCallHistoryEvent(std::move(contacts), t1, t2, t3, callType, media, number,
                                                         kNoHuntGroup, phoneNumberType, kUnknownProtocol);
}

void CommunicationHistoryServiceImpl::AddCallHistoryEvent(ContactList contacts, std::int64_t t1, std::int64_t t2,
                                                          std::int64_t t3, CommunicationHistoryCallType callType,
                                                          bool media, const std::string& number) {
    // With seven arguments given, the remaining three (hunt group, number type and protocol) all
    // come from the constants at the top.
    CommunicationHistoryServiceImpl::AddCallHistoryEvent(std::move(contacts), t1, t2, t3, callType, media, number,
                                                         kNoHuntGroup, kNoPhoneNumberType, kUnknownProtocol);
}

void CommunicationHistoryServiceImpl::AddCallHistoryEventSpecLine(
    ContactList contacts, std::int64_t t1, std::int64_t t2, std::int64_t t3, CommunicationHistoryCallType callType,
    bool media, const std::string& number, const std::string& huntGroup, PhoneNumberType phoneNumberType,
    CommunicationHistoryCallProtocolType protocolType, unsigned int lineId) {
    // The line id travels with this one event; UpdateLineID is not called, and no shorter form
    // fills in a default for it.
    if (const auto target = featureSet()) {
        target->AddCallHistoryEventSpecLine(std::move(contacts), t1, t2, t3, callType, media, number, huntGroup,
                                            phoneNumberType, protocolType, lineId);
    }
}

void CommunicationHistoryServiceImpl::AddRecentChatsEvent(ContactList contacts, std::int64_t date) {
    if (const auto target = featureSet()) {
        target->AddRecentChatsEvent(std::move(contacts), date);
    }
}

// These ids are 64-bit already, so forwardIds is not used: the feature set gets the caller's own
// list instead of a widened copy, and a null one arrives as null.
void CommunicationHistoryServiceImpl::DeleteRecentChatEvents(EventIdList ids) {
    if (const auto target = featureSet()) {
        target->DeleteRecentChatEvents(std::move(ids));
    }
}

} // namespace MivoUnified
