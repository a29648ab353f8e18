#pragma once
// Which events a listing shows: the filters of calls, chats, find, summary and export, combined
// (every one given must hold), and the page of the result. Matching looks at each event once,
// copies nothing of the list and gives pointers into it, newest first. Shell thread only.
#include "Event.h"
#include "NumberKeys.h"
#include "Utf8.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace console {

enum class DeletedEvents {
    Hidden,  ///< the default: deleted events are not listed
    Only,    ///< --deleted
    Shown,   ///< --all
};

struct EventFilter {
    /// A party's name, jid, SIP URI or number (numbers compared by their digits in E.164 form, so
    /// "+1 202 555 0142" finds "(202) 555-0142"); text is found anywhere in a name or address,
    /// whatever its case or the way its accents are written. Empty: anyone.
    std::string with;
    bool missed = false;
    bool unread = false;
    bool video = false;
    DeletedEvents deleted = DeletedEvents::Hidden;
    /// From this moment on, and before that one (seconds since 1970).
    std::optional<std::int64_t> since;
    std::optional<std::int64_t> until;
    /// Calls on this line; 0 for calls without a line.
    std::optional<unsigned int> line;
};

/// Which of the matching events are shown: `offset` skipped, then at most `limit`.
struct Page {
    std::size_t offset = 0;
    std::optional<std::size_t> limit;
};

/// Tells whether an event passes a filter. The text is folded and the number worked out once.
class EventMatcher {
public:
    /// The keys must outlive the matcher.
    EventMatcher(const EventFilter& filter, NumberKeys& numbers);

    [[nodiscard]] bool operator()(const Event& event) const;

private:
    [[nodiscard]] bool isWith(const Event& event) const;
    [[nodiscard]] bool textMatches(const std::string& text) const;
    [[nodiscard]] bool numberMatches(const std::string& number) const;

    EventFilter m_filter;
    NumberKeys& m_numbers;
    std::string m_foldedText;
    /// The digits of the text and of its E.164 form; empty when the text is no number.
    std::string m_digits;
    std::string m_normalisedDigits;
};

/// The matching events of the list, in its order, paged.
[[nodiscard]] std::vector<const Event*> selectEvents(const std::vector<Event>& events, const EventMatcher& matches,
                                                     const Page& page = {});
/// The matching events of both lists, newest first over both, paged.
[[nodiscard]] std::vector<const Event*> selectEvents(const HistoryLists& lists, const EventMatcher& matches,
                                                     const Page& page = {});

/// The page of a list: `offset` skipped, then at most `limit`.
template <class T>
void keepPage(std::vector<T>& items, const Page& page) {
    const std::size_t skipped = std::min(page.offset, items.size());
    items.erase(items.begin(), items.begin() + static_cast<std::ptrdiff_t>(skipped));
    if (page.limit && items.size() > *page.limit) {
        items.resize(*page.limit);
    }
}

} // namespace console
