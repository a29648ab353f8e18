#pragma once
// One side of a stored event: the local user or a remote party. A plain value held by shared
// pointer; not locked (the store keeps no hold of the participants it hands out).
//
// The texts and the phone type sit in one immutable block that copies of a participant share; a
// setter first gives the participant a block of its own unless no other participant holds its
// block (copy on write). A whole-list read therefore keeps one block per distinct participant,
// however many events name it, and a copy costs one reference. The count is atomic and a block is
// written in place only by its one holder, after an acquiring load that saw every earlier holder
// let go: participants sharing a block may be read, copied and dropped on different threads.
#include "MivoExport.h"
#include "mivocommunicationhistory/HistoryTypes.h"

#include <atomic>
#include <string>
#include <utility>

namespace mivo {

class MIVO_EXPORT HistoryParticipant {
public:
    HistoryParticipant() = default;
    HistoryParticipant(const HistoryParticipant& other) noexcept : m_fields(other.m_fields) { hold(); }
    HistoryParticipant(HistoryParticipant&& other) noexcept : m_fields(std::exchange(other.m_fields, nullptr)) {}
    HistoryParticipant& operator=(const HistoryParticipant& other) noexcept {
        HistoryParticipant copy(other);
        std::swap(m_fields, copy.m_fields);
        return *this;
    }
    HistoryParticipant& operator=(HistoryParticipant&& other) noexcept {
        HistoryParticipant taken(std::move(other));
        std::swap(m_fields, taken.m_fields);
        return *this;
    }
    ~HistoryParticipant() { release(); }

    const std::string& getJid() const { return fields().jid; }
    void setJid(const std::string& jid) { edit().jid = jid; }
    const std::string& getDisplayName() const { return fields().displayName; }
    void setDisplayName(const std::string& name) { edit().displayName = name; }
    const std::string& getNameFromConversation() const { return fields().nameFromConversation; }
    void setNameFromConversation(const std::string& name) { edit().nameFromConversation = name; }
    /// The number from the conversation.
    const std::string& GetNumber() const { return fields().number; }
    void setNumberFromConversation(const std::string& number) { edit().number = number; }
    const std::string& getHuntGroup() const { return fields().huntGroup; }
    void setHuntGroup(const std::string& huntGroup) { edit().huntGroup = huntGroup; }
    /// The line id in decimal, or empty.
    const std::string& getLineID() const { return fields().lineId; }
    void setLineID(const std::string& lineId) { edit().lineId = lineId; }
    HistoryPhoneType getPhoneType() const { return fields().phoneType; }
    void setPhoneType(HistoryPhoneType type) { edit().phoneType = type; }
    void setPhoneType(int type) { edit().phoneType = static_cast<HistoryPhoneType>(type); }

    /// Equal texts and phone type.
    bool operator==(const HistoryParticipant& other) const {
        const Fields& mine = fields();
        const Fields& theirs = other.fields();
        return &mine == &theirs ||
               (mine.jid == theirs.jid && mine.displayName == theirs.displayName &&
                mine.nameFromConversation == theirs.nameFromConversation && mine.number == theirs.number &&
                mine.huntGroup == theirs.huntGroup && mine.lineId == theirs.lineId && mine.phoneType == theirs.phoneType);
    }

    /// True when both read one block: one is a copy of the other (or both of a third), and neither
    /// was changed since. Equal participants need not share.
    bool sharesFieldsWith(const HistoryParticipant& other) const { return m_fields == other.m_fields; }

private:
    struct Fields {
        Fields() = default;
        /// The texts and type of `other`, in a block held once.
        Fields(const Fields& other)
            : jid(other.jid), displayName(other.displayName), nameFromConversation(other.nameFromConversation),
              number(other.number), huntGroup(other.huntGroup), lineId(other.lineId), phoneType(other.phoneType) {}
        Fields& operator=(const Fields&) = delete;

        std::atomic<long> holders{1};
        std::string jid;
        std::string displayName;
        std::string nameFromConversation;
        std::string number;
        std::string huntGroup;
        std::string lineId;
        HistoryPhoneType phoneType = HistoryPhoneTypeUnknown;
    };

    static const Fields& noFields() {
        static const Fields empty;
        return empty;
    }

    const Fields& fields() const { return m_fields != nullptr ? *m_fields : noFields(); }

    Fields& edit() {
        // Acquire: every other holder's reads of the block happen before it is written here.
        if (m_fields != nullptr && m_fields->holders.load(std::memory_order_acquire) == 1) {
            return *m_fields;
        }
        Fields* own = m_fields != nullptr ? new Fields(*m_fields) : new Fields();
        release();
        m_fields = own;
        return *own;
    }

    void hold() noexcept {
        if (m_fields != nullptr) {
            m_fields->holders.fetch_add(1, std::memory_order_relaxed);
        }
    }

    void release() noexcept {
        if (m_fields != nullptr && m_fields->holders.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            delete m_fields;
        }
        m_fields = nullptr;
    }

    Fields* m_fields = nullptr;  ///< null: every text empty, phone type unknown
};

} // namespace mivo
