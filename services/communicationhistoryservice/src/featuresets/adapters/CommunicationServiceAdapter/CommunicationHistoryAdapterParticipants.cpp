// Participant records: the builders that turn contacts into stored participants (caller's
// thread, no lock, no store), the display-name lookups they use, and the participant commands by
// number; the other participant commands are store commands (CommunicationHistoryAdapterCommands.def).
#include "featuresets/adapters/CommunicationServiceAdapter/CommunicationHistoryAdapter.h"

#include "NerraCoreUtils/StringUtils.h"
#include "ServicesFramework/ContactService.h"
#include "ServicesFramework/TelephonyService.h"

namespace MivoUnified {
namespace {

constexpr const char* kBuildParticipant = adapterFunction<"buildMivoHistoryParticipant">;
constexpr const char* kBuildChatParticipant = adapterFunction<"buildRecentChatParticipant">;

// PhoneNumberNone has no case of its own, so it falls to the default with every other unlisted
// value and is stored as unknown. Participants built from a contact take that path, because
// buildContactParticipant passes PhoneNumberNone.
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

// Never returns null. An empty argument leaves its field unset instead of storing an empty string;
// only the phone type is set in every case. The contact service is asked only when no display name
// is given, so callers that already know the name avoid the lookup.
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
    // Doubles as a flag for the log line at the end: it stays empty when no lookup was made, and
    // the looked-up name is then left out of the message.
    const char* fixedFrom = "";
    if (!displayName.empty()) {
        fixedDisplayName = displayName;
    } else if (!uri.empty()) {
        // The uri wins over the number. When this lookup finds no name, the number is not tried as
        // a second source and the participant stays without a name.
        fixedDisplayName = GetDisplayNameByUri(uri);
        fixedFrom = " displayNameFixed from uri = ";
    } else if (!numberFromConversation.empty()) {
        // Just one of these two is filled and the other goes into the lookup empty. For example, a
        // valid SIP URI fills sipUri and leaves lookupNumber empty, while a plain "1234" fills
        // lookupNumber only.
        std::string sipUri;
        std::string lookupNumber;
        if (NerraCoreUtils::isValidSipUri(numberFromConversation)) {
            sipUri = numberFromConversation;
        } else {
            lookupNumber = numberFromConversation;
            // Without a factory or telephony service the number is looked up untranslated, as it
            // was given.
            if (auto telephony = m_unifiedFactory ? m_unifiedFactory->getService<TelephonyService>() : nullptr) {
                lookupNumber = telephony->translateNumber(numberFromConversation);
            }
        }
        fixedDisplayName = GetDisplayNameByPhoneNumber(lookupNumber, sipUri);
        fixedFrom = " displayNameFixed from num/sip = ";
    } else {
        // Logged as an error, yet the build goes on: the caller still gets a participant, with its
        // phone type and any hunt group but no jid, name or number.
        MIVO_LOG(kAdapterLog, MIVO_LOG_ERROR, kBuildParticipant,
                 "Error while trying to get displayName. Both uri and numberFromConversation are emtpy.");
    }

    // Both name fields get the same value. A lookup that found nothing leaves both unset.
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
    participant->setPhoneType(toHistoryPhoneType(phoneNumberType));

