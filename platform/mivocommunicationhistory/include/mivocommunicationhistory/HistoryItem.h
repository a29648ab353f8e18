#pragma once
// One stored event (a call or a recent chat). A plain value held by shared pointer; the id is
// set by the store. The store keeps no hold of a record it hands out and never changes it.
//
// Participants of a record read from the store: a whole-list read gives each record the
// participants as read (ReadParticipants, shared with every record of the read that names the same
// ones, and never changed), and the record makes participant objects of its own from them only
// when they are first asked for by getLocalParticipant or getRemoteParticipants, or changed.
// Until then a record costs no participant objects; afterwards it holds them as any other record.
// The objects are made race-free even when two threads ask at once (they then get the same
// objects); everything else about a record is a plain value, unlocked, as before.
// peekLocalParticipant, remoteParticipantCount and forEachRemoteParticipant read the participants
// without making objects.
#include "MivoExport.h"
#include "mivocommunicationhistory/HistoryParticipant.h"
#include "mivocommunicationhistory/HistoryTypes.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace mivo {

using HistoryParticipantList = std::vector<std::shared_ptr<HistoryParticipant>>;

class MIVO_EXPORT HistoryItem {
public:
    /// Participants as the store read them; immutable, shared by the records of one read.
    struct ReadParticipants {
        std::optional<HistoryParticipant> local;                 ///< empty: no local participant
        std::optional<std::vector<HistoryParticipant>> remotes;  ///< empty: no list (not an empty list)
    };

    HistoryItem() = default;
    /// A copy shares the participant objects of the original (making them first if need be).
    HistoryItem(const HistoryItem& other) : m_scalars(other.m_scalars) { adoptObjectsOf(other); }
    HistoryItem(HistoryItem&& other) noexcept
        : m_scalars(other.m_scalars),
          m_objects(other.m_objects.exchange(nullptr, std::memory_order_acq_rel)),
          m_read(std::move(other.m_read)) {}
    HistoryItem& operator=(const HistoryItem& other) {
        if (this != &other) {
            m_scalars = other.m_scalars;
            dropObjects();
            m_read.reset();
            adoptObjectsOf(other);
        }
        return *this;
    }
    HistoryItem& operator=(HistoryItem&& other) noexcept {
        if (this != &other) {
            m_scalars = other.m_scalars;
            dropObjects();
            m_objects.store(other.m_objects.exchange(nullptr, std::memory_order_acq_rel), std::memory_order_release);
            m_read = std::move(other.m_read);
        }
        return *this;
    }
    ~HistoryItem() { dropObjects(); }

    long long getId() const { return m_scalars.id; }
    void setId(long long id) { m_scalars.id = id; }
    std::int64_t getDate() const { return m_scalars.date; }
    void setDate(std::int64_t date) { m_scalars.date = date; }
    std::int64_t getDuration() const { return m_scalars.duration; }
    void setDuration(std::int64_t duration) { m_scalars.duration = duration; }
    HistoryCallType getCallType() const { return m_scalars.callType; }
    void setCallType(int type) { m_scalars.callType = static_cast<HistoryCallType>(type); }
    HistoryMediaType getMediaType() const { return m_scalars.mediaType; }
    void setMediaType(int type) { m_scalars.mediaType = static_cast<HistoryMediaType>(type); }
    HistoryProtocolType getProtocolType() const { return m_scalars.protocolType; }
    void setProtocolType(int type) { m_scalars.protocolType = static_cast<HistoryProtocolType>(type); }
    bool IsRead() const { return m_scalars.read; }
    void setIsRead(bool read) { m_scalars.read = read; }
    bool IsConf() const { return m_scalars.conference; }
    void setIsConf(bool conference) { m_scalars.conference = conference; }
    bool IsDeleted() const { return m_scalars.deleted; }
    void setIsDeleted(bool deleted) { m_scalars.deleted = deleted; }
    /// May be empty. The same object on every call until set again.
    std::shared_ptr<HistoryParticipant> getLocalParticipant() const {
        const Objects* objects = currentObjects();
        return objects != nullptr ? objects->local : nullptr;
    }
    void setLocalParticipant(std::shared_ptr<HistoryParticipant> participant) { editObjects().local = std::move(participant); }
    /// May be empty. The same list on every call until set again.
    std::shared_ptr<HistoryParticipantList> getRemoteParticipants() const {
        const Objects* objects = currentObjects();
        return objects != nullptr ? objects->remotes : nullptr;
    }
    void setRemoteParticipants(std::shared_ptr<HistoryParticipantList> participants) {
        editObjects().remotes = std::move(participants);
    }

