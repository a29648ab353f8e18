// Participant records: the builders that turn contacts into stored participants (caller's
// thread, no lock, no store), the display-name lookups they use, and the participant commands.
#include "featuresets/adapters/CommunicationServiceAdapter/CommunicationHistoryAdapter.h"

#include "NerraCoreUtils/StringUtils.h"
#include "ServicesFramework/ContactService.h"
#include "ServicesFramework/TelephonyService.h"

namespace MivoUnified {
namespace {

// Turns contacts, names and numbers into history participant records and applies participant
// changes to stored events. A participant command runs in two halves: the public method converts
// the contact into a record and queues a task, and the task hands the event id and that record to
// the matching Impl method, which makes the store call. The contact is therefore read before
// queuing and the task no longer needs it. The builders use no adapter state but m_unifiedFactory,
// from which the contact and telephony services are fetched anew for each lookup. A missing
// service or contact costs the record its looked-up name, not its creation.
constexpr const char* kBuildParticipant = adapterFunction<"buildMivoHistoryParticipant">;
constexpr const char* kBuildChatParticipant = adapterFunction<"buildRecentChatParticipant">;

// Maps the framework's phone type to the stored one. Types without a case of their own end up as
// Unknown; PhoneNumberNone, which buildContactParticipant passes, is one of them.
mivo::HistoryPhoneType toHistoryPhoneType(PhoneNumberType type) {
    switch (type) {
    case PhoneNumberTypeEnum::PhoneNumberWork:
        return mivo::HistoryPhoneTypeWork;
    case PhoneNumberTypeEnum::PhoneNumberHome:
        return mivo::HistoryPhoneTypeHome;
    case PhoneNumberTypeEnum::PhoneNumberMobile:
        return mivo::HistoryPhoneTypeMobile;
    case PhoneNumberTypeEnum::PhoneNumberOther:
        return mivo::HistoryPhoneTypeOther;
    default:
        return mivo::HistoryPhoneTypeUnknown;
    }
}

} // namespace

// Fills the record field by field. An empty argument leaves its setter uncalled, so the field
// keeps whatever a new HistoryParticipant starts with. The result is never null, even when all the
// strings are empty.
std::shared_ptr<mivo::HistoryParticipant> CommunicationHistoryAdapter::buildMivoHistoryParticipant(
    std::string uri, std::string displayName, std::string numberFromConversation, std::string huntGroup,
    PhoneNumberType phoneNumberType) {
    auto participant = std::make_shared<mivo::HistoryParticipant>();
    if (!uri.empty()) {
        participant->setJid(uri);
    }

    // A given display name is taken as it is; otherwise the contact service is asked by uri, or
    // else by number (a SIP URI given as number is looked up as uri, a dialled number translated).
    std::string fixedDisplayName;
    // Doubles as a flag for the closing log line: it stays empty unless a lookup branch ran, and
    // only then is fixedDisplayName logged. With displayName "Reception" the line ends after the
    // number, as the name has already been printed.
    const char* fixedFrom = "";
    if (!displayName.empty()) {
        fixedDisplayName = displayName;
    } else if (!uri.empty()) {
        // The uri decides alone: when it yields no contact, the number is not tried as a second
        // source, and the record stays without a name.
        fixedDisplayName = GetDisplayNameByUri(uri);
        fixedFrom = " displayNameFixed from uri = ";
    } else if (!numberFromConversation.empty()) {
        std::string sipUri;
        std::string lookupNumber;
        if (NerraCoreUtils::isValidSipUri(numberFromConversation)) {
            sipUri = numberFromConversation;
        } else {
            lookupNumber = numberFromConversation;
            // Without a factory or telephony service the number is looked up exactly as given. If
            // the service turned "5001" into "0895001", the lookup would use "0895001" while the
            // record below would still keep "5001".
            if (auto telephony = m_unifiedFactory ? m_unifiedFactory->getService<TelephonyService>() : nullptr) {
                lookupNumber = telephony->translateNumber(numberFromConversation);
            }
        }
        // Only one of the two arguments is filled, depending on the branch taken above; the other
        // one is passed as an empty string.
        fixedDisplayName = GetDisplayNameByPhoneNumber(lookupNumber, sipUri);
        fixedFrom = " displayNameFixed from num/sip = ";
    } else {
        MIVO_LOG(kAdapterLog, MIVO_LOG_ERROR, kBuildParticipant,
                 "Error while trying to get displayName. Both uri and numberFromConversation are emtpy.");
    }

    // The name can still be empty here, after a lookup without a service, a contact or a contact
    // name. Both name fields are then left unset rather than overwritten with an empty string;
    // otherwise both get the same value.
    if (!fixedDisplayName.empty()) {
        participant->setDisplayName(fixedDisplayName);
        participant->setNameFromConversation(fixedDisplayName);
    }
    // The caller's number is stored; a translation only ever serves the lookup.
    if (!numberFromConversation.empty()) {
        participant->setNumberFromConversation(numberFromConversation);
    }
    if (!huntGroup.empty()) {
        participant->setHuntGroup(huntGroup);
    }
    // Set unconditionally, unlike the fields above, so an unmapped type is recorded explicitly as
    // Unknown.
    participant->setPhoneType(toHistoryPhoneType(phoneNumberType));

    MIVO_LOG(kAdapterLog, MIVO_LOG_DEBUG, kBuildParticipant, "Creating history participant:"
                                    << " uri = " << uri << " displayName = " << displayName
                                    << " numberFromConversation = " << numberFromConversation << fixedFrom
                                    << (*fixedFrom != '\0' ? fixedDisplayName : std::string()));
    return participant;
}

// Sets the jid only. No display name is looked up, so this builder needs neither the factory nor
// any service.
std::shared_ptr<mivo::HistoryParticipant> CommunicationHistoryAdapter::buildRecentChatParticipant(std::string jid) {
    auto participant = std::make_shared<mivo::HistoryParticipant>();
    if (!jid.empty()) {
        participant->setJid(jid);
    }
    MIVO_LOG(kAdapterLog, MIVO_LOG_DEBUG, kBuildChatParticipant, "Creating history participant:" << " uri = " << jid);
    return participant;
}

// Leaves the hunt group empty and passes PhoneNumberNone, so the record's phone type becomes
// Unknown. A contact with a jid but no display name of its own triggers a lookup by that jid in
// buildMivoHistoryParticipant.
std::shared_ptr<mivo::HistoryParticipant> CommunicationHistoryAdapter::buildContactParticipant(
    Contact& contact, std::string numberFromConversation) {
    return buildMivoHistoryParticipant(contact.getContactJid(), contact.getContactDisplayName(),
                                       std::move(numberFromConversation), {}, PhoneNumberTypeEnum::PhoneNumberNone);
}

// Returns an empty string for a missing factory, service or contact alike, so the caller can't
// tell an unknown uri from an unavailable service.
std::string CommunicationHistoryAdapter::GetDisplayNameByUri(const std::string& uri) {
    auto contacts = m_unifiedFactory ? m_unifiedFactory->getService<ContactService>() : nullptr;
    if (!contacts) {
        return {};
    }
    auto contact = contacts->getContactByUri(uri);
    return contact ? contact->getContactDisplayName() : std::string();
}

std::string CommunicationHistoryAdapter::GetDisplayNameByPhoneNumber(const std::string& number,
                                                                     const std::string& sipUri) {
    auto contacts = m_unifiedFactory ? m_unifiedFactory->getService<ContactService>() : nullptr;
    if (!contacts) {
        return {};
    }
    auto contact = contacts->getContactByUriAndNumber(sipUri, number, "");
    return contact ? contact->getContactDisplayName() : std::string();
}

// Caller halves: the record is built here, from the caller's contact; the task carries it.

void CommunicationHistoryAdapter::queueParticipantCommand(
    const char* function, const char* message, const std::shared_ptr<Contact>& contact,
    std::function<void(CommunicationHistoryAdapter&, std::shared_ptr<mivo::HistoryParticipant>)> body) {
    // The debug line comes before the record is built, which logs on its own.
    MIVO_LOG(kAdapterLog, MIVO_LOG_DEBUG, function, message);
    // The contact is dereferenced further down, so a null one ends the command here. Nothing is
    // queued, and the caller gets no sign of it beyond the log entry.
    if (!contact) {
        MIVO_LOG(kAdapterLog, MIVO_LOG_ERROR, function, "Contact is NULL");
        return;
    }
    // The message is nullptr because it was logged above. The record is built in the capture list,
    // hence now and on this thread, not when the task runs; later changes to the contact don't
    // reach the queued command.
    queueCommand(function, nullptr,
                 [body = std::move(body), record = buildContactParticipant(*contact)](auto& adapter) {
                     body(adapter, record);
                 });
}

// The event id is captured by value, since the task runs after this method has returned. The other
// commands capture their arguments in the same way.
void CommunicationHistoryAdapter::AddLocalParticipant(long long eventId, std::shared_ptr<Contact> contact) {
    queueParticipantCommand(adapterFunction<"AddLocalParticipant">, "Adding local participant", contact,
                            [eventId](auto& adapter, auto record) { adapter.AddLocalParticipantImpl(eventId, record); });
}

void CommunicationHistoryAdapter::AddRemoteParticipant(long long eventId, std::shared_ptr<Contact> contact) {
    queueParticipantCommand(adapterFunction<"AddRemoteParticipant">, "Adding remote participant", contact,
                            [eventId](auto& adapter, auto record) { adapter.AddRemoteParticipantImpl(eventId, record); });
}

void CommunicationHistoryAdapter::UpdateLocalParticipant(long long eventId, std::shared_ptr<Contact> contact) {
    queueParticipantCommand(
        adapterFunction<"UpdateLocalParticipant">, "Updating local participant", contact,
        [eventId](auto& adapter, auto record) { adapter.UpdateLocalParticipantImpl(eventId, record); });
}

void CommunicationHistoryAdapter::UpdateRemoteParticipant(long long eventId, std::shared_ptr<Contact> contact) {
    queueParticipantCommand(
        adapterFunction<"UpdateRemoteParticipant">, "Updating remote participant", contact,
        [eventId](auto& adapter, auto record) { adapter.UpdateRemoteParticipantImpl(eventId, record); });
}

// The number travels beside the record and is not written into it. An empty number is still queued
// and is only dropped in UpdateRemoteParticipantByNumberImpl.
void CommunicationHistoryAdapter::UpdateRemoteParticipantByNumber(long long eventId, std::shared_ptr<Contact> contact,
                                                                  std::string number) {
    queueParticipantCommand(adapterFunction<"UpdateRemoteParticipantByNumber">, "Updating remote participant by number",
                            contact,
                            [eventId, number = std::move(number)](auto& adapter, auto record) {
                                adapter.UpdateRemoteParticipantByNumberImpl(eventId, record, number);
                            });
}

// Removal by contact builds a full record too, including a possible name lookup, because the store
// call takes a participant rather than a contact.
void CommunicationHistoryAdapter::RemoveRemoteParticipant(long long eventId, std::shared_ptr<Contact> contact) {
    queueParticipantCommand(
        adapterFunction<"RemoveRemoteParticipant">, "Removing remote participant", contact,
        [eventId](auto& adapter, auto record) { adapter.RemoveRemoteParticipantImpl(eventId, record); });
}

// Needs no contact, so it bypasses queueParticipantCommand and its null check and lets
// queueCommand take the message.
void CommunicationHistoryAdapter::RemoveLocalParticipant(long long eventId) {
    queueCommand(adapterFunction<"RemoveLocalParticipant">, "Removing local participant",
                 [eventId](auto& adapter) { adapter.RemoveLocalParticipantImpl(eventId); });
}

void CommunicationHistoryAdapter::RemoveRemoteParticipantByNumber(long long eventId, std::string number) {
    queueCommand(adapterFunction<"RemoveRemoteParticipantByNumber">, "Removing remote participant by number",
                 [eventId, number = std::move(number)](auto& adapter) {
                     adapter.RemoveRemoteParticipantByNumberImpl(eventId, number);
                 });
}

// Background halves: one store call each, under storeLock, when a store is open.

void CommunicationHistoryAdapter::AddLocalParticipantImpl(long long eventId,
                                                          std::shared_ptr<mivo::HistoryParticipant> participant) {
    runsOn(background);
    // The lambda refers to this method's parameters by reference, so it must not be kept beyond
    // this call. The other Impl methods depend on the same rule.
    withOpenStore([&](mivo::HistoryManager& store) { store.addLocalParticipant(eventId, participant); });
}

void CommunicationHistoryAdapter::AddRemoteParticipantImpl(long long eventId,
                                                           std::shared_ptr<mivo::HistoryParticipant> participant) {
    runsOn(background);
    withOpenStore([&](mivo::HistoryManager& store) { store.addRemoteParticipant(eventId, participant); });
}

void CommunicationHistoryAdapter::UpdateLocalParticipantImpl(long long eventId,
                                                             std::shared_ptr<mivo::HistoryParticipant> participant) {
    runsOn(background);
    withOpenStore([&](mivo::HistoryManager& store) { store.updateLocalParticipant(eventId, participant); });
}

void CommunicationHistoryAdapter::UpdateRemoteParticipantImpl(long long eventId,
                                                              std::shared_ptr<mivo::HistoryParticipant> participant) {
    runsOn(background);
    withOpenStore([&](mivo::HistoryManager& store) { store.updateRemoteParticipant(eventId, participant); });
}

void CommunicationHistoryAdapter::UpdateRemoteParticipantByNumberImpl(
    long long eventId, std::shared_ptr<mivo::HistoryParticipant> participant, std::string number) {
    runsOn(background);
    // An empty number identifies no participant, so the command ends before the store is reached
    // and the event stays as it is.
    if (number.empty()) {
        return;
    }
    withOpenStore(
        [&](mivo::HistoryManager& store) { store.updateRemoteParticipantByNumber(eventId, participant, number); });
}

void CommunicationHistoryAdapter::RemoveLocalParticipantImpl(long long eventId) {
    runsOn(background);
    withOpenStore([&](mivo::HistoryManager& store) { store.removeLocalParticipant(eventId); });
}

void CommunicationHistoryAdapter::RemoveRemoteParticipantImpl(long long eventId,
                                                              std::shared_ptr<mivo::HistoryParticipant> participant) {
    runsOn(background);
    withOpenStore([&](mivo::HistoryManager& store) { store.removeRemoteParticipant(eventId, participant); });
}

void CommunicationHistoryAdapter::RemoveRemoteParticipantByNumberImpl(long long eventId, std::string number) {
    runsOn(background);
    // Same guard as in UpdateRemoteParticipantByNumberImpl: with an empty number nothing is
    // removed.
    if (number.empty()) {
        return;
    }
    withOpenStore([&](mivo::HistoryManager& store) { store.removeRemoteParticipantByNumber(eventId, number); });
}

} // namespace MivoUnified
