// Matching events against the listing filters.
#include "EventFilter.h"

#include "Utf8.h"

#include <algorithm>

namespace console {
namespace {

// Decides which events a listing shows and cuts one page out of them. An EventMatcher prepares the
// search text once, then tests each event, with the plain fields first and the search through the
// parties last. Both selectEvents functions walk lists that are already newest first, offer the
// events to a PageCollector and stop when the page is full. The result points into the caller's
// lists, which must outlive it and stay unchanged meanwhile.
char asciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

/// True when the text holds what is looked for, which is folded already.
/// Both sides are compared in their folded form (Utf8.h), so composed and decomposed accents and
/// any case match.
bool containsFolded(const std::string& text, const std::string& folded) {
    // Needed for an empty text: std::search would return its begin, which is also its end, and
    // that reads as "not found".
    if (folded.empty()) {
        return true;
    }
    if (isAscii(text)) {
        // The common case, without making a folded copy.
        return std::search(text.begin(), text.end(), folded.begin(), folded.end(),
                           [](char a, char b) { return asciiLower(a) == b; }) != text.end();
    }
    return foldCase(text).find(folded) != std::string::npos;
}

// Unlike containsFolded, an empty part matches nothing, so a number without usable digits does not
// match every other number.
bool contains(const std::string& text, const std::string& part) {
    return !part.empty() && text.find(part) != std::string::npos;
}

} // namespace

EventMatcher::EventMatcher(const EventFilter& filter, NumberKeys& numbers)
    : m_filter(filter), m_numbers(numbers), m_foldedText(foldCase(filter.with)) {
    // For a text that is no number both digit strings stay empty, and numberMatches then compares
    // text only.
    if (!filter.with.empty() && NumberKeys::looksLikeNumber(filter.with)) {
        m_digits = NumberKeys::digitsIn(filter.with);
        m_normalisedDigits = m_numbers.digitsOf(filter.with);
    }
}

bool EventMatcher::operator()(const Event& event) const {
    const ItemView& item = *event.item;
    switch (m_filter.deleted) {
    case DeletedEvents::Hidden:
        if (item.deleted) {
            return false;
        }
        break;
    case DeletedEvents::Only:
        if (!item.deleted) {
            return false;
        }
        break;
    case DeletedEvents::Shown:
        break;
    }
    if ((m_filter.missed && !isMissed(item)) || (m_filter.unread && item.read)) {
        return false;
    }
    if (m_filter.video &&
        (isChat(item) || item.mediaType != MivoUnified::CommunicationHistoryMediaTypeEnum::MediaTypeVideo)) {
        return false;
    }
    // The range is half open: since 100 and until 200 let through the times 100 to 199, so
    // adjoining ranges share no event.
    if ((m_filter.since && item.time < *m_filter.since) || (m_filter.until && item.time >= *m_filter.until)) {
        return false;
    }
    // An unset line means any line, while 0 is a value to compare with. Chats fail this filter
    // even for 0.
    if (m_filter.line && (isChat(item) || item.line != *m_filter.line)) {
        return false;
    }
    // Without a search text isWith must not be asked: it refuses an event that has neither parties
    // nor a number.
    return m_filter.with.empty() || isWith(event);
}

bool EventMatcher::textMatches(const std::string& text) const {
    return containsFolded(text, m_foldedText);
}

bool EventMatcher::numberMatches(const std::string& number) const {
    if (textMatches(number)) {
        return true;
    }
    if (m_digits.empty()) {
        return false;
    }
    // Both forms of the typed digits are tried. "+1 202 555 0142" gives 12025550142, which matches
    // a stored number in full E.164 form; a fragment such as "555-0142" can still be found by its
    // plain digits 5550142.
    const std::string& digits = m_numbers.digitsOf(number);
    return contains(digits, m_normalisedDigits) || contains(digits, m_digits);
}

bool EventMatcher::isWith(const Event& event) const {
    const auto partyMatches = [&](const PartyView& party) {
        return textMatches(party.name) || textMatches(party.jid) ||
               std::any_of(party.sipUris.begin(), party.sipUris.end(),
                           [&](const std::string& uri) { return textMatches(uri); }) ||
               std::any_of(party.numbers.begin(), party.numbers.end(),
                           [&](const std::string& number) { return numberMatches(number); });
    };
    const ItemView& item = *event.item;
    if (std::any_of(item.parties.begin(), item.parties.end(), partyMatches)) {
        return true;
    }
    // A participant that no contact was matched to is missing from item.parties and can only be
    // found here.
    if (event.stored && std::any_of(event.stored->begin(), event.stored->end(), partyMatches)) {
        return true;
    }
    return !item.number.empty() && numberMatches(item.number);
}

namespace {

/// Gathers the matching events of a page, in the order they are offered.
class PageCollector {
public:
    PageCollector(const EventMatcher& matches, const Page& page) : m_matches(matches), m_page(page) {}

    /// True once the page holds as many as it may.
    [[nodiscard]] bool full() const { return m_page.limit && m_selected.size() >= *m_page.limit; }
    void offer(const Event& event) {
        if (!m_matches(event)) {
            return;
        }
        // The offset counts matching events only, hence after the filter. With offset 2 and limit
        // 3, matches A to F give C, D and E, and F is never offered.
        if (m_skipped < m_page.offset) {
            ++m_skipped;
            return;
        }
        m_selected.push_back(&event);
    }
    [[nodiscard]] std::vector<const Event*> take() { return std::move(m_selected); }

private:
    // References to the arguments of selectEvents: a collector must not outlive that call.
    const EventMatcher& m_matches;
    const Page& m_page;
    std::size_t m_skipped = 0;
    std::vector<const Event*> m_selected;
};

} // namespace

std::vector<const Event*> selectEvents(const std::vector<Event>& events, const EventMatcher& matches,
                                       const Page& page) {
    PageCollector collector(matches, page);
    // full() is asked before each offer, so a limit of 0 gives an empty page without testing an
    // event.
    for (auto at = events.begin(); at != events.end() && !collector.full(); ++at) {
        collector.offer(*at);
    }
    return collector.take();
}

std::vector<const Event*> selectEvents(const HistoryLists& lists, const EventMatcher& matches, const Page& page) {
    PageCollector collector(matches, page);
    auto call = lists.calls.begin();
    auto chat = lists.chats.begin();
    while ((call != lists.calls.end() || chat != lists.chats.end()) && !collector.full()) {
        // Merges the two sorted lists. The end checks come first, so neither iterator is read past
        // its list. Calls at 50 and 20 with a chat at 40 come out as 50, 40, 20; when time and id
        // are both equal the call goes first.
        const bool takeCall = chat == lists.chats.end() || (call != lists.calls.end() && !newerThan(*chat, *call));
        collector.offer(takeCall ? *call++ : *chat++);
    }
    return collector.take();
}

} // namespace console
