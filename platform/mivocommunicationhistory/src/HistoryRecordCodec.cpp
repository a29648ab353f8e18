// Participant blobs of the event rows and deep copies of records.
#include "HistoryRecordCodec.h"

#include <cstdint>
#include <limits>

namespace mivo::internal {
namespace {

// Written as the first byte of both blob kinds, and Reader::version() accepts no other value.
// Raising it makes each blob stored under the old number decode to null.
constexpr unsigned char kLayoutVersion = 1;

// Writes seven bits per byte, lowest group first, with the high bit set on each byte but the last.
// 0 takes one byte; 300 leaves 0x2c as its low group and 2 above it, so it becomes 0xAC 0x02.
void putVarint(std::string& out, std::uint64_t value) {
    while (value >= 0x80) {
        out.push_back(static_cast<char>((value & 0x7f) | 0x80));
        value >>= 7;
    }
    out.push_back(static_cast<char>(value));
}

void putBytes(std::string& out, const std::string& text) {
    putVarint(out, text.size());
    out.append(text);
}

// Maps 0, -1, 1, -2 to 0, 1, 2, 3, so that small negative values stay short as varints; a plain
// cast would turn -1 into 4294967295, which takes five bytes. The shift is done on the unsigned
// value, where it cannot overflow.
std::uint32_t zigzag(std::int32_t value) {
    return (static_cast<std::uint32_t>(value) << 1) ^ static_cast<std::uint32_t>(value >> 31);
}

// The low bit carries the sign: its two's complement is all ones for 1 and zero for 0. For 3 this
// gives 1 ^ 0xFFFFFFFF = 0xFFFFFFFE, which is -2.
std::int32_t unzigzag(std::uint32_t value) {
    return static_cast<std::int32_t>((value >> 1) ^ (~(value & 1) + 1));
}

/// The text fields of a participant, in the order of the layout.
struct TextField {
    const std::string& (HistoryParticipant::*get)() const;
    void (HistoryParticipant::*set)(const std::string&);
};
// putParticipant and Reader::participant both walk this table, so its order is the stored format.
// Moving, adding or removing an entry without a new kLayoutVersion would make existing blobs be
// read into the wrong fields.
constexpr TextField kTextFields[] = {
    {&HistoryParticipant::getJid, &HistoryParticipant::setJid},
    {&HistoryParticipant::getDisplayName, &HistoryParticipant::setDisplayName},
    {&HistoryParticipant::getNameFromConversation, &HistoryParticipant::setNameFromConversation},
    {&HistoryParticipant::GetNumber, &HistoryParticipant::setNumberFromConversation},
    {&HistoryParticipant::getHuntGroup, &HistoryParticipant::setHuntGroup},
    {&HistoryParticipant::getLineID, &HistoryParticipant::setLineID},
};

void putParticipant(std::string& out, const HistoryParticipant& participant) {
    for (const auto& field : kTextFields) {
        putBytes(out, (participant.*field.get)());
    }
    putVarint(out, zigzag(static_cast<std::int32_t>(participant.getPhoneType())));
}

/// Bounds-checked reader over a blob; every read fails once the data runs out or is malformed.
class Reader {
public:
    // Keeps only a view and a reference, so the bytes and the buffer must both outlive the reader.
    Reader(std::string_view bytes, std::string& buffer) : m_bytes(bytes), m_buffer(buffer) {}

    // Shifts run from 0 to 63, so at most ten bytes are taken; a tenth byte that still has its
    // high bit set is refused. On failure the value may hold a partial result and must not be
    // used.
    bool varint(std::uint64_t& value) {
        value = 0;
        for (int shift = 0; shift < 64; shift += 7) {
            if (m_position >= m_bytes.size()) {
                return false;
            }
            const auto byte = static_cast<unsigned char>(m_bytes[m_position++]);
            value |= static_cast<std::uint64_t>(byte & 0x7f) << shift;
            if ((byte & 0x80) == 0) {
                return true;
            }
        }
        return false;
    }

    bool text(std::string& out) {
        std::uint64_t length = 0;
        // m_position never passes the end, so the subtraction cannot wrap, whereas adding a huge
        // length to the position could. With ten bytes, four of them read, a length of 7 exceeds
        // the 6 left and fails.
        if (!varint(length) || length > m_bytes.size() - m_position) {
            return false;
        }
        out.assign(m_bytes.data() + m_position, static_cast<std::size_t>(length));
        m_position += static_cast<std::size_t>(length);
        return true;
    }

    bool participant(HistoryParticipant& out) {
        // The setters copy, so each text goes through the caller's buffer, which keeps its
        // capacity: whole-list reads then allocate only the participants' own strings.
        for (const auto& field : kTextFields) {
            if (!text(m_buffer)) {
                return false;
            }
            (out.*field.set)(m_buffer);
        }
        std::uint64_t phoneType = 0;
        // The writer stores a 32-bit value, so anything wider is malformed; without this check the
        // cast below would cut it down to some other phone type.
        if (!varint(phoneType) || phoneType > std::numeric_limits<std::uint32_t>::max()) {
            return false;
        }
        out.setPhoneType(static_cast<int>(unzigzag(static_cast<std::uint32_t>(phoneType))));
        return true;
    }

    // An empty blob fails on the size test before any byte is touched. The version byte is
    // consumed, which leaves the reader at the participant or the count.
    bool version() {
        return m_position < m_bytes.size() && static_cast<unsigned char>(m_bytes[m_position++]) == kLayoutVersion;
    }

