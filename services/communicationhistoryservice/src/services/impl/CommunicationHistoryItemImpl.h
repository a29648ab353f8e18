#pragma once
// The published history item built from one stored record. The record-backed properties are read
// from the record on every call (they follow the item's own setters, which write through to it);
// the participants are matched to the client's contacts once, at construction, and stay fixed.
//
// The record is the item's own: the store keeps no hold of a record it has handed out and never
// changes it. A later change in the store comes as a new record, and the adapter replaces the item.
// The store only reads the record when the adapter updates the stored event from it (UpdateEvent),
// and gets a copy to add (AddEvent), since it writes the new id into what it is given. Records of a
// whole-list read share their memory and their participants as read with the rest of that read
// (HistoryItem.h); writing a participant gives this record a copy of its own.
//
// Threads: built on the services dispatcher (without a lock: the published lists live on that
// thread) and read by clients there afterwards. Not locked.
#include "MivoExport.h"
#include "ServicesFramework/Contact.h"
#include "ServicesFramework/UnifiedFactory.h"
#include "mivocommunicationhistory/HistoryItem.h"
#include "objectmodel/CommunicationHistoryItemBaseImpl.h"

#include <memory>
#include <string>
#include <vector>

namespace MivoUnified {

class ItemBuildContext;

class MIVO_EXPORT CommunicationHistoryItemImpl : public CommunicationHistoryItemBaseImpl {
public:
    using ContactList = std::shared_ptr<std::vector<std::shared_ptr<Contact>>>;

    /// Matches the record's participants to contacts through the factory's contact, telephony and
    /// system services (each may be missing). `wholeList` is true for items of a whole-list build.
    /// Throws std::invalid_argument ("invalid stoi argument") or std::out_of_range ("stoi argument
    /// out of range") when the local participant's line id text is not a number of 32 bits.
    CommunicationHistoryItemImpl(std::shared_ptr<mivo::HistoryItem> record, std::shared_ptr<UnifiedFactory> factory,
                                 bool wholeList);
    /// The same, asking the services through `lookups`, which a publication shares among all the
    /// items it builds (and which must outlive the constructor only).
    CommunicationHistoryItemImpl(std::shared_ptr<mivo::HistoryItem> record, std::shared_ptr<UnifiedFactory> factory,
                                 bool wholeList, ItemBuildContext& lookups);
    ~CommunicationHistoryItemImpl() override;

    /// The record this item reads and writes through to (see above: no one else changes it).
    std::shared_ptr<mivo::HistoryItem> getHistoryItem() const { return historyItem; }

    // Setters writing through to the record (nothing happens without one).
    void setCallType(CommunicationHistoryCallType value) override;
    void setMediaType(CommunicationHistoryMediaType value) override;
    void setDatetime(std::int64_t value) override;
    void setIsConference(bool value) override;
    void setIsRead(bool value) override;
    void setIsDeleted(bool value) override;
    void setCallProtocolType(CommunicationHistoryCallProtocolType value) override;
    /// Puts a new participant with the contact's jid into the record and keeps the contact.
    void setLocalParticipant(std::shared_ptr<Contact> contact) override;
    virtual PhoneNumberType getPhoneNumberType();

    /// These items keep no observers and have no notifier set.
    void addObserver(std::weak_ptr<CommunicationHistoryItemObserver> observer) override;
    void removeObserver(std::weak_ptr<CommunicationHistoryItemObserver> observer) override;
    std::shared_ptr<CommunicationHistoryItemNotifiers> getCommunicationHistoryItemNotifiers() override;
    using CommunicationHistoryItemBaseImpl::addObserver;
    using CommunicationHistoryItemBaseImpl::removeObserver;

    /// The low 32 bits of the stored 64-bit id.
    std::int32_t getEventId() override;
    CommunicationHistoryCallType getCallType() override;
    CommunicationHistoryMediaType getMediaType() override;
    std::int64_t getDatetime() override;
    std::int64_t getDuration() override;
    bool getIsConference() override;
    bool getIsRead() override;
    bool getIsDeleted() override;
    std::shared_ptr<Contact> getLocalParticipant() override;
    ContactList getRemoteParticipants() override;
    std::string getDialedNumber() override;
    std::string getHuntGroup() override;
    CommunicationHistoryCallProtocolType getCallProtocolType() override;

private:
    /// The construction steps after the base's; logs and stops without a record.
    void build(ItemBuildContext& lookups);
    void matchLocalParticipant(ItemBuildContext& lookups);
    void matchRemoteParticipant(const mivo::HistoryParticipant& participant, ItemBuildContext& lookups);

    std::shared_ptr<mivo::HistoryItem> historyItem;
    std::shared_ptr<Contact> localContact;
    ContactList remoteContacts;
    /// The last remote participant of the record as it was at construction (empty without one):
    /// its number and hunt group are the item's dialled number and hunt group.
    mivo::HistoryParticipant lastRemoteParticipant;
    PhoneNumberType phoneNumberType = PhoneNumberTypeEnum::PhoneNumberNone;
};

} // namespace MivoUnified
