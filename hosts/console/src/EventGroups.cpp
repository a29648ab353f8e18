// Folding consecutive events with the same kind and parties.
#include "EventGroups.h"

#include "EventFilter.h"

namespace console {

// Folds neighbouring events into one row when their text keys, built from kind, media and shown
// parties, are equal. The prefix in a party's key keeps a name from passing for a jid or a number.
std::string partyKey(const PartyView& party, NumberKeys& numbers) {
    if (!party.jid.empty()) {
        return "jid:" + foldCase(party.jid);
    }
    for (const auto& number : party.numbers) {
        const auto& digits = numbers.digitsOf(number);
        if (!digits.empty()) {
            return "number:" + digits;
        }
    }
    return "name:" + party.name;
}

std::vector<EventGroup> groupConsecutive(const std::vector<const Event*>& events, NumberKeys& numbers) {
    std::vector<EventGroup> groups;
    std::string previous;
    for (const Event* event : events) {
        std::string key = kindAndMedia(*event->item);
        for (const auto& party : shownParties(*event)) {
            key += '\n' + partyKey(party, numbers);
        }
        // Only the latest group is compared: keys A, A, B, A give groups of 2, 1 and 1.
        if (!groups.empty() && key == previous) {
            groups.back().events.push_back(event);
            continue;
        }
        groups.push_back({{event}});
        previous = std::move(key);
    }
    return groups;
}

} // namespace console
