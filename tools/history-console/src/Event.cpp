// Events newest first, and the parties they show.
#include "Event.h"

#include "NerraCoreUtils/StringUtils.h"

#include <algorithm>

namespace console {
namespace {

/// True when the two name the same person: the same jid, or (without jids) the same name and numbers.
bool samePerson(const PartyView& a, const PartyView& b) {
    if (!a.jid.empty() || !b.jid.empty()) {
        return NerraCoreUtils::caseInsensitiveStringEquals(a.jid, b.jid);
    }
    return a.name == b.name && a.numbers == b.numbers;
}

void addOnce(std::vector<PartyView>& parties, const PartyView& party) {
    if (std::none_of(parties.begin(), parties.end(), [&](const PartyView& shown) { return samePerson(shown, party); })) {
        parties.push_back(party);
    }
}

/// True when the contact is the one the plug-in matched to the stored participant. The plug-in
/// tries the jid, then the number (for which it always finds or makes a contact), then the display
/// name, and leaves out a participant none of them gives a contact for: matched contacts follow
/// the participants in order, with gaps.
bool standsFor(const PartyView& contact, const PartyView& stored) {
    if (!stored.numbers.empty()) {
        return true;
    }
    if (!stored.jid.empty() && NerraCoreUtils::caseInsensitiveStringEquals(contact.jid, stored.jid)) {
        return true;
    }
    return !stored.name.empty() && contact.name == stored.name;
}

bool saysAnything(const PartyView& party) {
    return !party.name.empty() || !party.jid.empty() || !party.numbers.empty();
}

} // namespace

const Event* findEvent(const std::vector<Event>& events, std::int64_t id) {
    const auto found = std::find_if(events.begin(), events.end(), [&](const Event& event) { return event.item->id == id; });
    return found == events.end() ? nullptr : &*found;
}

bool newerThan(const Event& a, const Event& b) {
    return a.item->time != b.item->time ? a.item->time > b.item->time : a.item->id > b.item->id;
}

void sortNewestFirst(std::vector<Event>& events) {
    // Published lists come mostly in this order already (whole lists as the store keeps them, with
    // new items appended): a stable sort of nearly sorted input is quick.
    std::stable_sort(events.begin(), events.end(), newerThan);
}

std::vector<PartyView> shownParties(const Event& event) {
    const auto& matched = event.item->parties;
    std::vector<PartyView> shown;
    std::size_t next = 0;
    if (event.stored) {
        for (const auto& participant : *event.stored) {
            if (next < matched.size() && standsFor(matched[next], participant)) {
                addOnce(shown, matched[next++]);
            } else if (saysAnything(participant)) {
                addOnce(shown, participant);
            }
        }
    }
    for (; next < matched.size(); ++next) {
        addOnce(shown, matched[next]);
    }
    if (shown.empty() && !event.item->number.empty()) {
        shown.push_back({"", "", {event.item->number}, {}});
    }
    return shown;
}

std::string joinParties(const std::vector<PartyView>& parties, const char* separator) {
    std::string text;
    for (const auto& party : parties) {
        if (!text.empty()) {
            text += separator;
        }
        text += partyText(party);
    }
    return text;
}

std::string partiesText(const Event& event, const char* separator) {
    const std::string text = joinParties(shownParties(event), separator);
    return text.empty() ? "-" : text;
}

} // namespace console
