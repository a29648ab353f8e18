/*
 * Carries one event between the store and its users as plain fields with getters and setters. The
 * setters store what they are given without checking it, and nothing is locked, so threads sharing
 * a record must coordinate themselves. The two sides of the event hang off shared pointers, while
 * everything else is held by value.
 */
#pragma once
// One stored event (a call or a recent chat). A plain value held by shared pointer; the id is
// set by the store. Records handed out by the store are the caller's own copies.
#include "MivoExport.h"
#include "mivocommunicationhistory/HistoryParticipant.h"
#include "mivocommunicationhistory/HistoryTypes.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace mivo {

using HistoryParticipantList = std::vector<std::shared_ptr<HistoryParticipant>>;

// Copying a record copies its pointers, not the participants: changing a participant through one
// copy shows in the other.
class MIVO_EXPORT HistoryItem {
public:
    HistoryItem() = default;

    long long getId() const { return m_id; }
    void setId(long long id) { m_id = id; }
    std::int64_t getDate() const { return m_date; }
    void setDate(std::int64_t date) { m_date = date; }
    std::int64_t getDuration() const { return m_duration; }
    void setDuration(std::int64_t duration) { m_duration = duration; }
    HistoryCallType getCallType() const { return m_callType; }
    // The cast does no range check, so a number without an enumerator is kept as it is; code that
    // switches on the type needs a default case.
    void setCallType(int type) { m_callType = static_cast<HistoryCallType>(type); }
    HistoryMediaType getMediaType() const { return m_mediaType; }
    void setMediaType(int type) { m_mediaType = static_cast<HistoryMediaType>(type); }
    HistoryProtocolType getProtocolType() const { return m_protocolType; }
    void setProtocolType(int type) { m_protocolType = static_cast<HistoryProtocolType>(type); }
    bool IsRead() const { return m_read; }
    void setIsRead(bool read) { m_read = read; }
    bool IsConf() const { return m_conference; }
    void setIsConf(bool conference) { m_conference = conference; }
    bool IsDeleted() const { return m_deleted; }
    void setIsDeleted(bool deleted) { m_deleted = deleted; }
    /// May be empty.
    std::shared_ptr<HistoryParticipant> getLocalParticipant() const { return m_local; }
    void setLocalParticipant(std::shared_ptr<HistoryParticipant> participant) { m_local = std::move(participant); }
    /// May be empty.
    std::shared_ptr<HistoryParticipantList> getRemoteParticipants() const { return m_remotes; }
    // Takes over the caller's list itself, so later additions to that list appear here too.
    void setRemoteParticipants(std::shared_ptr<HistoryParticipantList> participants) { m_remotes = std::move(participants); }

private:
    // Stays 0 until an id is set.
    long long m_id = 0;
    std::int64_t m_date = 0;
    std::int64_t m_duration = 0;
    HistoryCallType m_callType = HistoryCallTypeUnknown;
    HistoryMediaType m_mediaType = HistoryMediaTypeUnknown;
    HistoryProtocolType m_protocolType = HistoryProtocolTypeUnknown;
    bool m_read = false;
    bool m_conference = false;
    bool m_deleted = false;
    std::shared_ptr<HistoryParticipant> m_local;
    // Null until set, which differs from an empty list; test the pointer before looping.
    std::shared_ptr<HistoryParticipantList> m_remotes;
};

using HistoryItemList = std::vector<std::shared_ptr<HistoryItem>>;

} // namespace mivo
