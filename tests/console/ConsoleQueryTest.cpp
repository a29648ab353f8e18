// The console's listing pieces on their own: the filters and their combination, paging over both
// lists, the parties an event shows, folding, the summary and the bounds --since and --until read.
#include "EventFilter.h"
#include "EventGroups.h"
#include "HistorySummary.h"
#include "TimeText.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <map>

namespace console {
namespace {

using Media = MivoUnified::CommunicationHistoryMediaTypeEnum;
using Kind = MivoUnified::CommunicationHistoryCallTypeEnum;

// An aggregate filled by position, so the order of the members is part of each braced call below.
// A new member belongs at the end: put in the middle, it would shift the values after it, and ints
// and bools convert into each other without much notice.
struct EventFields {
    std::int64_t id;
    std::int64_t time;
    int callType = Kind::CallTypeReceived;
    int mediaType = Media::MediaTypeAudio;
    bool read = true;
    bool deleted = false;
    std::vector<PartyView> matched = {};
    std::vector<PartyView> stored = {};  ///< empty: not known
    std::string number = "";
    unsigned int line = 0;
    std::int64_t duration = 0;
};

// Copies the flat fields into a view held by shared pointer. An empty `stored` becomes a null list
// and not an empty one, which is how an event says that its stored participants are not known.
Event makeEvent(const EventFields& fields) {
    auto view = std::make_shared<ItemView>();
    view->id = fields.id;
    view->time = fields.time;
    view->callType = fields.callType;
    view->mediaType = fields.mediaType;
    view->read = fields.read;
    view->deleted = fields.deleted;
    view->parties = fields.matched;
    view->number = fields.number;
    view->line = fields.line;
    view->duration = fields.duration;
    return {view, fields.stored.empty() ? nullptr : std::make_shared<const PartyList>(fields.stored)};
}

// The members are name, jid, numbers and SIP URIs, in that order. Bob has only a number and Carol
// only a SIP URI, so a search that finds one of them by such an address shows which member was
// matched.
const PartyView kBob{"Bob Fischer", "bob@example.com", {"+1 202 555 0100"}, {}};
const PartyView kCarol{"Carol Nguyen", "carol@example.com", {}, {"sip:carol@pbx.example.com"}};
const PartyView kZoe{"Zoë Brandt", "zoe@example.com", {"+44 20 7946 0958"}, {}};
/// A participant known by a jid that no contact has: only the stored record names it.
const PartyView kDave{"", "dave@elsewhere.example", {}, {}};

// The normaliser is a function static, made at the first call and kept until the program ends, so
// the reference stays valid for each test that builds a NumberKeys from it.
const PhoneNumberNormaliser& usNumbers() {
    static const auto normaliser = PhoneNumberNormaliser::create("US", "202");
    return *normaliser;
}

/// Calls and chats of one morning, newest first; see the comment on each.
HistoryLists morning() {
    // Each list is ordered by falling time, and the times interleave between the two. Merged they
    // run 9, 8, 7, 6, 4, 5, 3, 1, with 6 the one deleted event. The expected ids of the filter and
    // paging tests rest on this order.
    HistoryLists lists;
    lists.calls = {
        makeEvent({9, 1000, Kind::CallTypeMissed, Media::MediaTypeAudio, false, false, {}, {kDave}}),
        makeEvent({7, 900, Kind::CallTypePlaced, Media::MediaTypeVideo, true, false, {kZoe}, {}, "", 2, 60}),
        // Deleted: hidden unless asked for.
        makeEvent({6, 800, Kind::CallTypeMissed, Media::MediaTypeAudio, false, true, {kBob}, {}, "555-0100"}),
        makeEvent({4, 600, Kind::CallTypeMissed, Media::MediaTypeAudio, true, false, {kBob}, {}, "(202) 555-0100", 1}),
        makeEvent({3, 500, Kind::CallTypeReceived, Media::MediaTypeAudio, true, false, {kCarol}, {}, "sip:carol@pbx.example.com", 1, 95}),
        makeEvent({1, 100, Kind::CallTypeMissed, Media::MediaTypeAudio, false, false, {kBob}, {}, "555-0100"}),
    };
    // Chat 8 has Bob as its matched contact but Dave only among its stored participants. That is
    // why a search for Dave finds it beside call 9.
    lists.chats = {
        makeEvent({8, 950, 0, Media::MediaTypeChat, false, false, {kBob}, {kDave, {"", "bob@example.com", {}, {}}}}),
        // At the same time as call 3: the higher id is listed first.
        makeEvent({5, 500, 0, Media::MediaTypeChat, true, false, {kCarol}}),
    };
    return lists;
}

// Reduces the selection to ids in their given order, so a comparison checks order as well as
// membership and a failure prints readable numbers. The pointers refer to events owned elsewhere,
// which must still be alive here.
std::vector<std::int64_t> idsOf(const std::vector<const Event*>& events) {
    std::vector<std::int64_t> ids;
    for (const Event* event : events) {
        ids.push_back(event->item->id);
    }
    return ids;
}

TEST(ConsoleFilterTest, EachFilterAndTheirCombinationSelectTheRightEvents) {
    const HistoryLists lists = morning();
    NumberKeys numbers(usNumbers());
    struct Case {
        const char* name;
        EventFilter filter;
        std::vector<std::int64_t> expected;  ///< over both lists, newest first
    };
    // Sets the text alone and leaves the other conditions at their defaults. Deleted events
    // therefore stay hidden: the searches for Bob give 8, 4 and 1 but not the deleted call 6.
    const auto with = [](const char* text) {
        EventFilter filter;
        filter.with = text;
        return filter;
    };
    // Both conditions must hold. Of the visible missed calls 9, 4 and 1, number 4 is read and
    // drops out; call 6 is missed and unread too, but deleted.
    EventFilter missedUnread;
    missedUnread.missed = true;
    missedUnread.unread = true;
    EventFilter deletedOnly;
    deletedOnly.deleted = DeletedEvents::Only;
    EventFilter everything;
    everything.deleted = DeletedEvents::Shown;
    EventFilter morningWindow;
    // Both bounds lie exactly on events to pin down the edges. Chat 5 and call 3 at 500 stay in,
    // chat 8 at 950 falls out, which leaves 7, 4, 5, 3.
    morningWindow.since = 500;  // from this moment on
    morningWindow.until = 950;  // before this one
    EventFilter lineOne;
    lineOne.line = 1;
    EventFilter noLine;
    noLine.line = 0;
    EventFilter video;
    video.video = true;
    // Each condition removes something. Bob with deleted events shown gives 8, 6, 4, 1; `missed`
    // drops chat 8, and `since` drops call 1 at time 100, leaving 6 and 4.
    EventFilter combined = with("bob");
    combined.missed = true;
    combined.since = 200;
    combined.deleted = DeletedEvents::Shown;
    // Time decides before id: call 4 at 600 precedes chat 5 at 500, and the id matters only
    // between 5 and 3, which share a time.
    const Case cases[] = {
        {"nothing asked: deleted ones hidden", {}, {9, 8, 7, 4, 5, 3, 1}},
        {"deleted only", deletedOnly, {6}},
        {"all", everything, {9, 8, 7, 6, 4, 5, 3, 1}},
        {"a name, any case", with("bOB fi"), {8, 4, 1}},
        {"a name beyond ASCII, any case", with("ZOË"), {7}},
        {"a jid", with("carol@example"), {5, 3}},
        {"a SIP URI", with("sip:carol@pbx"), {5, 3}},
        {"a jid only the store knows", with("dave@"), {9, 8}},
        {"a number written otherwise", with("+1 202 555 0100"), {8, 4, 1}},
        {"a number in national form", with("(202) 555-0100"), {8, 4, 1}},
        {"part of a number", with("5550100"), {8, 4, 1}},
        {"another region's number", with("+44 20 7946 0958"), {7}},
        {"a number nobody has", with("+1 415 555 0199"), {}},
        {"missed and unread", missedUnread, {9, 1}},
        {"a window of time", morningWindow, {7, 4, 5, 3}},
        {"a line", lineOne, {4, 3}},
        {"calls without a line", noLine, {9, 1}},
        {"video", video, {7}},
        {"combined: Bob's missed calls after 200, deleted ones too", combined, {6, 4}},
    };
    for (const auto& entry : cases) {
        const EventMatcher matches(entry.filter, numbers);
        EXPECT_EQ(idsOf(selectEvents(lists, matches)), entry.expected) << entry.name;
    }
}

// The unfiltered selection is 9, 8, 7, 4, 5, 3, 1, and offset and limit count positions in it.
// Page {2, 2} skips 9 and 8 and takes 7 and 4: the deleted call 6 lies between them in time but
// uses up no place.
TEST(ConsoleFilterTest, PagesCountMatchingEventsOnly) {
    const HistoryLists lists = morning();
    NumberKeys numbers(usNumbers());
    const EventMatcher matches({}, numbers);
    // The last three pages are the edges. A limit beyond the end gives what is left, an offset
    // equal to the number of matches gives nothing, and a limit of zero gives nothing, whereas no
    // limit means up to the end.
    const struct {
        Page page;
        std::vector<std::int64_t> expected;
    } cases[] = {
        {{0, 3}, {9, 8, 7}},
        {{2, 2}, {7, 4}},
        {{6, 5}, {1}},
        {{7, std::nullopt}, {}},
        {{0, 0}, {}},
    };
    for (const auto& entry : cases) {
        EXPECT_EQ(idsOf(selectEvents(lists, matches, entry.page)), entry.expected)
            << entry.page.offset << "+" << entry.page.limit.value_or(99);
    }
    // The form for a single list pages over that list alone. The visible calls are 9, 7, 4, 3, 1,
    // so skipping one and taking two gives 7 and 4, with no chat 8 between.
    EXPECT_EQ(idsOf(selectEvents(lists.calls, matches, {1, 2})), (std::vector<std::int64_t>{7, 4}));
}

TEST(ConsolePartiesTest, StoredParticipantsShowInTheirOrderWithTheContactsMatchedToThem) {
    struct Case {
        const char* name;
        std::vector<PartyView> matched;
        std::vector<PartyView> stored;
        std::string number;
        std::string expected;
    };
    // A participant as the store may hold him, with a bare number and no name. The cases expect
    // the matched contact's name to be shown in his place.
    const PartyView bobByNumber{"", "", {"555-0100"}, {}};
    // Stored participants set the order and contacts supply the names. The event's own number is
    // the last resort: with Dave and Eve stored, the number 2001 is not added to them, and it
    // appears only when there is no party. With no number either, a dash is shown.
    const Case cases[] = {
        {"an unmatched jid between two contacts", {kBob, kCarol}, {bobByNumber, kDave, {"", "carol@example.com", {}, {}}}, "",
         "Bob Fischer, dave@elsewhere.example, Carol Nguyen"},
        {"one person by number and by jid", {kBob, kBob}, {bobByNumber, {"", "bob@example.com", {}, {}}}, "", "Bob Fischer"},
        {"nothing stored known: the contacts", {kCarol, kBob}, {}, "", "Carol Nguyen, Bob Fischer"},
        {"inspecting: every participant as stored", {}, {kDave, {"Eve", "", {"2001"}, {}}}, "2001",
         "dave@elsewhere.example, Eve"},
        {"a participant with nothing stored is left out", {kBob}, {{"", "", {}, {}}, bobByNumber}, "", "Bob Fischer"},
        {"no party at all: the number", {}, {}, "2001", "2001"},
        {"nothing", {}, {}, "", "-"},
    };
    for (const auto& entry : cases) {
        // The id and time are the same in each case, so the text can differ only through the
        // parties and the number.
        EventFields fields{1, 1};
        fields.matched = entry.matched;
        fields.stored = entry.stored;
        fields.number = entry.number;
        EXPECT_EQ(partiesText(makeEvent(fields)), entry.expected) << entry.name;
    }
}

TEST(ConsoleGroupingTest, OnlyNeighboursOfOneKindWithTheSamePartiesFold) {
    NumberKeys numbers(usNumbers());
    const PartyView bobByNumberOnly{"", "", {"(202) 555-0100"}, {}};
    // Calls 10 and 9 differ in their read flag and still fold, so being read is no part of the
    // comparison. Calls 7 and 5 agree in kind, media and party, but Carol's call 6 between them
    // keeps them apart.
    const std::vector<Event> calls = {
        makeEvent({10, 10, Kind::CallTypeMissed, Media::MediaTypeAudio, false, false, {kBob}}),
        makeEvent({9, 9, Kind::CallTypeMissed, Media::MediaTypeAudio, true, false, {kBob}}),
        makeEvent({8, 8, Kind::CallTypeMissed, Media::MediaTypeVideo, true, false, {kBob}}),  // other media
        makeEvent({7, 7, Kind::CallTypeReceived, Media::MediaTypeAudio, true, false, {kBob}}),  // other kind
        makeEvent({6, 6, Kind::CallTypeReceived, Media::MediaTypeAudio, true, false, {kCarol}}),
        makeEvent({5, 5, Kind::CallTypeReceived, Media::MediaTypeAudio, true, false, {kBob}}),  // Bob again
        // Bob's number in another form, without his contact: the same party.
        makeEvent({4, 4, Kind::CallTypeReceived, Media::MediaTypeAudio, true, false, {}, {}, "+1 202 555 0100"}),
        makeEvent({3, 3, Kind::CallTypeReceived, Media::MediaTypeAudio, true, false, {bobByNumberOnly}}),
    };
    std::vector<const Event*> events;
    for (const auto& call : calls) {
        events.push_back(&call);
    }
    std::vector<std::vector<std::int64_t>> folded;
    for (const auto& group : groupConsecutive(events, numbers)) {
        folded.push_back(idsOf(group.events));
    }
    // Call 5 has Bob's contact and stays apart from 4, which has his number alone. Calls 4 and 3
    // fold although one has the number in the event and the other in a party, written differently.
    const std::vector<std::vector<std::int64_t>> expected = {{10, 9}, {8}, {7}, {6}, {5}, {4, 3}};
    EXPECT_EQ(folded, expected);
}

TEST(ConsoleSummaryTest, CountsKindsTheBadgeTalkTimeBusiestPartiesAndDays) {
    // The days below are cut in the zone used for showing times. This switch outlives the call, so
    // it is set before anything is summarised and turned off again at the end.
    showTimesInUtc(true);
    NumberKeys numbers(usNumbers());
    const std::int64_t day = 1714608000;  // 2024-05-02T00:00:00Z
    // Call 6 lies one minute into the day after `day`, so it alone makes up 2024-05-03; the other
    // five belong to 2024-05-02.
    const std::vector<Event> events = {
        makeEvent({6, day + 86400 + 60, Kind::CallTypePlaced, Media::MediaTypeAudio, true, false, {kCarol}, {}, "", 0, 30}),
        makeEvent({5, day + 7200, 0, Media::MediaTypeChat, false, false, {kBob}}),
        makeEvent({4, day + 3600, Kind::CallTypeMissed, Media::MediaTypeAudio, false, false, {kBob}}),
        // Neither a read nor a deleted missed call is on the badge.
        makeEvent({3, day + 1800, Kind::CallTypeMissed, Media::MediaTypeAudio, true, false, {kBob}}),
        makeEvent({2, day + 900, Kind::CallTypeMissed, Media::MediaTypeAudio, false, true, {kZoe}}),
        makeEvent({1, day + 60, Kind::CallTypeReceived, Media::MediaTypeVideo, true, false, {kZoe}, {}, "", 0, 90}),
    };
    std::vector<const Event*> listed;
    for (const auto& event : events) {
        listed.push_back(&event);
    }
    const auto summary = summarise(listed, numbers);
    // The total counts the missed calls 4, 3 and 2, read and deleted ones included. Only 4 is both
    // unread and not deleted, so the badge figure is 1.
    EXPECT_EQ(summary.total.missed, 3u);
    EXPECT_EQ(summary.total.received, 1u);
    EXPECT_EQ(summary.total.placed, 1u);
    EXPECT_EQ(summary.total.chats, 1u);
    EXPECT_EQ(summary.total.unreadMissed, 1u);
    // 30 seconds from call 6 and 90 from call 1.
    EXPECT_EQ(summary.total.talkSeconds, 120);
    ASSERT_EQ(summary.busiest.size(), 3u);
    EXPECT_EQ(summary.busiest[0].party.name, "Bob Fischer");
    EXPECT_EQ(summary.busiest[0].events, 3u);
    // Zoë and Carol have two and one.
    EXPECT_EQ(summary.busiest[1].party.name, "Zoë Brandt");
    EXPECT_EQ(summary.busiest[2].events, 1u);
    // Days come newest first, and each counts only its own events: the 30 seconds of call 6 are
    // missing from the 90 of the earlier day.
    ASSERT_EQ(summary.days.size(), 2u);
    EXPECT_EQ(summary.days[0].day, "2024-05-03");
    EXPECT_EQ(summary.days[0].counts.placed, 1u);
    EXPECT_EQ(summary.days[1].day, "2024-05-02");
    EXPECT_EQ(summary.days[1].counts.missed, 3u);
    EXPECT_EQ(summary.days[1].counts.talkSeconds, 90);
    // Counts over the events themselves and not over a selection; it has to agree with the
    // summary's own unread figure.
    EXPECT_EQ(unreadMissedCalls(events), 1u);
    showTimesInUtc(false);
}

TEST(ConsoleSummaryTest, WeeksAreIsoWeeksMonthsAreCalendarMonthsAndEveryPartyHasItsCounts) {
    showTimesInUtc(true);
    NumberKeys numbers(usNumbers());
    const std::int64_t thursday = 1714608000;  // 2024-05-02T00:00:00Z, ISO week 18
    // The three times separate weeks from months. The events of Thursday and Tuesday share ISO
    // week 18 but lie in May and April; those of Tuesday and Sunday share April but not the week,
    // since ISO weeks begin on Monday.
    const std::vector<Event> events = {
        makeEvent({3, thursday + 60, Kind::CallTypeMissed, Media::MediaTypeAudio, false, false, {kBob}}),
        // Tuesday of the same week, in April.
        makeEvent({2, thursday - 2 * 86400, Kind::CallTypePlaced, Media::MediaTypeAudio, true, false, {kZoe}, {}, "", 0, 30}),
        // The Sunday before: week 17.
        makeEvent({1, thursday - 4 * 86400, Kind::CallTypeMissed, Media::MediaTypeAudio, true, false, {kBob}}),
    };
    std::vector<const Event*> listed;
    for (const auto& event : events) {
        listed.push_back(&event);
    }
    const auto summary = summarise(listed, numbers);
    ASSERT_EQ(summary.weeks.size(), 2u);
    EXPECT_EQ(summary.weeks[0].day, "2024-W18");
    // One missed call on Thursday and one placed on Tuesday: a week is not split where the month
    // changes.
    EXPECT_EQ(summary.weeks[0].counts.missed + summary.weeks[0].counts.placed, 2u);
    EXPECT_EQ(summary.weeks[1].day, "2024-W17");
    ASSERT_EQ(summary.months.size(), 2u);
    EXPECT_EQ(summary.months[0].day, "2024-05");
    EXPECT_EQ(summary.months[1].day, "2024-04");
    EXPECT_EQ(summary.months[1].counts.talkSeconds, 30);
    // Bob has the two missed calls, one of them unread, and so comes before Zoë with her single
    // placed call.
    ASSERT_EQ(summary.parties.size(), 2u);
    EXPECT_EQ(summary.parties[0].party.name, "Bob Fischer");
    EXPECT_EQ(summary.parties[0].counts.missed, 2u);
    EXPECT_EQ(summary.parties[0].counts.unreadMissed, 1u);
    EXPECT_EQ(summary.parties[1].counts.placed, 1u);
    showTimesInUtc(false);
}

TEST(ConsoleTimeTest, ListingBoundsReadDaysAndSpansInTheLocalZone) {
    // Berlin: +02:00 in May; its clocks went forward on 2024-03-31 at 02:00.
    setenv("TZ", "Europe/Berlin", 1);
    // The C library takes over a changed TZ for certain only after tzset, so the call must come
    // before the first conversion to local time.
    tzset();
    const std::int64_t now = 1714649400;  // 2024-05-02T11:30:00Z, 13:30 in Berlin
    struct Case {
        const char* text;
        std::optional<std::int64_t> expected;
    };
    // Day names and dates mean local midnight, while spans are plain seconds back from `now`: "7d"
    // is 7 * 86400 seconds earlier and keeps the time of day. A date that does not exist and an
    // unknown unit are refused, not rounded to something near.
    const Case cases[] = {
        {"today", 1714600800},            // 2024-05-02T00:00+02:00
        {"yesterday", 1714514400},        // 2024-05-01T00:00+02:00
        {"2024-03-31", 1711839600},       // midnight before the change, still +01:00
        {"2024-04-01", 1711922400},       // 23 hours later: the day of the change was short
        {"7d", now - 7 * 86400},
        {"12h", now - 12 * 3600},
        {"2w", now - 14 * 86400},
        {"2024-05-02T10:00:00Z", 1714644000},
        {"now", now},
        {"2024-02-30", std::nullopt},
        {"3x", std::nullopt},
        {"99999999d", std::nullopt},  // before 1970
        {"last tuesday", std::nullopt},
    };
    for (const auto& entry : cases) {
        const auto reading = parseMoment(entry.text, now);
        // A reading has either seconds or a problem text. The second check holds the two together,
        // so a refusal without a reason fails as well.
        EXPECT_EQ(reading.seconds, entry.expected) << entry.text << ": " << reading.problem;
        EXPECT_EQ(reading.problem.empty(), entry.expected.has_value()) << entry.text;
    }
    // TZ belongs to the whole process, so Berlin must not stay in force for tests that run later.
    setenv("TZ", "UTC", 1);
    tzset();
}

} // namespace
} // namespace console
