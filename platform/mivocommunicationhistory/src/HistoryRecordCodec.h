#pragma once
// How participants are kept inside an event row, and deep copies of records.
//
// Participants are serialized into two BLOB columns of the event row (the local one, the
// ordered remote list) instead of a table of their own: reading a whole list then steps one
// row per event. Layout of both blobs:
//
//   local  : version(1 byte) participant
//   remotes: version(1 byte) count(varint) participant*
//   participant: jid, displayName, nameFromConversation, number, huntGroup, lineId
//                (each varint length + bytes), phoneType (zigzag varint of the 32-bit value)
//
// A missing participant or list is a NULL column; an empty list is a blob with count 0, so a
// record reads back exactly as it was written. The functions are pure (any thread); a
// ParticipantDecoder serves one read on one thread.
#include "mivocommunicationhistory/HistoryItem.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace mivo::internal {

/// Which list an event belongs to, decided by its media type.
enum class EventKind : int {
    Other = 0,  ///< stored, returned by neither list
    Call = 1,   ///< media types 1 and 2
    Chat = 2,   ///< media type 5
};

[[nodiscard]] EventKind kindOfMediaType(int mediaType);

[[nodiscard]] std::string encodeParticipant(const HistoryParticipant& participant);
[[nodiscard]] std::string encodeParticipantList(const HistoryParticipantList& participants);

/// Decodes the participant columns of the rows of one read into few allocations: a column holding
/// the same bytes as one met before in this read is not parsed again, and rows naming the same
/// participants share one ReadParticipants (the signed-in user of every call, the same few
/// parties), from which each record makes participant objects of its own only when they are asked
/// for (HistoryItem.h). What the decoder keeps is let go with it, at the end of the read.
class ParticipantDecoder {
public:
    /// The participant of a local-participant column; null when the bytes are not a participant of
    /// a known layout. Valid while the decoder lives.
    [[nodiscard]] const HistoryParticipant* local(std::string_view bytes);
    /// The participants of a remote-participants column; null when the bytes are not a list of a
    /// known layout. Valid while the decoder lives.
    [[nodiscard]] const std::vector<HistoryParticipant>* remotes(std::string_view bytes);
    /// The participants of a row: those two results (null: none), shared with every row of the read
    /// that had the same.
    [[nodiscard]] std::shared_ptr<const HistoryItem::ReadParticipants> row(const HistoryParticipant* local,
                                                                         const std::vector<HistoryParticipant>* remotes);

private:
    /// Looks texts up by the bytes of a column without copying them into a key first.
    struct BytesHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view bytes) const { return std::hash<std::string_view>{}(bytes); }
    };
    template <class Value>
    using ByBytes = std::unordered_map<std::string, Value, BytesHash, std::equal_to<>>;

    using RowKey = std::pair<const void*, const void*>;
    struct RowKeyHash {
        std::size_t operator()(const RowKey& key) const {
            return std::hash<const void*>{}(key.first) * 31 + std::hash<const void*>{}(key.second);
        }
    };

    ByBytes<HistoryParticipant> m_locals;
    ByBytes<std::vector<HistoryParticipant>> m_remoteLists;
    std::unordered_map<RowKey, std::shared_ptr<const HistoryItem::ReadParticipants>, RowKeyHash> m_rows;
    std::string m_buffer;  ///< scratch space of the texts
};

/// A copy whose participants and list are objects of its own (their texts are shared, copy on write).
[[nodiscard]] std::shared_ptr<HistoryItem> copyHistoryItem(const HistoryItem& item);
/// The record a read would give of the row `item` was just stored as with `id`: a copy, with the
/// empty slots of its remote list as the empty participants the row keeps.
[[nodiscard]] std::shared_ptr<HistoryItem> storedRecordOf(const HistoryItem& item, long long id);
[[nodiscard]] std::shared_ptr<HistoryParticipant> copyParticipant(const std::shared_ptr<HistoryParticipant>& participant);

} // namespace mivo::internal
