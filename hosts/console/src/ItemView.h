#pragma once
// Plain, immutable views of published history items. Items may only be read on the services
// dispatcher; their views are made there once per item and shared with the console's thread,
// which reads and prints them.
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
    /// The contact's SIP URIs, where the contact says.
    std::vector<std::string> sipUris;
};

struct ItemView {
    std::int64_t id = 0;
    std::int64_t time = 0;
    std::int64_t duration = 0;
    int callType = 0;
    int mediaType = 0;
    bool read = false;
    bool deleted = false;
    /// The contacts the plug-in matched, in the record's order; what the store keeps of each party
    /// travels beside the view (Event.h).
    std::vector<PartyView> parties;
    std::string number;
    std::string huntGroup;
    unsigned int line = 0;
};

/// A view shared between the lists that show it; never changed once made.
using ItemRef = std::shared_ptr<const ItemView>;

/// The published call list and chat list at one moment, in the published order.
struct HistorySnapshot {
    std::vector<ItemRef> calls;
    std::vector<ItemRef> chats;
};

/// The party a contact shows as: its name and jid, and the numbers and SIP URIs of the host's own
/// contacts. Any thread the contact may be read on.
[[nodiscard]] PartyView partyOfContact(MivoUnified::Contact& contact);
/// Services dispatcher only.
[[nodiscard]] ItemView viewOf(MivoUnified::CommunicationHistoryItem& item);
/// Services dispatcher only. A null list gives no views; null items are skipped.
[[nodiscard]] std::vector<ItemRef> viewsOf(const MivoUnified::PropertyList<MivoUnified::CommunicationHistoryItem>& items);

/// True for a chat (the chat media type); calls are every other event.
[[nodiscard]] bool isChat(const ItemView& item);
/// True for a missed call.
[[nodiscard]] bool isMissed(const ItemView& item);
/// "missed", "received", "placed", "forwarded", "chat" or "unknown".
[[nodiscard]] std::string kindText(const ItemView& item);
/// "audio", "video", "chat" or the media number.
[[nodiscard]] std::string mediaText(const ItemView& item);
/// "chat" for a chat, else the kind and the media ("missed audio").
[[nodiscard]] std::string kindAndMedia(const ItemView& item);
/// "read" or "unread", with ", deleted" when deleted.
[[nodiscard]] std::string stateText(const ItemView& item);
/// The name, else the jid, else the first number, else "-".
[[nodiscard]] std::string partyText(const PartyView& party);

/// The view with this id, or null.
[[nodiscard]] const ItemView* findItem(const std::vector<ItemRef>& items, std::int64_t id);

} // namespace console
