#pragma once
// Plain copies of published history items. Items may only be read on the services dispatcher;
// their copies travel to the console's thread and are printed there.
#include "objectmodel/CommunicationHistoryItem.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace console {

/// A contact the plug-in matched to a participant.
struct PartyView {
    std::string name;
    std::string jid;
    std::vector<std::string> numbers;
};

struct ItemView {
    std::int64_t id = 0;
    std::int64_t time = 0;
    std::int64_t duration = 0;
    int callType = 0;
    int mediaType = 0;
    bool read = false;
    bool deleted = false;
    std::vector<PartyView> parties;
    std::string number;
    std::string huntGroup;
    unsigned int line = 0;
};

using ItemViews = std::vector<ItemView>;

/// The published call list and chat list at one moment.
struct HistorySnapshot {
    ItemViews calls;
    ItemViews chats;
};

/// Services dispatcher only.
[[nodiscard]] ItemView viewOf(MivoUnified::CommunicationHistoryItem& item);
/// Services dispatcher only. A null list gives no views; null items are skipped.
[[nodiscard]] ItemViews viewsOf(const MivoUnified::PropertyList<MivoUnified::CommunicationHistoryItem>& items);

/// "missed", "received", "placed", "forwarded", "chat" or "unknown".
[[nodiscard]] std::string kindText(const ItemView& item);
/// "audio", "video", "chat" or the media number.
[[nodiscard]] std::string mediaText(const ItemView& item);
/// "read" or "unread", with ", deleted" when deleted.
[[nodiscard]] std::string stateText(const ItemView& item);
/// The name, else the jid, else the first number, else "(unnamed)".
[[nodiscard]] std::string partyText(const PartyView& party);
/// Every party joined by ", "; "(unmatched)" when the plug-in matched none.
[[nodiscard]] std::string partiesText(const ItemView& item);

/// Newest first (by time, then id). The published order is the order in which items reached the
/// list, which differs between a session that recorded them and one that loaded them.
[[nodiscard]] ItemViews newestFirst(ItemViews items);

/// The view with this id, or null.
[[nodiscard]] const ItemView* findItem(const ItemViews& items, std::int64_t id);

} // namespace console
