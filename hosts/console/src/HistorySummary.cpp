// Adding up a listing.
#include "HistorySummary.h"

#include "EventGroups.h"
#include "TimeText.h"

#include <algorithm>
#include <unordered_map>

namespace console {

// Adds up a newest-first run of events into totals, counts per period and a ranking of parties.
// SummaryBuilder::add passes each item here for the total, for its day, week and month, and again
// for each party shown, so an event with two parties counts for both and party counts can exceed
// the total. Chats return before any duration or call count is touched. finish ranks the parties
// and moves the result out, which ends the builder's use.
void EventCounts::add(const ItemView& item) {
    if (isChat(item)) {
        ++chats;
        return;
    }
    talkSeconds += item.duration;
    switch (item.callType) {
    case MivoUnified::CommunicationHistoryCallTypeEnum::CallTypeMissed:
        ++missed;
        if (!item.read && !item.deleted) {
            ++unreadMissed;
        }
        return;
    case MivoUnified::CommunicationHistoryCallTypeEnum::CallTypeReceived:
        ++received;
        return;
    case MivoUnified::CommunicationHistoryCallTypeEnum::CallTypePlaced:
        ++placed;
        return;
    default:
        ++otherCalls;
    }
}

namespace {

/// Adds the event to the period it falls in; events come newest first, so a period is a run.
void addToPeriod(std::vector<DayCounts>& periods, std::string period, const ItemView& item) {
    // Only the last entry is compared: two events of 2024-05-02 and then one of 2024-05-01 give
    // two entries, but an event out of order would open a second entry for its day.
    if (periods.empty() || periods.back().day != period) {
        periods.push_back({std::move(period), {}});
    }
    periods.back().counts.add(item);
}

} // namespace

void SummaryBuilder::add(const Event& event) {
    const ItemView& item = *event.item;
    m_summary.total.add(item);
    addToPeriod(m_summary.days, dayText(item.time), item);
    addToPeriod(m_summary.weeks, weekText(item.time), item);
    addToPeriod(m_summary.months, monthText(item.time), item);
    for (const auto& party : shownParties(event)) {
        // The index offered is where a new party would be appended; for a known key, emplace keeps
        // the stored one. The indexes stay valid because busiest is not reordered before finish.
        const auto [at, added] = m_partyIndex.emplace(partyKey(party, m_numbers), m_summary.busiest.size());
        if (added) {
            m_summary.busiest.push_back({party, 0, {}});
        }
        auto& busy = m_summary.busiest[at->second];
        ++busy.events;
        busy.counts.add(item);
    }
}

HistorySummary SummaryBuilder::finish() {
    HistorySummary summary = std::move(m_summary);
    // First seen is most recent: a stable sort by count keeps that order among equals.
    std::stable_sort(summary.busiest.begin(), summary.busiest.end(),
                     [](const BusyParty& a, const BusyParty& b) { return a.events > b.events; });
    // Copied before the cut below, so that parties keeps the full ranking.
    summary.parties = summary.busiest;
    if (summary.busiest.size() > kBusiestShown) {
        summary.busiest.resize(kBusiestShown);
    }
    return summary;
}

HistorySummary summarise(const std::vector<const Event*>& events, NumberKeys& numbers) {
    SummaryBuilder builder(numbers);
    for (const Event* event : events) {
        builder.add(*event);
    }
    return builder.finish();
}

std::size_t unreadMissedCalls(const std::vector<Event>& calls) {
    // Uses the same read and deleted conditions as unreadMissed in EventCounts::add; change both
    // together.
    return static_cast<std::size_t>(std::count_if(calls.begin(), calls.end(), [](const Event& call) {
        return isMissed(*call.item) && !call.item->read && !call.item->deleted;
    }));
}

} // namespace console
