#pragma once
// What the store's read-only queries pass and give: where a page of a list starts, and the stored
// events counted by what a summary tells apart. Used by hosts that show a large history a page at
// a time (the console's inspection) without reading it whole.
#include <cstdint>
#include <limits>

namespace mivo {

/// A place in a list, which is ordered newest first (by date, then id, both descending): a page
/// that starts after it holds the events listed after the event with this date and id. The
/// default place is before the first event.
struct HistoryPosition {
    long long date = std::numeric_limits<long long>::max();
    long long id = std::numeric_limits<long long>::max();
};

/// The stored events of one list that share a media type, call type and read and deleted flags.
struct HistoryTally {
    int mediaType = 0;
    int callType = 0;
    bool read = false;
    bool deleted = false;
    long long count = 0;
    /// The durations added up, in seconds.
    long long totalDuration = 0;
};

/// How many events the two lists hold, and the missed calls neither read nor deleted (what a
/// client's badge counts).
struct HistoryCounts {
    long long calls = 0;
    long long chats = 0;
    long long unreadMissedCalls = 0;
};

} // namespace mivo