    MIVO_LOG(kAdapterLog, MIVO_LOG_DEBUG, kBuildParticipant, "Creating history participant:"
                                    << " uri = " << uri << " displayName = " << displayName
                                    << " numberFromConversation = " << numberFromConversation << fixedFrom
                                    << (*fixedFrom != '\0' ? fixedDisplayName : std::string()));
    return participant;
}

// Sets the jid and nothing else. Unlike buildMivoHistoryParticipant it asks no service for a name,
// so a chat participant leaves here without a display name even when the contact is known.
std::shared_ptr<mivo::HistoryParticipant> CommunicationHistoryAdapter::buildRecentChatParticipant(std::string jid) {
    auto participant = std::make_shared<mivo::HistoryParticipant>();
    if (!jid.empty()) {
        participant->setJid(jid);
    }
    MIVO_LOG(kAdapterLog, MIVO_LOG_DEBUG, kBuildChatParticipant, "Creating history participant:" << " uri = " << jid);
    return participant;
}

// A contact with an empty display name is not stored as such: the empty name sends
// buildMivoHistoryParticipant to its own lookup, by the contact's jid first, or by the number if
// the jid is empty too.
std::shared_ptr<mivo::HistoryParticipant> CommunicationHistoryAdapter::buildContactParticipant(
    Contact& contact, std::string numberFromConversation) {
    return buildMivoHistoryParticipant(contact.getContactJid(), contact.getContactDisplayName(),
                                       std::move(numberFromConversation), {}, PhoneNumberTypeEnum::PhoneNumberNone);
}

// An empty result can mean no factory, no contact service, no matching contact or a contact
// without a name. Callers cannot tell these apart; the builder treats them all as no name.
std::string CommunicationHistoryAdapter::GetDisplayNameByUri(const std::string& uri) {
    auto contacts = m_unifiedFactory ? m_unifiedFactory->getService<ContactService>() : nullptr;
    if (!contacts) {
        return {};
    }
    auto contact = contacts->getContactByUri(uri);
    return contact ? contact->getContactDisplayName() : std::string();
}

// Number and uri go to the contact service in a single query, and either may be empty. The result
// is empty in the same cases as in GetDisplayNameByUri.
std::string CommunicationHistoryAdapter::GetDisplayNameByPhoneNumber(const std::string& number,
                                                                     const std::string& sipUri) {
    auto contacts = m_unifiedFactory ? m_unifiedFactory->getService<ContactService>() : nullptr;
    if (!contacts) {
        return {};
    }
    auto contact = contacts->getContactByUriAndNumber(sipUri, number, "");
    return contact ? contact->getContactDisplayName() : std::string();
}

// Caller halves: a contact's record is built here, on the caller's thread; the task carries it.

void CommunicationHistoryAdapter::queueParticipantCommand(
    const char* function, const char* message, const std::shared_ptr<Contact>& contact,
    std::function<void(CommunicationHistoryAdapter&, std::shared_ptr<mivo::HistoryParticipant>)> body) {
    // The debug line comes before the record is built, which logs on its own.
    MIVO_LOG(kAdapterLog, MIVO_LOG_DEBUG, function, message);
    // Has to come before the capture below, which dereferences the contact.
    if (!contact) {
        MIVO_LOG(kAdapterLog, MIVO_LOG_ERROR, function, "Contact is NULL");
        return;
    }
    // The capture initializer builds the record before queueCommand is entered, so the task owns a
    // finished record and never touches the contact. The message argument is null because the
    // message has been logged above.
    queueCommand(function, nullptr,
                 [body = std::move(body), record = buildContactParticipant(*contact)](auto& adapter) {
                     body(adapter, record);
                 });
}

// The number travels beside the record and is not handed to the builder. An empty number is still
// queued here and dropped only in the background half.
void CommunicationHistoryAdapter::UpdateRemoteParticipantByNumber(long long eventId, std::shared_ptr<Contact> contact,
                                                                  std::string number) {
    queueParticipantCommand(adapterFunction<"UpdateRemoteParticipantByNumber">, "Updating remote participant by number",
                            contact,
                            [eventId, number = std::move(number)](auto& adapter, auto record) {
                                adapter.UpdateRemoteParticipantByNumberImpl(eventId, record, number);
                            });
}

// Needs no contact, so it goes straight to queueCommand, which is given the message here.
void CommunicationHistoryAdapter::RemoveRemoteParticipantByNumber(long long eventId, std::string number) {
    queueCommand(adapterFunction<"RemoveRemoteParticipantByNumber">, "Removing remote participant by number",
                 [eventId, number = std::move(number)](auto& adapter) {
                     adapter.RemoveRemoteParticipantByNumberImpl(eventId, number);
                 });
}

// Background halves: the store is called only when a number was given, under storeLock, when a
// store is open.

void CommunicationHistoryAdapter::UpdateRemoteParticipantByNumberImpl(
    long long eventId, std::shared_ptr<mivo::HistoryParticipant> participant, std::string number) {
    runsOn(background);
    // Returns without a log line, before withOpenStore is entered.
    if (number.empty()) {
        return;
    }
    // The lambda captures the parameters by reference, so it must not outlive this call.
    withOpenStore(
        [&](mivo::HistoryManager& store) { store.updateRemoteParticipantByNumber(eventId, participant, number); });
}

void CommunicationHistoryAdapter::RemoveRemoteParticipantByNumberImpl(long long eventId, std::string number) {
    runsOn(background);
    // Same guard as for the update: without a number there is nothing to match a participant by,
    // and the stored call stays as it is.
    if (number.empty()) {
        return;
    }
    withOpenStore([&](mivo::HistoryManager& store) { store.removeRemoteParticipantByNumber(eventId, number); });
}

} // namespace MivoUnified
