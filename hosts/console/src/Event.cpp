// Events newest first, and the parties they show.
#include "Event.h"

#include "NerraCoreUtils/StringUtils.h"

#include <algorithm>
#include <unordered_set>

namespace console {
namespace {

/// One key per person: the jid in ASCII lower case (as the plug-in compares jids), or, for a party
/// without a jid, the name and numbers. Two parties are the same person when their keys are equal.
std::string personKey(const PartyView& party) {
    if (!party.jid.empty()) {
        std::string key = "j";
        key.reserve(party.jid.size() + 1);
        for (const char c : party.jid) {
            key += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        }
        return key;
    }
    // The separator is no byte of UTF-8 text, so no two different parties give one key.
    std::string key = "n" + party.name;
    for (const auto& number : party.numbers) {
        key += '\xff';
        key += number;
    }
    return key;
}

/// The parties shown so far and their keys: adding one is constant time, so an event with very
/// many parties is shown in time linear in their number.
class ShownParties {
public:
    void addOnce(const PartyView& party) {
        if (m_keys.insert(personKey(party)).second) {
            m_parties.push_back(party);
        }
    }
    std::vector<PartyView> take() { return std::move(m_parties); }

private:
    std::vector<PartyView> m_parties;
    std::unordered_set<std::string> m_keys;
};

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
    ShownParties shown;
    std::size_t next = 0;
    if (event.stored) {
        for (const auto& participant : *event.stored) {
            if (next < matched.size() && standsFor(matched[next], participant)) {
                shown.addOnce(matched[next++]);
            } else if (saysAnything(participant)) {
                shown.addOnce(participant);
            }
        }
    }
    for (; next < matched.size(); ++next) {
        shown.addOnce(matched[next]);
    }
    auto parties = shown.take();
    if (parties.empty() && !event.item->number.empty()) {
        parties.push_back({"", "", {event.item->number}, {}});
    }
    return parties;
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
