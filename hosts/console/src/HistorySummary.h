#pragma once
// What a listing adds up to: events of each kind, the unread missed calls (what a client's badge
// shows: missed, unread and not deleted), the time spent talking, the busiest parties, and the
// same per day. Shell thread only.
#include "Event.h"
#include "NumberKeys.h"

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace console {

struct EventCounts {
    std::size_t missed = 0;
    std::size_t received = 0;
    std::size_t placed = 0;
    /// Forwarded and calls of a kind the console does not know.
    std::size_t otherCalls = 0;
    std::size_t chats = 0;
    std::size_t unreadMissed = 0;
    /// The durations of the calls added up, in seconds.
    std::int64_t talkSeconds = 0;

    void add(const ItemView& item);
};

struct BusyParty {
    PartyView party;  ///< as the newest event shows it
    std::size_t events = 0;
    EventCounts counts;  ///< of the events with the party
};

/// The counts of one day, week or month.
struct DayCounts {
    std::string day;  ///< "2024-05-02", "2024-W18" or "2024-05", in the zone times are shown in
    EventCounts counts;
};

struct HistorySummary {
    EventCounts total;
    /// The parties with the most events, most first (ties: the one seen most recently first).
    std::vector<BusyParty> busiest;
    /// Every party, most events first (ties as in busiest).
    std::vector<BusyParty> parties;
    /// Newest first; only days, ISO weeks and months with events.
    std::vector<DayCounts> days;
    std::vector<DayCounts> weeks;
    std::vector<DayCounts> months;
};

/// How many parties the summary names.
inline constexpr std::size_t kBusiestShown = 5;

/// Adds up events given one at a time, newest first; holds one entry per day and per party, not
/// the events.
class SummaryBuilder {
public:
    /// The keys must outlive the builder.
    explicit SummaryBuilder(NumberKeys& numbers) : m_numbers(numbers) {}
    void add(const Event& event);
    /// The summary of what was added; the builder is spent.
    [[nodiscard]] HistorySummary finish();

private:
    NumberKeys& m_numbers;
    HistorySummary m_summary;
    std::unordered_map<std::string, std::size_t> m_partyIndex;  ///< index in m_summary.busiest
};

/// The summary of the events, which come newest first.
[[nodiscard]] HistorySummary summarise(const std::vector<const Event*>& events, NumberKeys& numbers);

/// Unread missed calls among the events: missed, unread and not deleted.
[[nodiscard]] std::size_t unreadMissedCalls(const std::vector<Event>& calls);

} // namespace console
