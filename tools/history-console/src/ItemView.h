#pragma once
// Plain copies of published history items. Items may only be read on the services dispatcher;
// their copies travel to the console's thread and are printed there.
#include "objectmodel/CommunicationHistoryItem.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace console {

/// A party of an event: a contact the plug-in matched to a participant, or a participant as the
/// store keeps it (its jid, display name and number).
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
    /// The contacts the plug-in matched, in the record's order.
    std::vector<PartyView> parties;
    /// The remote participants as stored, when the store could be read; empty otherwise.
    std::vector<PartyView> stored;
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
/// The name, else the jid, else the first number, else "-".
[[nodiscard]] std::string partyText(const PartyView& party);
/// The parties to show: the matched contacts, each once, then the stored participants no contact
/// stands for; with nothing matched or stored, the call's number.
[[nodiscard]] std::vector<PartyView> shownParties(const ItemView& item);
/// The shown parties joined by ", "; "-" when there are none.
[[nodiscard]] std::string partiesText(const ItemView& item);

/// Newest first (by time, then id). The published order is the order in which items reached the
/// list, which differs between a session that recorded them and one that loaded them.
[[nodiscard]] ItemViews newestFirst(ItemViews items);

/// The view with this id, or null.
[[nodiscard]] const ItemView* findItem(const ItemViews& items, std::int64_t id);

} // namespace console
