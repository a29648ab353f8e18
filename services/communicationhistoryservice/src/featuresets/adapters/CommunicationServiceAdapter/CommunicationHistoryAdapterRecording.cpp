// Recording of calls and recent chats. The caller's half builds the participant records from the
// caller's contacts and the signed-in user (caller's thread, no lock); the Impl half builds the
// stored record and writes it under storeLock on the background dispatcher. Calls go by the
// checked route and are lost while no store is open; chats are held until the store has opened.
// Both travel as RecordingTasks, so recordings queued back to back share one store batch.
#include "featuresets/adapters/CommunicationServiceAdapter/CommunicationHistoryAdapter.h"

#include "ServicesFramework/ContactService.h"

#include <chrono>
#include <cstdint>
#include <string>

namespace MivoUnified {
namespace {

constexpr const char* kAddCall = adapterFunction<"AddCallHistoryEvent">;
constexpr const char* kAddCallSpecLine = adapterFunction<"AddCallHistoryEventSpecLine">;
constexpr const char* kAddCallImpl = adapterFunction<"AddCallHistoryEventImpl">;
constexpr const char* kAddChat = adapterFunction<"AddRecentChatsEvent">;
constexpr const char* kAddChatImpl = adapterFunction<"AddRecentChatsEventImpl">;

/// Dates are seconds since 1970 UTC. One more than a year ahead of now was most likely given in
/// another unit (milliseconds are a thousand times too large): one warning per recording, and the
/// date is stored as given. Caller's thread.
void warnOfDateAhead(const char* function, std::int64_t date) {
    constexpr std::int64_t kYear = 366LL * 24 * 60 * 60;
    const std::int64_t now =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    if (date > now + kYear) {
        MIVO_LOG(kAdapterLog, MIVO_LOG_WARNING, function,
                 "The date " << date << " is more than a year ahead of now (" << now
                             << "): dates are seconds since 1970 UTC, not milliseconds; it is stored as given");
    }
}

/// The checks and participant building that calls and chats share, in their order: the contacts
/// (a missing element is skipped), the contact service, the signed-in user, the local record, the
/// adapter instance. Hands both records to `queue` only when every check passed.
template <class BuildRemote, class BuildLocal, class Queue>
void recordEvent(const char* function, const ContactList& contacts, const std::shared_ptr<UnifiedFactory>& factory,
                 bool haveInstance, BuildRemote buildRemote, BuildLocal buildLocal, Queue queue) {
    if (!contacts) {
        MIVO_LOG(kAdapterLog, MIVO_LOG_ERROR, function, "Contacts vector is NULL");
        return;
    }
    auto remotes = std::make_shared<mivo::HistoryParticipantList>();
    for (std::size_t position = 0; position < contacts->size(); ++position) {
        const auto& contact = (*contacts)[position];
        if (!contact) {
            MIVO_LOG(kAdapterLog, MIVO_LOG_ERROR, function,
                     "Item from the contacts vector is NULL." << " Position in contacts vector: " << position);
            continue;
        }
        remotes->push_back(buildRemote(*contact));
    }

    auto contactService = factory ? factory->getService<ContactService>() : nullptr;
    if (!contactService) {
        MIVO_LOG(kAdapterLog, MIVO_LOG_ERROR, function, "There is no Contact Service");
        return;
    }
    auto clientUser = contactService->getClientUser();
    if (!clientUser) {
        MIVO_LOG(kAdapterLog, MIVO_LOG_ERROR, function, "Client user is NULL");
        return;
    }
    std::shared_ptr<mivo::HistoryParticipant> local = buildLocal(*clientUser);
    if (!local) {
        MIVO_LOG(kAdapterLog, MIVO_LOG_ERROR, function, "Created NULL participant from the client user");
        return;
    }
    if (!haveInstance) {
        MIVO_LOG(kAdapterLog, MIVO_LOG_ERROR, function, "Adapter instance is NULL");
        return;
    }
    queue(std::move(remotes), std::move(local));
}

} // namespace

void CommunicationHistoryAdapter::AddCallHistoryEvent(ContactList contacts, std::int64_t t1, std::int64_t t2,
                                                      std::int64_t t3, CommunicationHistoryCallType callType,
                                                      bool media, std::string number, std::string huntGroup,
                                                      PhoneNumberType phoneNumberType,
                                                      CommunicationHistoryCallProtocolType protocolType) {
    MIVO_LOG(kAdapterLog, MIVO_LOG_DEBUG, kAddCall, "Adding new call history event");
    recordCallHistoryEvent(kAddCall, std::move(contacts), CallTimes{t1, t2, t3}, callType, media, std::move(number),
                           std::move(huntGroup), phoneNumberType, protocolType, std::nullopt);
}

void CommunicationHistoryAdapter::AddCallHistoryEventSpecLine(ContactList contacts, std::int64_t t1, std::int64_t t2,
                                                              std::int64_t t3, CommunicationHistoryCallType callType,
                                                              bool media, std::string number, std::string huntGroup,
                                                              PhoneNumberType phoneNumberType,
                                                              CommunicationHistoryCallProtocolType protocolType,
                                                              unsigned int lineId) {
    MIVO_LOG(kAdapterLog, MIVO_LOG_DEBUG, kAddCallSpecLine, "Adding new call history event For MultiLine");
    recordCallHistoryEvent(kAddCallSpecLine, std::move(contacts), CallTimes{t1, t2, t3}, callType, media,
                           std::move(number), std::move(huntGroup), phoneNumberType, protocolType, lineId);
}

void CommunicationHistoryAdapter::recordCallHistoryEvent(const char* function, ContactList contacts, CallTimes times,
                                                         CommunicationHistoryCallType callType, bool media,
                                                         std::string number, std::string huntGroup,
                                                         PhoneNumberType phoneNumberType,
                                                         CommunicationHistoryCallProtocolType protocolType,
                                                         std::optional<unsigned int> lineId) {
    auto buildRemote = [&](Contact& contact) {
        return buildMivoHistoryParticipant(contact.getContactJid(), contact.getContactDisplayName(), number, huntGroup,
                                           phoneNumberType);
    };
    // On a given line the local side carries that line's number (empty for a line the selected
    // device lacks) and the line id in decimal.
    auto buildLocal = [&](Contact& user) {
        if (!lineId) {
            return buildContactParticipant(user);
        }
        auto local = buildContactParticipant(user, getLineNumberByLineID(*lineId));
        // Written as the signed 32-bit value of the same bits: the published item reads line ids
        // that way, and an id above 2147483647 in unsigned form would make the call unreadable.
        local->setLineID(std::to_string(static_cast<std::int32_t>(*lineId)));
        return local;
    };
    auto queue = [&](HistoryParticipantList remotes, std::shared_ptr<mivo::HistoryParticipant> local) {
        warnOfDateAhead(function, times.start);
        ExecuteTask(makeRecordingTask("CommunicationHistoryAdapter::AddCallHistoryEvent",
                                     [remotes, local, times, callType, media, number,
                                      protocolType](CommunicationHistoryAdapter& adapter) {
                                         adapter.AddCallHistoryEventImpl(remotes, local, times, callType, media, number,
                                                                         protocolType);
                                     }));
    };
    recordEvent(function, contacts, m_unifiedFactory, m_pInstance != nullptr, buildRemote, buildLocal, queue);
}

void CommunicationHistoryAdapter::AddCallHistoryEventImpl(HistoryParticipantList remoteParticipants,
                                                          std::shared_ptr<mivo::HistoryParticipant> localParticipant,
                                                          CallTimes times, CommunicationHistoryCallType callType,
                                                          bool media, std::string /*number*/,
                                                          CommunicationHistoryCallProtocolType protocolType) {
    runsOn(background);
    mivo::ScopedLock lock(m_storeLock);
    auto item = std::make_shared<mivo::HistoryItem>();
    item->setCallType(convertCallType(callType));
    item->setDate(times.start);
    item->setRemoteParticipants(std::move(remoteParticipants));
    item->setLocalParticipant(std::move(localParticipant));
    item->setDuration(times.duration);
    item->setIsConf(false);
    // Only a missed call waits to be seen by the user.
    item->setIsRead(callType != CommunicationHistoryCallTypeEnum::CallTypeMissed);
    item->setMediaType(media ? mivo::HistoryMediaTypeVideo : mivo::HistoryMediaTypeAudio);
    item->setProtocolType(convertProtocolType(protocolType));

    if (!m_historyManager) {
        MIVO_LOG(kAdapterLog, MIVO_LOG_ERROR, kAddCallImpl, "History manager is NULL");
        return;
    }
    m_historyManager->addEvent(item, true);
    MIVO_LOG(kAdapterLog, MIVO_LOG_DEBUG, kAddCallImpl, "New history event has been added");
}

mivo::HistoryCallType CommunicationHistoryAdapter::convertCallType(CommunicationHistoryCallType callType) {
    switch (callType) {
    case CommunicationHistoryCallTypeEnum::CallTypeMissed:
        return mivo::HistoryCallTypeMissed;
    case CommunicationHistoryCallTypeEnum::CallTypeReceived:
        return mivo::HistoryCallTypeReceived;
    case CommunicationHistoryCallTypeEnum::CallTypePlaced:
        return mivo::HistoryCallTypePlaced;
    case CommunicationHistoryCallTypeEnum::CallTypeForwarded:
        return mivo::HistoryCallTypeForwarded;
    default:
        return mivo::HistoryCallTypeUnknown;
    }
}

mivo::HistoryProtocolType CommunicationHistoryAdapter::convertProtocolType(
    CommunicationHistoryCallProtocolType protocolType) {
    switch (protocolType) {
    case CommunicationHistoryCallProtocolTypeEnum::CallProtocolDeskPhone:
        return mivo::HistoryProtocolTypeDeskPhone;
    case CommunicationHistoryCallProtocolTypeEnum::CallProtocolSoftPhone:
        return mivo::HistoryProtocolTypeSoftPhone;
    default:
        return mivo::HistoryProtocolTypeUnknown;
    }
}

void CommunicationHistoryAdapter::AddRecentChatsEvent(ContactList contacts, std::int64_t date) {
    MIVO_LOG(kAdapterLog, MIVO_LOG_DEBUG, kAddChat, "Adding new recent chats event");
    auto buildRemote = [&](Contact& contact) { return buildRecentChatParticipant(contact.getContactJid()); };
    auto buildLocal = [&](Contact& user) { return buildContactParticipant(user); };
    auto queue = [&](HistoryParticipantList remotes, std::shared_ptr<mivo::HistoryParticipant> local) {
        warnOfDateAhead(kAddChat, date);
        AddOrExecuteTask(makeRecordingTask("CommunicationHistoryAdapter::AddRecentChatsEvent",
                                          [remotes, local, date](CommunicationHistoryAdapter& adapter) {
                                              adapter.AddRecentChatsEventImpl(remotes, local, date);
                                          }));
    };
    recordEvent(kAddChat, contacts, m_unifiedFactory, m_pInstance != nullptr, buildRemote, buildLocal, queue);
}

void CommunicationHistoryAdapter::AddRecentChatsEventImpl(HistoryParticipantList remoteParticipants,
                                                          std::shared_ptr<mivo::HistoryParticipant> localParticipant,
                                                          std::int64_t date) {
    runsOn(background);
    mivo::ScopedLock lock(m_storeLock);
    auto item = std::make_shared<mivo::HistoryItem>();
    item->setRemoteParticipants(remoteParticipants);
    item->setLocalParticipant(std::move(localParticipant));
    item->setDate(date);
    item->setMediaType(mivo::HistoryMediaTypeChat);

    if (!m_historyManager) {
        MIVO_LOG(kAdapterLog, MIVO_LOG_ERROR, kAddChatImpl, "History manager is NULL");
        return;
    }
    if (!remoteParticipants || remoteParticipants->empty()) {
        return;
    }
    // One stored event per conversation, known by its first remote party: a later chat with the
    // same party only moves that event's date; its participants stay as first stored.
    const auto& first = remoteParticipants->front();
    auto stored = m_historyManager->getRecentChatHistoryItemByRemoteParticipant(first ? first->getJid() : std::string());
    if (!stored) {
        m_historyManager->addEvent(item, true);
    } else if (date != 0) {
        stored->setDate(date);
        m_historyManager->updateEvent(stored);
    }
    MIVO_LOG(kAdapterLog, MIVO_LOG_DEBUG, kAddChatImpl, "New history event has been added");
}

} // namespace MivoUnified