    std::size_t remaining() const { return m_bytes.size() - m_position; }

private:
    std::string_view m_bytes;
    std::string& m_buffer;
    std::size_t m_position = 0;
};

} // namespace

EventKind kindOfMediaType(int mediaType) {
    switch (mediaType) {
    case HistoryMediaTypeAudio:
    case HistoryMediaTypeVideo:
        return EventKind::Call;
    case HistoryMediaTypeChat:
        return EventKind::Chat;
    default:
        return EventKind::Other;
    }
}

// Six empty texts and phone type 0 give eight bytes: the version, six zero lengths and the zero
// phone type.
std::string encodeParticipant(const HistoryParticipant& participant) {
    std::string out(1, static_cast<char>(kLayoutVersion));
    putParticipant(out, participant);
    return out;
}

std::string encodeParticipantList(const HistoryParticipantList& participants) {
    std::string out(1, static_cast<char>(kLayoutVersion));
    putVarint(out, participants.size());
    for (const auto& participant : participants) {
        // An empty slot of a caller's list is kept as an empty participant: positions hold, and
        // readers, which walk the list without checking each entry, never meet a null.
        putParticipant(out, participant ? *participant : HistoryParticipant{});
    }
    return out;
}

// Only successful decodes are kept, so a malformed column is parsed again each time it is met. The
// pointer leads into a map element, which an unordered_map does not move when it grows; row()
// depends on that, since it uses these addresses as its key.
const HistoryParticipant* ParticipantDecoder::local(std::string_view bytes) {
    if (const auto known = m_locals.find(bytes); known != m_locals.end()) {
        return &known->second;
    }
    HistoryParticipant participant;
    Reader reader(bytes, m_buffer);
    if (!reader.version() || !reader.participant(participant) || reader.remaining() != 0) {
        return nullptr;
    }
    return &m_locals.emplace(std::string(bytes), std::move(participant)).first->second;
}

const std::vector<HistoryParticipant>* ParticipantDecoder::remotes(std::string_view bytes) {
    if (const auto known = m_remoteLists.find(bytes); known != m_remoteLists.end()) {
        return &known->second;
    }
    Reader reader(bytes, m_buffer);
    std::uint64_t count = 0;
    if (!reader.version() || !reader.varint(count)) {
        return nullptr;
    }
    // Each participant takes at least seven bytes; a larger count cannot be genuine.
    if (count > reader.remaining() / 7) {
        return nullptr;
    }
    // Sized only after the count check, so a damaged count cannot ask for a huge allocation: 20
    // bytes left allow at most two participants.
    std::vector<HistoryParticipant> participants(static_cast<std::size_t>(count));
    for (auto& participant : participants) {
        if (!reader.participant(participant)) {
            return nullptr;
        }
    }
    // Leftover bytes mean that the count and the content disagree, so the whole list is refused
    // rather than returned in part.
    if (reader.remaining() != 0) {
        return nullptr;
    }
    return &m_remoteLists.emplace(std::string(bytes), std::move(participants)).first->second;
}

// Compares addresses, not contents, so both pointers must come from local() and remotes() of this
// same decoder, where equal bytes give equal pointers. The result holds copies and therefore stays
// usable after the decoder is gone.
std::shared_ptr<const HistoryItem::ReadParticipants> ParticipantDecoder::row(
    const HistoryParticipant* local, const std::vector<HistoryParticipant>* remotes) {
    // A new key gets a null entry here, which the block below fills through this reference; later
    // rows with the same pair find it set.
    auto& shared = m_rows[RowKey(local, remotes)];
    if (!shared) {
        auto participants = std::make_shared<HistoryItem::ReadParticipants>();
        if (local != nullptr) {
            participants->local = *local;
        }
        if (remotes != nullptr) {
            participants->remotes = *remotes;
        }
        shared = std::move(participants);
    }
    return shared;
}

std::shared_ptr<HistoryParticipant> copyParticipant(const std::shared_ptr<HistoryParticipant>& participant) {
    return participant ? std::make_shared<HistoryParticipant>(*participant) : nullptr;
}

// Replaces the participants and the list with new objects, so changing them in the copy leaves the
// source alone. Null slots stay null here, unlike in storedRecordOf.
std::shared_ptr<HistoryItem> copyHistoryItem(const HistoryItem& item) {
    auto copy = std::make_shared<HistoryItem>(item);
    copy->setLocalParticipant(copyParticipant(item.getLocalParticipant()));
    if (const auto remotes = item.getRemoteParticipants()) {
        auto list = std::make_shared<HistoryParticipantList>();
        list->reserve(remotes->size());
        for (const auto& participant : *remotes) {
            list->push_back(copyParticipant(participant));
        }
        copy->setRemoteParticipants(std::move(list));
    }
    return copy;
}

std::shared_ptr<HistoryItem> storedRecordOf(const HistoryItem& item, long long id) {
    auto record = copyHistoryItem(item);
    record->setId(id);
    if (const auto remotes = record->getRemoteParticipants()) {
        // Applies the same replacement as encodeParticipantList, so the record agrees with the
        // stored blob. The list belongs to the copy, so the caller's item keeps its empty slots.
        for (auto& participant : *remotes) {
            if (!participant) {
                participant = std::make_shared<HistoryParticipant>();
            }
        }
    }
    return record;
}

} // namespace mivo::internal
