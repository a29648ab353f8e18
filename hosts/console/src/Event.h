#pragma once
// An event as the console lists it: the view of the published item (or of the stored record,
// while inspecting) and what the store keeps of its remote participants. A published item shows
// only the contacts the plug-in matched; a participant known by a jid that no contact has would
// otherwise not show at all. Lists of events are made once per change of the history and shared,
// newest first, by every command that reads them. Shell thread only.
#include "ItemView.h"

#include <memory>
#include <vector>

namespace console {

/// The remote participants of one stored record, in the record's order.
using PartyList = std::vector<PartyView>;

struct Event {
    ItemRef item;
    /// What the store keeps of the parties; null when it is not known or not needed (every
    /// participant was matched to a contact).
    std::shared_ptr<const PartyList> stored;
};

/// Both lists, each newest first (by time, then id).
struct HistoryLists {
    std::vector<Event> calls;
    std::vector<Event> chats;
};

using HistoryListsRef = std::shared_ptr<const HistoryLists>;

/// Sorts newest first: by time, then id, both descending; equal ones keep their order.
void sortNewestFirst(std::vector<Event>& events);

/// The event with this id, or null.
[[nodiscard]] const Event* findEvent(const std::vector<Event>& events, std::int64_t id);

/// True when the first is listed before the second.
[[nodiscard]] bool newerThan(const Event& a, const Event& b);

/// The parties to show, in the record's order when the stored participants are known: each
/// participant is shown as the contact the plug-in matched to it, else as stored; one person given
/// twice (by number and by jid) is shown once. Without stored participants the matched contacts;
/// with neither, the call's number.
[[nodiscard]] std::vector<PartyView> shownParties(const Event& event);
/// The parties' texts (partyText) joined by the separator; empty when there are none.
[[nodiscard]] std::string joinParties(const std::vector<PartyView>& parties, const char* separator);
/// The shown parties' texts joined by the separator; "-" when there are none.
[[nodiscard]] std::string partiesText(const Event& event, const char* separator = ", ");

} // namespace console
