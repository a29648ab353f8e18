#pragma once
// Folding a listing as phone call logs do: consecutive events of the same kind with the same
// parties become one row with a count. Shell thread only.
#include "Event.h"
#include "NumberKeys.h"

#include <string>
#include <vector>

namespace console {

struct EventGroup {
    /// Newest first; never empty.
    std::vector<const Event*> events;
};

/// The events, in their order, folded where neighbours have the same kind and media and the same
/// parties (by jid, else by number, else by name).
[[nodiscard]] std::vector<EventGroup> groupConsecutive(const std::vector<const Event*>& events, NumberKeys& numbers);

/// Who a party is, for counting and grouping: its jid in lower case, else its number's digits in
/// E.164 form, else its name.
[[nodiscard]] std::string partyKey(const PartyView& party, NumberKeys& numbers);

} // namespace console
