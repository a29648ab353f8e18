// The history item built from a stored record: contact matching at construction, record-backed
// getters and setters afterwards.
#include "services/impl/CommunicationHistoryItemImpl.h"

#include "mivologger/MivoLogger.h"
#include "services/impl/ItemBuildContext.h"

#include <stdexcept>
#include <utility>

namespace MivoUnified {
namespace {

constexpr char kItemSourceFile[] = "services/communicationhistoryservice/src/services/impl/CommunicationHistoryItemImpl";
// The item logger: a handle of its own under the adapter's logger name.
constinit mivo::logging::LogSource kItemLog{"CommunicationHistoryService-CommunicationHistoryAdapter", kItemSourceFile};
// Obtained when the library loads, as every logger handle of the plug-in is.
[[maybe_unused]] const MivoLoggerHandle kItemLoggerAtLoad = kItemLog.logger();
constexpr const char* kConstructor =
    mivo::logging::LogScope<"MivoUnified::CommunicationHistoryItemImpl">::function<"CommunicationHistoryItemImpl">;

// The source lines the construction trace is reported at.
constexpr int kCreatingLine = 24;
constexpr int kLineIdLine = 44;
constexpr int kParticipantLine = 151;

/// The service's phone-number type of a stored phone type.
PhoneNumberType phoneNumberTypeOf(mivo::HistoryPhoneType type) {
    switch (type) {
    case mivo::HistoryPhoneTypeWork:
        return PhoneNumberTypeEnum::PhoneNumberWork;
    case mivo::HistoryPhoneTypeMobile:
        return PhoneNumberTypeEnum::PhoneNumberMobile;
    case mivo::HistoryPhoneTypeHome:
        return PhoneNumberTypeEnum::PhoneNumberHome;
    default:  // fax, other and every unknown value
        return PhoneNumberTypeEnum::PhoneNumberOther;
    }
}

/// The line id text as a signed 32-bit decimal, read the way std::stoi reads it (leading blanks and
/// a sign taken, stopping at the first non-digit). Text that is not a number, or does not fit,
/// throws the standard error with the message the dispatcher's log reports for such a record.
int parseLineId(const std::string& text) {
    try {
        return std::stoi(text);
    } catch (const std::invalid_argument&) {
        throw std::invalid_argument("invalid stoi argument");
    } catch (const std::out_of_range&) {
        throw std::out_of_range("stoi argument out of range");
    }
}

/// The record's value through `read`, or the value type's zero without a record.
template <class Value, class Read>
Value readRecord(const std::shared_ptr<mivo::HistoryItem>& record, Read read) {
    return record ? static_cast<Value>(read(*record)) : Value{};
}

template <class Write>
void writeRecord(const std::shared_ptr<mivo::HistoryItem>& record, Write write) {
    if (record) {
        write(*record);
    }
}

} // namespace

CommunicationHistoryItemImpl::CommunicationHistoryItemImpl(std::shared_ptr<mivo::HistoryItem> record,
                                                           std::shared_ptr<UnifiedFactory> factory, bool wholeList)
    : CommunicationHistoryItemBaseImpl(std::move(factory), wholeList),
      historyItem(std::move(record)),
      remoteContacts(std::make_shared<std::vector<std::shared_ptr<Contact>>>()) {
    // An item of its own: its lookups are remembered for its own participants only.
    ItemBuildContext lookups(unifiedFactory);
    build(lookups);
}

CommunicationHistoryItemImpl::CommunicationHistoryItemImpl(std::shared_ptr<mivo::HistoryItem> record,
                                                           std::shared_ptr<UnifiedFactory> factory, bool wholeList,
                                                           ItemBuildContext& lookups)
    : CommunicationHistoryItemBaseImpl(std::move(factory), wholeList),
      historyItem(std::move(record)),
      remoteContacts(lookups.make<std::vector<std::shared_ptr<Contact>>>()) {
    build(lookups);
}

CommunicationHistoryItemImpl::~CommunicationHistoryItemImpl() = default;

void CommunicationHistoryItemImpl::build(ItemBuildContext& lookups) {
    MIVO_LOG_AT(kItemLog, kCreatingLine, MIVO_LOG_DEBUG, kConstructor, "Creating new call history item");
    if (!historyItem) {
        MIVO_LOG(kItemLog, MIVO_LOG_ERROR, kConstructor, "History record is NULL");
        return;
    }
    // Asked first, as every item always did; the context asks the system service once.
    (void)lookups.extendedJidLookup();

    matchLocalParticipant(lookups);
    // Read without making the record's participant objects: nothing here keeps or changes them.
    const mivo::HistoryParticipant* last = nullptr;
    remoteContacts->reserve(historyItem->remoteParticipantCount());
    historyItem->forEachRemoteParticipant([this, &lookups, &last](const mivo::HistoryParticipant* participant) {
        if (participant != nullptr) {
            matchRemoteParticipant(*participant, lookups);
            last = participant;
        }
    });
    if (last != nullptr) {
        // Its number and hunt group are the item's; a copy shares the participant's texts.
        lastRemoteParticipant = *last;
    }
}

void CommunicationHistoryItemImpl::matchLocalParticipant(ItemBuildContext& lookups) {
    const mivo::HistoryParticipant* local = historyItem->peekLocalParticipant();
    if (local == nullptr) {
        return;
    }
    localContact = lookups.contactByJid(local->getJid());

    const std::string& lineId = local->getLineID();
    MIVO_LOG_AT(kItemLog, kLineIdLine, MIVO_LOG_DEBUG, kConstructor, "line id:" << lineId);
    // Text that is not a number or does not fit 32 bits throws, and the item is not made.
    const int value = lineId.empty() ? 0 : parseLineId(lineId);
    CommunicationHistoryItemBaseImpl::setLineID(static_cast<unsigned int>(value));
}

void CommunicationHistoryItemImpl::matchRemoteParticipant(const mivo::HistoryParticipant& participant,
                                                          ItemBuildContext& lookups) {
    const std::string& jid = participant.getJid();
    const std::string& dialedNumber = participant.GetNumber();
    const std::string& displayName = participant.getDisplayName();
    // The trace only ever goes to the debug log, so it is composed only when that is on.
    const bool tracing = mivo::logging::isWritten(kItemLog.logger(), MIVO_LOG_DEBUG);
    std::string trace;
    const auto note = [&trace, tracing](const char* step) {
        if (tracing) {
            trace += step;
        }
    };
    if (tracing) {
        trace = "New item contains: jid = " + jid + " dialedNumber = " + dialedNumber + " displayName = " + displayName;
    }
    phoneNumberType = phoneNumberTypeOf(participant.getPhoneType());

    // Tried in order: the jid, then the number (final once taken), then the display name.
    const auto matched = matchParticipantContact(lookups, jid, dialedNumber, displayName);
    const std::shared_ptr<Contact>& contact = matched.contact;
    if (matched.triedJid) {
        note(" contact picked from jid");
    }
    if (matched.triedNumber) {
        note(" contact picked from phone no");
    } else if (matched.triedDisplayName) {
        note(" contact created from displayName");
    }
    if (contact) {
        remoteContacts->push_back(contact);
        contact->onAddedToHistoryItem();
    }
    if (tracing) {
        MIVO_LOG_AT(kItemLog, kParticipantLine, MIVO_LOG_DEBUG, kConstructor, trace);
    }
}

void CommunicationHistoryItemImpl::setCallType(CommunicationHistoryCallType value) {
    writeRecord(historyItem, [value](mivo::HistoryItem& record) { record.setCallType(value); });
}

void CommunicationHistoryItemImpl::setMediaType(CommunicationHistoryMediaType value) {
    writeRecord(historyItem, [value](mivo::HistoryItem& record) { record.setMediaType(value); });
}

void CommunicationHistoryItemImpl::setDatetime(std::int64_t value) {
    writeRecord(historyItem, [value](mivo::HistoryItem& record) { record.setDate(value); });
}

void CommunicationHistoryItemImpl::setIsConference(bool value) {
    writeRecord(historyItem, [value](mivo::HistoryItem& record) { record.setIsConf(value); });
}

void CommunicationHistoryItemImpl::setIsRead(bool value) {
    writeRecord(historyItem, [value](mivo::HistoryItem& record) { record.setIsRead(value); });
}

void CommunicationHistoryItemImpl::setIsDeleted(bool value) {
    writeRecord(historyItem, [value](mivo::HistoryItem& record) { record.setIsDeleted(value); });
}

void CommunicationHistoryItemImpl::setCallProtocolType(CommunicationHistoryCallProtocolType value) {
    writeRecord(historyItem, [value](mivo::HistoryItem& record) { record.setProtocolType(value); });
}

void CommunicationHistoryItemImpl::setLocalParticipant(std::shared_ptr<Contact> contact) {
    if (!historyItem) {
        return;
    }
    auto participant = std::make_shared<mivo::HistoryParticipant>();
    if (contact) {
        participant->setJid(contact->getContactJid());
    }
    historyItem->setLocalParticipant(std::move(participant));
    localContact = std::move(contact);
}

PhoneNumberType CommunicationHistoryItemImpl::getPhoneNumberType() { return phoneNumberType; }

void CommunicationHistoryItemImpl::addObserver(std::weak_ptr<CommunicationHistoryItemObserver>) {}
void CommunicationHistoryItemImpl::removeObserver(std::weak_ptr<CommunicationHistoryItemObserver>) {}

std::shared_ptr<CommunicationHistoryItemNotifiers> CommunicationHistoryItemImpl::getCommunicationHistoryItemNotifiers() {
    return nullptr;
}

std::int32_t CommunicationHistoryItemImpl::getEventId() {
    // C++20 conversion to a narrower signed type keeps the low bits.
    return readRecord<std::int32_t>(historyItem, [](const mivo::HistoryItem& record) { return record.getId(); });
}

CommunicationHistoryCallType CommunicationHistoryItemImpl::getCallType() {
    return readRecord<CommunicationHistoryCallType>(historyItem,
                                                    [](const mivo::HistoryItem& record) { return record.getCallType(); });
}

CommunicationHistoryMediaType CommunicationHistoryItemImpl::getMediaType() {
    return readRecord<CommunicationHistoryMediaType>(
        historyItem, [](const mivo::HistoryItem& record) { return record.getMediaType(); });
}

std::int64_t CommunicationHistoryItemImpl::getDatetime() {
    return readRecord<std::int64_t>(historyItem, [](const mivo::HistoryItem& record) { return record.getDate(); });
}

std::int64_t CommunicationHistoryItemImpl::getDuration() {
    return readRecord<std::int64_t>(historyItem, [](const mivo::HistoryItem& record) { return record.getDuration(); });
}

bool CommunicationHistoryItemImpl::getIsConference() {
    return readRecord<bool>(historyItem, [](const mivo::HistoryItem& record) { return record.IsConf(); });
}

bool CommunicationHistoryItemImpl::getIsRead() {
    return readRecord<bool>(historyItem, [](const mivo::HistoryItem& record) { return record.IsRead(); });
}

bool CommunicationHistoryItemImpl::getIsDeleted() {
    return readRecord<bool>(historyItem, [](const mivo::HistoryItem& record) { return record.IsDeleted(); });
}

std::shared_ptr<Contact> CommunicationHistoryItemImpl::getLocalParticipant() { return localContact; }

CommunicationHistoryItemImpl::ContactList CommunicationHistoryItemImpl::getRemoteParticipants() {
    return remoteContacts;
}

std::string CommunicationHistoryItemImpl::getDialedNumber() { return lastRemoteParticipant.GetNumber(); }

std::string CommunicationHistoryItemImpl::getHuntGroup() { return lastRemoteParticipant.getHuntGroup(); }

CommunicationHistoryCallProtocolType CommunicationHistoryItemImpl::getCallProtocolType() {
    return readRecord<CommunicationHistoryCallProtocolType>(
        historyItem, [](const mivo::HistoryItem& record) { return record.getProtocolType(); });
}

} // namespace MivoUnified
