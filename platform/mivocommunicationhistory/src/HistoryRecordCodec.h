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
// record reads back exactly as it was written. Pure functions; any thread.
#include "mivocommunicationhistory/HistoryItem.h"

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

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

/// False when the bytes are not a participant of a known layout; `out` is then unspecified.
/// `buffer` is scratch space, reused across calls to spare allocations.
[[nodiscard]] bool decodeParticipant(std::string_view bytes, HistoryParticipant& out, std::string& buffer);
/// False when the bytes are not a participant list of a known layout; `out` is then unspecified.
[[nodiscard]] bool decodeParticipantList(std::string_view bytes, HistoryParticipantList& out, std::string& buffer);

/// A copy that shares nothing with the original (participants and list copied too).
[[nodiscard]] std::shared_ptr<HistoryItem> copyHistoryItem(const HistoryItem& item);
[[nodiscard]] std::shared_ptr<HistoryParticipant> copyParticipant(const std::shared_ptr<HistoryParticipant>& participant);

} // namespace mivo::internal