    /// The store's: gives a record it has just read its participants as read, in place of any it had.
    void setReadParticipants(std::shared_ptr<const ReadParticipants> participants) {
        dropObjects();
        m_read = std::move(participants);
    }

    /// The local participant as getLocalParticipant would give it, without making objects; null
    /// when there is none. Valid until the record's participants are changed.
    const HistoryParticipant* peekLocalParticipant() const {
        if (const Objects* objects = m_objects.load(std::memory_order_acquire)) {
            return objects->local.get();
        }
        return m_read && m_read->local ? &*m_read->local : nullptr;
    }
    /// The number of remote participants forEachRemoteParticipant visits, without making objects.
    std::size_t remoteParticipantCount() const {
        if (const Objects* objects = m_objects.load(std::memory_order_acquire)) {
            return objects->remotes ? objects->remotes->size() : 0;
        }
        return m_read && m_read->remotes ? m_read->remotes->size() : 0;
    }
    /// Calls `visit` with each remote participant in order (null for an empty slot of a caller's
    /// list), without making objects. False, and nothing visited, when the record has no list.
    template <class Visit>
    bool forEachRemoteParticipant(Visit&& visit) const {
        if (const Objects* objects = m_objects.load(std::memory_order_acquire)) {
            if (!objects->remotes) {
                return false;
            }
            for (const auto& participant : *objects->remotes) {
                visit(static_cast<const HistoryParticipant*>(participant.get()));
            }
            return true;
        }
        if (!m_read || !m_read->remotes) {
            return false;
        }
        for (const auto& participant : *m_read->remotes) {
            visit(&participant);
        }
        return true;
    }

private:
    struct Scalars {
        long long id = 0;
        std::int64_t date = 0;
        std::int64_t duration = 0;
        HistoryCallType callType = HistoryCallTypeUnknown;
        HistoryMediaType mediaType = HistoryMediaTypeUnknown;
        HistoryProtocolType protocolType = HistoryProtocolTypeUnknown;
        bool read = false;
        bool conference = false;
        bool deleted = false;
    };

    /// The participant objects the getters hand out.
    struct Objects {
        std::shared_ptr<HistoryParticipant> local;
        std::shared_ptr<HistoryParticipantList> remotes;
    };

    /// The objects, made from the participants as read on first need; null when the record has
    /// neither. Any thread: of two threads making them at once, one's objects are kept for both.
    const Objects* currentObjects() const {
        Objects* current = m_objects.load(std::memory_order_acquire);
        if (current != nullptr || !m_read) {
            return current;
        }
        auto* made = new Objects(objectsOf(*m_read));
        if (m_objects.compare_exchange_strong(current, made, std::memory_order_acq_rel, std::memory_order_acquire)) {
            return made;
        }
        delete made;
        return current;
    }

    Objects& editObjects() {
        auto* objects = const_cast<Objects*>(currentObjects());
        if (objects == nullptr) {
            objects = new Objects();
            m_objects.store(objects, std::memory_order_release);
        }
        return *objects;
    }

    void adoptObjectsOf(const HistoryItem& other) {
        if (const Objects* objects = other.currentObjects()) {
            m_objects.store(new Objects(*objects), std::memory_order_release);
        }
    }

    void dropObjects() { delete m_objects.exchange(nullptr, std::memory_order_acq_rel); }

    /// Participant objects of their own for the participants as read, all in one allocation that
    /// each handed-out pointer shares (so it lives as long as any of them is held).
    static Objects objectsOf(const ReadParticipants& read) {
        Objects objects;
        const std::size_t count = (read.local ? 1 : 0) + (read.remotes ? read.remotes->size() : 0);
        if (count == 0) {
            if (read.remotes) {
                objects.remotes = std::make_shared<HistoryParticipantList>();
            }
            return objects;
        }
        const auto block = std::make_shared<HistoryParticipant[]>(count);
        std::size_t next = 0;
        if (read.local) {
            block[next] = *read.local;
            objects.local = std::shared_ptr<HistoryParticipant>(block, &block[next]);
            ++next;
        }
        if (read.remotes) {
            objects.remotes = std::make_shared<HistoryParticipantList>();
            objects.remotes->reserve(read.remotes->size());
            for (const auto& participant : *read.remotes) {
                block[next] = participant;
                objects.remotes->emplace_back(block, &block[next]);
                ++next;
            }
        }
        return objects;
    }

    Scalars m_scalars;
    /// Made once, then changed only through the setters (which are not called while others read).
    mutable std::atomic<Objects*> m_objects{nullptr};
    std::shared_ptr<const ReadParticipants> m_read;  ///< set by the store; read until objects are made
};

using HistoryItemList = std::vector<std::shared_ptr<HistoryItem>>;

} // namespace mivo
