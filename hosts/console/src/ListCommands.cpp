// The commands that read the history: calls and chats with their filters, find, summary and
// export. With the plug-in, each takes the lists as they are (made once per change of the
// history, shared), looks at every event once and copies none of them. While inspecting, each
// walks the file's lists newest first a page at a time and stops once it has what it shows, so a
// listing of N costs about N events whatever the size of the history.
#include "CommandHandlers.h"

#include "EventFilter.h"
#include "EventGroups.h"
#include "ExportFile.h"
#include "ExportFormats.h"
#include "HistorySummary.h"
#include "Shell.h"
#include "ListedHistory.h"
#include "StoredHistory.h"
#include "TextWidth.h"
#include "TimeText.h"

#include <ctime>
#include <deque>
#include <functional>
#include <limits>

namespace console {

// Binds each option to a field of words by reference, so words must stay in place until the
// command has been parsed and run; the define functions below keep it in a shared pointer for
// that. Options that set leaves out keep their default values, which readFilter and readPage take
// as not given.
void addFilterOptions(CLI::App& app, FilterWords& words, unsigned set) {
    if ((set & kCommonFilters) != 0) {
        // For a command that takes the search text in another way, as find does with TEXT: runFind
        // overwrites the with field, so an option for it would have no effect.
        if ((set & kNoWithOption) == 0) {
            app.add_option("--with", words.with, "a party's name, jid, SIP URI or number (any part, any case)")
                ->type_name("TEXT");
        }
        app.add_flag("--unread", words.unread, "unread events only");
        app.add_option("--since", words.since, "from TIME on (also today, yesterday, YYYY-MM-DD, 7d, 12h, 2w)")
            ->type_name("TIME");
        app.add_option("--until", words.until, "before TIME (the same forms)")->type_name("TIME");
        app.add_flag("--deleted", words.deleted, "deleted events only (they are hidden otherwise)");
        app.add_flag("--all", words.all, "deleted events too, marked deleted");
    }
    if ((set & kCallFilters) != 0) {
        app.add_flag("--missed", words.missed, "missed calls only");
        app.add_flag("--video", words.video, "video calls only");
        app.add_option("--line", words.line, "calls on line N only (none: calls without a line)")->type_name("N");
    }
    if ((set & kPaging) != 0) {
        app.add_option("--limit", words.limit, "show at most N")->type_name("N");
        app.add_option("--offset", words.offset, "skip the first N")->type_name("N");
    }
}

// Paging is not counted: --limit or --offset alone leaves this false, because they choose a part
// of the result and not which events match.
bool anyFilter(const FilterWords& words) {
    return !words.with.empty() || !words.since.empty() || !words.until.empty() || !words.line.empty() ||
           words.missed || words.unread || words.video || words.deleted || words.all;
}

namespace {

std::int64_t now() {
    return static_cast<std::int64_t>(std::time(nullptr));
}

// An option that was not given arrives as empty text and becomes no bound. Text that parseMoment
// cannot read ends the command with the problem it reports, so a mistyped time is not taken for a
// missing one.
std::optional<std::int64_t> readBound(const std::string& text) {
    if (text.empty()) {
        return std::nullopt;
    }
    const auto moment = parseMoment(text, now());
    if (!moment.seconds) {
        throw CommandError(moment.problem);
    }
    return moment.seconds;
}

// Counts are kept as text until here, so that "not given" stays apart from 0 and a bad value gets
// a message naming its option, such as --limit: "x" is not a number (0 to 2147483647).
std::optional<std::size_t> readCount(const std::string& text, const char* option) {
    if (text.empty()) {
        return std::nullopt;
    }
    const auto count = parseInteger(text, 0, std::numeric_limits<std::int32_t>::max());
    if (!count) {
        throw CommandError("--" + std::string(option) + ": \"" + text + "\" is not a number (0 to 2147483647)");
    }
    return static_cast<std::size_t>(*count);
}

} // namespace

// Turns the words of the command line into a filter and throws CommandError for words that
// contradict each other or cannot be read. The commands call it before they read any events, so a
// mistake in the options costs no walk through the history.
EventFilter readFilter(const FilterWords& words) {
    if (words.deleted && words.all) {
        throw CommandError("--deleted shows only deleted events and --all shows every event: give one of them");
    }
    EventFilter filter;
    filter.with = words.with;
    filter.missed = words.missed;
    filter.unread = words.unread;
    filter.video = words.video;
    // With neither flag deleted events are hidden. Both flags together were refused above, so the
    // order of the two tests does not matter.
    filter.deleted = words.deleted ? DeletedEvents::Only : words.all ? DeletedEvents::Shown : DeletedEvents::Hidden;
    filter.since = readBound(words.since);
    filter.until = readBound(words.until);
    // The range takes in --since and leaves out --until, so equal bounds could match nothing and
    // are refused too: since 1000 needs an until of at least 1001. With only one bound there is
    // nothing to compare.
    if (filter.since && filter.until && *filter.until <= *filter.since) {
        throw CommandError("--until " + words.until + " is not after --since " + words.since);
    }
    if (!words.line.empty()) {
        filter.line = words.line == "none" ? 0u : readLineId(words.line);
    }
    return filter;
}

namespace {

// A missing offset becomes 0, but a missing limit stays unset: unset means every event and 0 means
// none. The offset is read first, so it is the one reported when both are wrong.
Page readPage(const FilterWords& words) {
    return {readCount(words.offset, "offset").value_or(0), readCount(words.limit, "limit")};
}

/// Looks for an interrupt once every so many events read from the file (a safe point: nothing is
/// changed by reading).
class InterruptPoint {
public:
    void operator()() {
        // The count goes up before the test, so the first check comes at event 256 and the next at
        // 512. The check can throw CommandInterrupted, which ends the walk that made the call.
        if (++m_events % kEventsBetweenChecks == 0) {
            checkInterrupt();
        }
    }

private:
    static constexpr std::size_t kEventsBetweenChecks = 256;
    std::size_t m_events = 0;
};

/// The events a listing shows.
struct Selection {
    HistoryListsRef lists;     ///< with the plug-in: the lists the events point into
    // A deque because push_back leaves its elements where they are, so the pointers in events stay
    // good as more are read; a growing vector would move them.
    std::deque<Event> read;    ///< while inspecting: the events read from the file
    // These point into lists or read of the same Selection, which must outlive their use. A copy
    // would still point into the read of the original, so pass a Selection by reference or move
    // it.
    std::vector<const Event*> events;
};

// Marked noreturn because callers go on as if the read had succeeded. It uses session.stored, so
// it is called only on the paths that inspect a file.
[[noreturn]] void failToRead(Session& session) {
    throw CommandError("the history file " + printable(session.stored->path()) + " cannot be read now", false);
}

/// While inspecting: gives `visit` the matching events of the file, newest first, paged, as they
/// are read.
void walkFile(Session& session, StoredLists which, const EventMatcher& matches, const Page& page,
              const std::function<void(const Event&)>& visit) {
    // Needed because the limit is tested only after an event has been visited: without this
    // return, a limit of 0 would still give one event.
    if (page.limit && *page.limit == 0) {
        return;
    }
    std::size_t skipped = 0;
    std::size_t visited = 0;
    InterruptPoint safePoint;
    const bool read = session.stored->forEach(which, [&](const Event& event) {
        // Called for every event read and not just for matches, so a filter that matches nothing
        // in a long file can still be interrupted.
        safePoint();
        if (!matches(event)) {
            return true;
        }
        // Only matching events use up the offset. With offset 2 and limit 3 the visitor gets
        // matches 3, 4 and 5, and the walk ends at the fifth without reading on.
        if (skipped < page.offset) {
            ++skipped;
            return true;
        }
        visit(event);
        return !page.limit || ++visited < *page.limit;
    });
    // False from forEach is taken as a failed read, so a walk that the visitor ended early at its
    // limit must still come back as true.
    if (!read) {
        failToRead(session);
    }
}

/// The matching events of the lists, newest first, paged.
Selection select(Session& session, StoredLists which, const EventMatcher& matches, const Page& page) {
    Selection selection;
    if (session.host) {
        // The shared lists are stored in the selection before any event is picked, so the pointers
        // stay good even if the history publishes new lists while the command runs.
        selection.lists = currentLists(session);
        const auto& lists = *selection.lists;
        selection.events = which == StoredLists::Calls   ? selectEvents(lists.calls, matches, page)
                           : which == StoredLists::Chats ? selectEvents(lists.chats, matches, page)
                                                         : selectEvents(lists, matches, page);
        return selection;
    }
    walkFile(session, which, matches, page, [&](const Event& event) {
        // The event is copied first and the pointer taken to the copy, so it does not depend on
        // how long the walk keeps the event it passed in.
        selection.read.push_back(event);
        selection.events.push_back(&selection.read.back());
    });
    return selection;
}

/// How a listing prints its events.
struct ListingShape {
    std::string_view command;
    std::string key;  ///< of the events, in JSON
    std::vector<Column> (*columns)();
    // Must give its cells in the order of the columns above, one for each, as the two are paired
    // only by position.
    std::vector<std::string> (*row)(const Event&);
    std::string none;  ///< the text when nothing matches
};

/// Bytes gathered before a part of a streamed listing is written.
constexpr std::size_t kStreamPartBytes = 64 * 1024;

/// True when the listing is to be streamed: every matching event of a file being inspected.
bool streams(const Session& session, const Page& page) {
    // Any limit, however large, sends the listing through select instead, which gathers its events
    // in memory before printing.
    return !session.host && !page.limit;
}

/// While inspecting, a listing without --limit is printed as it is read, a part at a time, so its
/// memory stays bounded whatever the file holds: in text in two walks (the widths of every row
/// first, then the rows), in JSON as one document written in parts. A file that cannot be read
/// any more halfway ends the document with "incomplete": true before the error.
void streamListing(Session& session, StoredLists which, const EventMatcher& matches, std::size_t offset,
                   const ListingShape& shape) {
    // Unlike walkFile it has no limit and returns the outcome instead of throwing, so that the
    // caller can first finish the output it has begun. The skip count and the interrupt counter
    // start afresh on each call, which the two walks of the text form need.
    const auto walk = [&](const std::function<void(const Event&)>& visit) {
        std::size_t skipped = 0;
        InterruptPoint safePoint;
        return session.stored->forEach(which, [&](const Event& event) {
            safePoint();
            if (!matches(event)) {
                return true;
            }
            if (skipped < offset) {
                ++skipped;
                return true;
            }
            visit(event);
            return true;
        });
    };
    if (session.output.json()) {
        const nlohmann::ordered_json empty{{"version", kJsonVersion},
                                           {"command", shape.command},
                                           {"ok", true},
                                           {shape.key, nlohmann::ordered_json::array()}};
        const std::string whole = dumpJson(empty);
        // Split after the '[' of the empty list: the events go between.
        const std::string marker = "\"" + shape.key + "\":[]";
        // This is the index of the closing bracket. For the key "calls" the marker "calls":[] has
        // 10 characters, so it lies 9 after the marker's start; the head then ends with the
        // opening bracket and the rest of the document is ]}. It relies on dumpJson putting no
        // spaces between these characters.
        const std::size_t close = whole.rfind(marker) + marker.size() - 1;
        std::string part = whole.substr(0, close);
        bool first = true;
        bool read = false;
        try {
            read = walk([&](const Event& event) {
                // The comma goes before each event but the first, so the list is well formed
                // wherever it ends, and no event needs to know whether another follows.
                part += (first ? "" : ",") + dumpJson(itemJson(event));
                first = false;
                if (part.size() >= kStreamPartBytes) {
                    session.output.raw(part);
                    part.clear();
                }
            });
        } catch (const CommandInterrupted&) {
            // The interrupt is thrown before an event is added, so part holds whole events only.
            // Closing the list and the object here leaves a complete JSON document on the output
            // before the exception goes on.
            session.output.raw(part + "],\"incomplete\":true}\n");
            throw;
        }
        // On success the tail cut off above ends the document. After a failed read the other
        // ending replaces it, and the error is raised only once the document is closed.
        session.output.raw(part + (read ? whole.substr(close) : "],\"incomplete\":true}") + "\n");
        if (!read) {
            failToRead(session);
        }
        return;
    }
    TableLayout layout(shape.columns());
    std::size_t rows = 0;
    // The first walk only measures and counts; the cells are thrown away, so it needs no more
    // memory for a long file than for a short one.
    if (!walk([&](const Event& event) {
            layout.measure(shape.row(event));
            ++rows;
        })) {
        failToRead(session);
    }
    // Rows are counted after the offset, so an offset past the last match also gives the "none"
    // text instead of a table head with nothing under it.
    if (rows == 0) {
        session.output.text(shape.none);
        return;
    }
    // Has to come after every row is measured and before the head is made, as the head and the
    // lines share the widths settled here.
    layout.fit(terminalWidth());
    std::string part = layout.head();
    const bool read = walk([&](const Event& event) {
        part += layout.line(shape.row(event));
        if (part.size() >= kStreamPartBytes) {
            session.output.text(part);
            part.clear();
        }
    });
    // What was gathered is written even when the second walk failed, so the rows read so far
    // appear before the error.
    session.output.text(part + layout.footnote());
    if (!read) {
        failToRead(session);
    }
}

/// The note of a listing of a stopped history.
std::string stoppedNote(Session& session) {
    // Empty while inspecting, where there is no plug-in to be stopped, and empty while the history
    // runs. Callers take empty to mean that nothing is added.
    return session.host && !session.host->isStarted() ? "the history is stopped: this is what was published last" : "";
}

void replyEvents(Session& session, std::string_view command, const std::string& key,
                 const std::vector<const Event*>& events, const std::string& table) {
    const std::string note = stoppedNote(session);
    // In JSON the table is not used, and the note becomes a key of its own; in text the note
    // follows the table as a last line in parentheses.
    if (session.output.json()) {
        nlohmann::ordered_json document{{"command", command}, {"ok", true}, {key, eventsJson(events)}};
        if (!note.empty()) {
            document["note"] = note;
        }
        session.output.document(document);
        return;
    }
    session.output.text(note.empty() ? table : table + "(" + note + ")\n");
}

/// The matching events of `which` as the listing shows them: streamed when every one of a file
/// being inspected is asked for, else the page, as a table or JSON.
void listEvents(Session& session, StoredLists which, const EventMatcher& matches, const Page& page,
                const ListingShape& shape) {
    if (streams(session, page)) {
        streamListing(session, which, matches, page.offset, shape);
        return;
    }
    // Kept in a local until the reply is done, since the events passed on are pointers into it.
    // The table is built for text output only.
    const auto selected = select(session, which, matches, page);
    replyEvents(session, shape.command, shape.key, selected.events,
                session.output.json()
                    ? ""
                    : eventTable(selected.events, shape.columns, shape.row, terminalWidth(), shape.none));
}

struct ListWords {
    FilterWords filters;
    bool group = false;
};

void runCalls(Session& session, const ListWords& words) {
    const EventMatcher matches(readFilter(words.filters), *session.numbers);
    const Page page = readPage(words.filters);
    if (!words.group) {
        listEvents(session, StoredLists::Calls, matches, page, {"calls", "calls", callColumns, callRow, "no calls\n"});
        return;
    }
    // Reads every match with an empty page, because --limit and --offset count rows here. If five
    // calls fold into rows of 3, 1 and 1, a limit of 1 shows the row of 3; paging the calls first
    // would have shown a row with a count of 1. The groups point into calls, which must stay alive
    // to the end.
    const auto calls = select(session, StoredLists::Calls, matches, {});
    auto groups = groupConsecutive(calls.events, *session.numbers);
    keepPage(groups, page);
    if (!session.output.json()) {
        const std::string note = stoppedNote(session);
        const std::string table = groupTable(groups, terminalWidth());
        session.output.text(note.empty() ? table : table + "(" + note + ")\n");
        return;
    }
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const auto& group : groups) {
        std::vector<std::int64_t> ids;
        for (const Event* event : group.events) {
            ids.push_back(event->item->id);
        }
        // The first event of the group stands for all of it in "item", while "ids" names every
        // call folded in. A group must therefore hold at least one event.
        list.push_back({{"count", group.events.size()}, {"ids", ids}, {"item", itemJson(*group.events.front())}});
    }
    reply(session, "calls", "", {{"groups", list}}, stoppedNote(session));
}

void runChats(Session& session, const FilterWords& words) {
    // The options for calls are not offered to chats, so missed, video and line keep their
    // defaults and do not narrow the list.
    const EventMatcher matches(readFilter(words), *session.numbers);
    listEvents(session, StoredLists::Chats, matches, readPage(words),
               {"chats", "chats", chatColumns, chatRow, "no chats\n"});
}

struct FindWords {
    std::string text;
    FilterWords filters;
};

void runFind(Session& session, const FindWords& words) {
    // An empty text in the filter is the same as no --with at all, so it would list every event
    // instead of finding something.
    if (words.text.empty()) {
        throw CommandError("TEXT is empty: give a name, jid, SIP URI or number to look for");
    }
    auto filter = readFilter(words.filters);
    filter.with = words.text;
    // Made only after the search text has been put into the filter, so that the matcher is built
    // with it.
    const EventMatcher matches(filter, *session.numbers);
    listEvents(session, StoredLists::Both, matches, readPage(words.filters),
               {"find", "events", callColumns, callRow, "nothing found\n"});
}

nlohmann::ordered_json countsJson(const EventCounts& counts) {
    // Talk time stays in plain seconds here; the text form shows the same number through
    // formatDuration.
    return {{"missedCount", counts.missed},     {"receivedCount", counts.received},
            {"placedCount", counts.placed},     {"otherCallCount", counts.otherCalls},
            {"chatCount", counts.chats},        {"unreadMissedCount", counts.unreadMissed},
            {"talkSeconds", counts.talkSeconds}};
}

std::string callsText(const EventCounts& counts) {
    // The total is the sum of the four kinds, so it agrees with the parts shown: missed 2,
    // received 3 and placed 1 give "6 (missed 2, received 3, placed 1)". Other calls are named
    // only when there are some, and the parenthesis is closed after that.
    std::string text = std::to_string(counts.missed + counts.received + counts.placed + counts.otherCalls) +
                       " (missed " + std::to_string(counts.missed) + ", received " + std::to_string(counts.received) +
                       ", placed " + std::to_string(counts.placed);
    if (counts.otherCalls > 0) {
        text += ", other " + std::to_string(counts.otherCalls);
    }
    return text + ")";
}

struct SummaryWords {
    FilterWords filters;
    std::string by;
};

void runSummary(Session& session, const SummaryWords& words) {
    const EventMatcher matches(readFilter(words.filters), *session.numbers);
    SummaryBuilder builder(*session.numbers);
    if (session.host) {
        // The loop takes a member of the temporary Selection, which keeps the whole Selection
        // alive until the loop ends, and with it the lists that the events point into.
        for (const Event* event : select(session, StoredLists::Both, matches, {}).events) {
            builder.add(*event);
        }
    } else if (InterruptPoint safePoint; !session.stored->forEach(StoredLists::Both, [&](const Event& event) {
                   // The whole walk runs inside the condition of this branch, so its body is
                   // reached only when the read failed.
                   safePoint();
                   if (matches(event)) {
                       builder.add(event);
                   }
                   return true;
               })) {
        // Inspecting: the events are added up as they are read, none of them kept.
        failToRead(session);
    }
    // Called once, after the last event was added. The table of periods below holds pointers into
    // this result, so it has to stay in scope as long as they are used.
    const auto summary = builder.finish();
    // --by day, week or month: the periods, with the key and the column that name them.
    const struct Period {
        const char* by;
        const char* key;
        const char* list;
        const char* header;
        const std::vector<DayCounts>* counts;
    } kPeriods[] = {{"day", "day", "days", "DAY", &summary.days},
                    {"week", "week", "weeks", "WEEK", &summary.weeks},
                    {"month", "month", "months", "MONTH", &summary.months}};
    // Stays null without --by and also for "party", which matches no entry and is handled by
    // byParty.
    const Period* period = nullptr;
    for (const auto& candidate : kPeriods) {
        if (words.by == candidate.by) {
            period = &candidate;
        }
    }
    const bool byParty = words.by == "party";
    if (session.output.json()) {
        nlohmann::ordered_json document = countsJson(summary.total);
        nlohmann::ordered_json busiest = nlohmann::ordered_json::array();
        for (const auto& party : summary.busiest) {
            auto entry = partyJson(party.party);
            entry["count"] = party.events;
            busiest.push_back(entry);
        }
        document["busiest"] = busiest;
        if (period) {
            nlohmann::ordered_json periods = nlohmann::ordered_json::array();
            for (const auto& day : *period->counts) {
                // DayCounts serves weeks and months as well: its day field holds the name of the
                // period, and the key beside it says which kind it is.
                nlohmann::ordered_json entry{{period->key, day.day}};
                entry.update(countsJson(day.counts));
                periods.push_back(entry);
            }
            document[period->list] = periods;
        }
        if (byParty) {
            nlohmann::ordered_json parties = nlohmann::ordered_json::array();
            for (const auto& party : summary.parties) {
                auto entry = partyJson(party.party);
                entry["count"] = party.events;
                // Adds the counts by kind behind "count". None of the keys from countsJson is
                // "count", so the party's number of events is not overwritten.
                entry.update(countsJson(party.counts));
                parties.push_back(entry);
            }
            document["parties"] = parties;
        }
        reply(session, "summary", "", document, stoppedNote(session));
        return;
    }
    std::string busiest;
    for (const auto& party : summary.busiest) {
        busiest += (busiest.empty() ? "" : ", ") + printable(partyText(party.party)) + " " + std::to_string(party.events);
    }
    std::string text = "calls:          " + callsText(summary.total) + "\n" +
                       "unread missed:  " + std::to_string(summary.total.unreadMissed) + "\n" +
                       "chats:          " + std::to_string(summary.total.chats) + "\n" +
                       "talk time:      " + formatDuration(summary.total.talkSeconds) + "\n" +
                       "busiest:        " + (busiest.empty() ? "-" : busiest) + "\n";
    // The order of these cells must match the headers listed in table below, as they are paired
    // only by position. Other calls have no column here.
    const auto countCells = [](const EventCounts& counts) {
        return std::vector<std::string>{std::to_string(counts.missed), std::to_string(counts.unreadMissed),
                                        std::to_string(counts.received), std::to_string(counts.placed),
                                        std::to_string(counts.chats), formatDuration(counts.talkSeconds)};
    };
    // Puts the caller's own columns before the six shared ones. Each row must therefore start with
    // as many extra cells as columns are passed: one for a period, two for a party.
    const auto table = [&](std::vector<Column> columns, const std::vector<std::vector<std::string>>& rows) {
        for (const char* header : {"MISSED", "UNREAD", "RECEIVED", "PLACED", "CHATS", "TALK TIME"}) {
            columns.push_back({header});
        }
        return "\n" + (rows.empty() ? std::string("no events\n") : renderTable(columns, rows, terminalWidth()));
    };
    if (period) {
        std::vector<std::vector<std::string>> rows;
        for (const auto& day : *period->counts) {
            auto row = countCells(day.counts);
            row.insert(row.begin(), day.day);
            rows.push_back(std::move(row));
        }
        text += table({{period->header}}, rows);
    }
    if (byParty) {
        std::vector<std::vector<std::string>> rows;
        for (const auto& party : summary.parties) {
            auto row = countCells(party.counts);
            // Inserts both cells at the front in the order written, the party and then its number
            // of events, to fit the PARTY and EVENTS columns passed below.
            row.insert(row.begin(), {printable(partyText(party.party)), std::to_string(party.events)});
            rows.push_back(std::move(row));
        }
        text += table({{"PARTY", true}, {"EVENTS"}}, rows);
    }
    const std::string note = stoppedNote(session);
    session.output.text(note.empty() ? text : text + "(" + note + ")\n");
}

struct ExportWords {
    std::string format;
    std::string file;
    FilterWords filters;
    bool force = false;
    bool calls = false;
    bool chats = false;
};

void runExport(Session& session, const ExportWords& words) {
    // The contradictions are sorted out before any event is read or a file is opened, so a refused
    // export leaves the target as it was.
    if (words.calls && words.chats) {
        throw CommandError("--calls and --chats each export one list; give neither for both");
    }
    const EventMatcher matches(readFilter(words.filters), *session.numbers);
    const Page page = readPage(words.filters);
    const bool toOutput = words.file == "-";
    if (toOutput && words.force) {
        throw CommandError("--force replaces a file; standard output is none");
    }
    if (toOutput && session.output.json() && words.format == "csv") {
        throw CommandError("CSV on standard output would break the stream of JSON objects (--json): give a file",
                           false);
    }
    const StoredLists which = words.calls ? StoredLists::Calls : words.chats ? StoredLists::Chats : StoredLists::Both;
    // Only the JSON format gets this far with --json, as CSV was refused above. The events go
    // inside the reply, so this path gathers all of them before it prints.
    if (toOutput && session.output.json()) {
        const auto selection = select(session, which, matches, page);
        const auto& events = selection.events;
        reply(session, "export", "", {{"format", words.format}, {"eventCount", events.size()}, {"events", eventsJson(events)}});
        return;
    }
    // Written as it is read: while inspecting, the events come from the file a page at a time and
    // none is kept, so an export of any size holds a page and a part of the text.
    const auto writeEvents = [&](const WritePart& write) {
        ExportWriter writer(words.format == "csv", write, kStreamPartBytes);
        if (session.host) {
            // The Selection is a temporary here too, and stays alive for the whole loop because
            // the loop is bound to its member.
            for (const Event* event : select(session, which, matches, page).events) {
                writer.add(*event);
            }
        } else {
            walkFile(session, which, matches, page, [&](const Event& event) { writer.add(event); });
        }
        // Follows the last add in both branches and comes before the count is read, so the writer
        // can complete its text first.
        writer.finish();
        return writer.count();
    };
    if (toOutput) {
        // No reply follows, so standard output carries the exported text alone and can be piped
        // into another program.
        writeEvents([&](std::string_view part) { session.output.raw(std::string(part)); });
        return;
    }
    std::size_t count = 0;
    // The events are selected and written inside the callback, so the count comes out through the
    // captured variable. The reply follows only when the whole call has returned, so a failed
    // export does not report success.
    writeFileInParts(words.file, words.force, [&](const WritePart& write) { count = writeEvents(write); });
    reply(session, "export",
          "exported " + std::to_string(count) + " events to " + printable(words.file) + " (" + words.format + ")",
          {{"format", words.format}, {"file", words.file}, {"eventCount", count}});
}

} // namespace

HistoryListsRef currentLists(Session& session) {
    if (session.host) {
        return session.listed->lists();
    }
    // Reloads on each call, so a command sees the file as it is now. If that fails the command
    // ends, instead of going on with lists read earlier.
    if (!session.stored->reload()) {
        failToRead(session);
    }
    return session.stored->lists();
}

CommandRun defineCalls(CLI::App& app) {
    // Parsing fills these words after this function has returned, through the references bound by
    // addFilterOptions. The returned lambda shares ownership, so they live as long as the command
    // can be run.
    auto words = std::make_shared<ListWords>();
    addFilterOptions(app, words->filters, kCommonFilters | kCallFilters | kPaging);
    app.add_flag("--group", words->group,
                 "fold consecutive calls of one kind with the same parties into one row with a count\n"
                 "(--limit and --offset then count rows)");
    return [words](Session& session) { runCalls(session, *words); };
}

CommandRun defineChats(CLI::App& app) {
    auto words = std::make_shared<FilterWords>();
    addFilterOptions(app, *words, kCommonFilters | kPaging);
    return [words](Session& session) { runChats(session, *words); };
}

CommandRun defineFind(CLI::App& app) {
    auto words = std::make_shared<FindWords>();
    app.add_option("TEXT", words->text, "a name, jid, SIP URI or number, or any part of one")->required();
    addFilterOptions(app, words->filters, kCommonFilters | kNoWithOption | kPaging);
    return [words](Session& session) { runFind(session, *words); };
}

CommandRun defineSummary(CLI::App& app) {
    auto words = std::make_shared<SummaryWords>();
    // Paging is left out because a summary counts every match, and the options for calls are left
    // out too.
    addFilterOptions(app, words->filters, kCommonFilters);
    app.add_option("--by", words->by, "day, week, month or party: the counts of each as well")
        ->check(CLI::IsMember({"day", "week", "month", "party"}))
        ->type_name("PERIOD");
    return [words](Session& session) { runSummary(session, *words); };
}

CommandRun defineExport(CLI::App& app) {
    auto words = std::make_shared<ExportWords>();
    app.add_option("FORMAT", words->format, "csv or json")->required()->check(CLI::IsMember({"csv", "json"}));
    app.add_option("FILE", words->file, "the file to write; - for standard output")->required();
    app.add_flag("--force", words->force, "replace FILE if it exists");
    app.add_flag("--calls", words->calls, "the calls only");
    app.add_flag("--chats", words->chats, "the chats only");
    // Takes every filter and paging, so an export can hold just the part that a listing with the
    // same options shows.
    addFilterOptions(app, words->filters, kCommonFilters | kCallFilters | kPaging);
    return [words](Session& session) { runExport(session, *words); };
}

} // namespace console
