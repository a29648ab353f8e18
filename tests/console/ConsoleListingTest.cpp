// history-console's listings as a user runs them: filters, find, grouping and summary on the
// published lists and on the file opened for inspection, exports read back by Python's csv
// module, and outside text that must not break a table.
#include "ConsoleFixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

namespace consoletest {
namespace {

/// A morning: Bob (by number and jid), Carol (by SIP URI), Zoë (video), a number nobody has, and
/// Dave, whom no contact knows (only the stored record names him).
constexpr char kMorning[] = R"(call missed 555-0100 --at "2024-05-02 08:55"
call missed bob@example.com --at "2024-05-02 08:58"
call received zoe@example.com --video --duration 12:34 --at "2024-05-02 09:30"
call placed sip:carol@pbx.example.com --duration 95 --at "2024-05-02 10:05" --line 2
call missed dave@elsewhere.example --at "2024-05-02 11:00"
call received "+1 415 555 0199" --at "2024-05-03 07:00"
chat carol@example.com --at "2024-05-02 10:10"
chat dave@elsewhere.example bob@example.com --at "2024-05-02 11:45"
read 2
delete 6
)";

// Keeps the order of the array, so a comparison with the result checks how the events are sorted
// as well as which ones are there. An empty array gives an empty list, which is how the tests
// express "nothing matched".
std::vector<std::int64_t> idsIn(const json& items) {
    std::vector<std::int64_t> ids;
    for (const auto& item : items) {
        ids.push_back(item["id"].get<std::int64_t>());
    }
    return ids;
}

// Records one morning, then sends one script of listings through two runs: one that opens the data
// normally and one with --read-only. Both must give the same ids and figures, so a change to how
// one of them matches parties or filters times shows up here as a difference.
TEST_F(ConsoleTest, FiltersFindGroupingAndSummaryGiveTheSameWhileRunningAndWhileInspecting) {
    // Ids follow the order of the script: its six calls become 1 to 6 and its two chats 7 and 8.
    // Call 2 is then marked read and call 6 deleted, and the expected ids below rest on that.
    // Adding a line in the middle of the script shifts them.
    ASSERT_EQ(run(kMorning).status, 0);
    // One listing command, the name of the array that holds its items in the JSON reply, and the
    // ids expected there, newest first.
    struct Case {
        const char* command;
        const char* key;
        std::vector<std::int64_t> ids;
    };
    // A start time is included and an end time is not: from 09:00 until 11:00 gives calls 4
    // (10:05) and 3 (09:30), but not call 5, which came at 11:00 exactly. The offset is applied
    // before the limit, so a limit of 2 after an offset of 1 skips call 5 and takes 4 and 3. The
    // search for 5550100 also finds chat 8, which was recorded with Bob's jid alone, because his
    // contact carries the number.
    const Case cases[] = {
        {"calls", "calls", {5, 4, 3, 2, 1}},  // the deleted call is hidden
        {"calls --all", "calls", {6, 5, 4, 3, 2, 1}},
        {"calls --deleted", "calls", {6}},
        {"calls --with \"+1 202 555 0100\"", "calls", {2, 1}},  // by number and by jid
        {"calls --with BOB", "calls", {2, 1}},
        {"calls --with dave@elsewhere", "calls", {5}},  // a jid only the store knows
        {"calls --with pbx.example", "calls", {4}},
        {"calls --missed --unread", "calls", {5, 1}},
        {"calls --video", "calls", {3}},
        {"calls --line 2", "calls", {4}},
        {"calls --since \"2024-05-02 09:00\" --until \"2024-05-02 11:00\"", "calls", {4, 3}},
        {"calls --since 2024-05-03 --all", "calls", {6}},
        {"calls --limit 2 --offset 1", "calls", {4, 3}},
        {"chats --with bob", "chats", {8}},
        {"chats --unread --until \"2024-05-02 11:00\"", "chats", {7}},
        {"find carol", "events", {7, 4}},
        {"find dave --limit 1", "events", {8}},
        {"find 5550100", "events", {8, 2, 1}},
    };
    // One command goes on each line, in table order, because the replies are later matched to the
    // cases by position alone.
    std::string script;
    for (const auto& entry : cases) {
        script += std::string(entry.command) + "\n";
    }
    // These three follow the table, so their replies sit at std::size(cases), one after it, and
    // last.
    script += "calls --group\nsummary --by day\nstatus\n";
    for (const bool inspecting : {false, true}) {
        const auto result = run(script, inspecting ? std::vector<std::string>{"--json", "--read-only"}
                                                   : std::vector<std::string>{"--json"});
        ASSERT_EQ(result.status, 0) << result.err;
        const auto documents = result.documents();
        // Only documents with a "command" member are replies to the script. Others are dropped
        // here, since a single extra entry would shift the replies that come after it against
        // their cases.
        std::vector<json> replies;
        for (const auto& document : documents) {
            if (document.contains("command")) {
                replies.push_back(document);
            }
        }
        // The 18 cases and the three commands added after them make 21 replies. This has to stop
        // the test when it fails, because the code below indexes replies by position without a
        // further check.
        ASSERT_EQ(replies.size(), std::size(cases) + 3) << result.out;
        for (std::size_t i = 0; i < std::size(cases); ++i) {
            EXPECT_EQ(idsIn(replies[i][cases[i].key]), cases[i].ids)
                << cases[i].command << (inspecting ? " (inspecting)" : "");
        }
        // Bob's two missed calls fold into one row: the profile's contacts match both to him, the
        // one the file knows by his number and the one it knows by his jid.
        const auto groups = replies[std::size(cases)]["groups"];
        // Five calls are not deleted, and the two with Bob share a row, which leaves four. The
        // rows run from newest to oldest, so Bob's, with the earliest calls, is the last one, at
        // index 3.
        ASSERT_EQ(groups.size(), 4u) << groups;
        EXPECT_EQ(groups[3]["count"], 2);
        const auto summary = replies[std::size(cases) + 1];
        // Calls 1, 2 and 5 were missed. Call 2 was marked read, so two of them remain unread.
        EXPECT_EQ(summary["missedCount"], 3);
        EXPECT_EQ(summary["unreadMissedCount"], 2);
        EXPECT_EQ(summary["chatCount"], 2);
        // The video call of 12:34 is 12 * 60 + 34 = 754 seconds, and the call to Carol adds 95.
        EXPECT_EQ(summary["talkSeconds"], 754 + 95);
        // Bob comes first with three events: missed calls 1 and 2 and the group chat 8. Dave and
        // Carol have two each, so the order does not depend on how a tie is broken.
        EXPECT_EQ(summary["busiest"][0]["name"], "Bob Fischer");
        EXPECT_EQ(summary["busiest"][0]["jid"], "bob@example.com");
        EXPECT_EQ(summary["busiest"][0]["count"], 3);
        ASSERT_EQ(summary["days"].size(), 1u) << "the only call of 2024-05-03 is deleted";
        EXPECT_EQ(summary["days"][0]["day"], "2024-05-02");
        // The status command counts unread missed calls too, and must agree with the summary
        // above.
        EXPECT_EQ(replies.back()["unreadMissedCount"], 2);
    }
}

// Each bad line must fail with exit status 1 and an error that names the offending value or
// option. The expected texts are fragments searched for in the message, so its wording around them
// may change.
TEST_F(ConsoleTest, AFilterValueThatDoesNotParseIsOneErrorAndListsNothing) {
    // With history recorded, a filter that was wrongly ignored would have events to list and the
    // command would succeed, which the checks below would catch.
    ASSERT_EQ(run(kMorning).status, 0);
    const struct {
        const char* line;
        const char* error;
    } cases[] = {
        {"calls --since lastweek", "\"lastweek\" is not a time, today, yesterday"},
        {"calls --until 2024-02-30", "is not a day of the calendar"},
        {"calls --since today --until yesterday", "is not after --since"},
        {"calls --limit -1", "--limit: \"-1\" is not a number"},
        {"calls --deleted --all", "give one of them"},
        {"calls --line two", "\"two\" is not a line id"},
        {"chats --missed", "not expected: --missed"},
        {"find", "TEXT is required"},
        {"summary --by year", "year not in {day,week,month,party}"},
        {"export xml out.xml", "xml not in {csv,json}"},
    };
    // Every line gets a run of its own, so the exit status belongs to that one command and an
    // earlier failure cannot hide a later success.
    for (const auto& entry : cases) {
        const auto result = runJson(std::string(entry.line) + "\n");
        EXPECT_EQ(result.status, 1) << entry.line;
        const auto documents = result.documents();
        // Calling back() on an empty vector is undefined, so a run without output has to end the
        // test here.
        ASSERT_FALSE(documents.empty());
        const auto& reply = documents.back();
        EXPECT_EQ(reply["ok"], false) << entry.line;
        EXPECT_NE(reply["error"].get<std::string>().find(entry.error), std::string::npos) << reply;
    }
    // The unknown format must be rejected before the target is created, not after an empty file
    // has been left behind.
    EXPECT_FALSE(std::filesystem::exists(workDirectory() + "/out.xml"));
}

/// Contacts whose names hold what CSV must quote and what a terminal must not receive.
constexpr char kAwkwardProfile[] = R"({
  "user": { "jid": "alice@example.com", "name": "Alice" },
  "contacts": [
    { "jid": "comma@example.com", "name": "Fischer, Bob" },
    { "jid": "quote@example.com", "name": "Bob \"the Builder\"" },
    { "jid": "lines@example.com", "name": "two\nlines\r\nand more" },
    { "jid": "wide@example.com", "name": "山田 由紀 Zoë 🎉" },
    { "jid": "escape@example.com", "name": "Eve\u001b[2J\u001b]0;owned\u0007" },
    { "jid": "separator@example.com", "name": "para\u2029graph\u0085next" }
  ]
})";

// Sends the same six events out by three ways, the find reply, the CSV file and the JSON file, and
// compares the two files with the reply. The reply is the reference: what is checked is that
// neither export loses or alters a field on its way.
TEST_F(ConsoleTest, ExportedCsvAndJsonRoundTripEveryFieldThroughPython) {
    const std::string profile = workDirectory() + "/awkward.json";
    writeFile(profile, kAwkwardProfile);
    // A data directory of its own keeps these events apart from those of the default profile, so
    // the count of six below holds.
    const std::string data = workDirectory() + "/awkward-data";
    const std::vector<std::string> base{"--profile", profile, "--data-dir", data};
    // Between them the lines cover a call with two named parties, names with line breaks and
    // control characters, a party known by a number, and one that no contact knows, which must
    // fall back to its jid.
    std::string script = "call placed comma@example.com quote@example.com --at 100 --duration 61\n"
                         "call missed lines@example.com --at 200\n"
                         "call received wide@example.com --video --at 300\n"
                         "call received escape@example.com \"+1 202 555 0100\" --at 400\n"
                         "chat separator@example.com comma@example.com --at 500\n"
                         "chat nobody@elsewhere.example --at 600\n";
    auto arguments = base;
    arguments.push_back("--json");
    ASSERT_EQ(runConsole(workDirectory(), arguments, script).status, 0);
    const std::string csv = workDirectory() + "/history.csv";
    const std::string exported = workDirectory() + "/history.json";
    // Every event here has at least one party with a jid, so searching for "@" finds all six. The
    // search and both exports run in one session over unchanged data, so they can be compared item
    // by item.
    const auto result = runConsole(workDirectory(), arguments,
                                   "find @ --all\nexport csv " + csv + "\nexport json " + exported + "\n");
    ASSERT_EQ(result.status, 0) << result.err;
    const auto found = documentsOf(result.documents(), "find").at(0)["events"];
    ASSERT_EQ(found.size(), 6u) << found;

    // Python reads the CSV as a spreadsheet import would, and gives every field back as JSON.
    const std::string reader = workDirectory() + "/read.py";
    // With newline='' Python leaves line endings alone and the csv module sees them as written.
    // Without it the \r\n inside a quoted name would be turned into \n, and the comparison would
    // fail although the export was right.
    writeFile(reader, "import csv, json, sys\n"
                      "with open(sys.argv[1], newline='', encoding='utf-8') as f:\n"
                      "    rows = list(csv.reader(f))\n"
                      "json.dump(rows, open(sys.argv[2], 'w', encoding='utf-8'), ensure_ascii=False)\n");
    const std::string rowsFile = workDirectory() + "/rows.json";
    ASSERT_EQ(std::system((std::string(PYTHON3_PROGRAM) + " " + reader + " " + csv + " " + rowsFile).c_str()), 0);
    const auto rows = json::parse(readFile(rowsFile));
    // One row more than there are events, for the header. A line break inside a name must not
    // start another row, so a quoting mistake would already show in this count.
    ASSERT_EQ(rows.size(), found.size() + 1);
    EXPECT_EQ(rows[0], json::array({"id", "when", "kind", "media", "read", "deleted", "duration", "parties", "number", "line"}));
    for (std::size_t i = 0; i < found.size(); ++i) {
        const auto& item = found[i];
        // Row 0 is the header, so event i is in row i + 1. This also requires the export to list
        // events in the same order as find.
        const auto& row = rows[i + 1];
        std::string parties;
        for (const auto& party : item["parties"]) {
            // As the listing names a party: its name, else its jid, else its number.
            std::string shown = party["name"].get<std::string>();
            shown = shown.empty() ? party["jid"].get<std::string>() : shown;
            shown = shown.empty() ? party["numbers"].at(0).get<std::string>() : shown;
            // Several parties share one cell, joined by "; ". The first call therefore gives a
            // cell that holds commas, quotes and the separator together, and it must still be read
            // back as one field.
            parties += (parties.empty() ? "" : "; ") + shown;
        }
        const json expected = json::array({std::to_string(item["id"].get<int>()), item["when"], item["kind"], item["media"],
                                           item["read"].get<bool>() ? "true" : "false",
                                           item["deleted"].get<bool>() ? "true" : "false",
                                           std::to_string(item["duration"].get<int>()), parties, item["number"],
                                           item["line"].get<int>() == 0 ? "" : std::to_string(item["line"].get<int>())});
        EXPECT_EQ(row, expected) << i;
    }
    // The names arrived byte for byte.
    const std::string names = rows.dump();
    // The search runs over the rows dumped as JSON, where quotes and line breaks are escaped
    // again. That is why the expected texts contain \\\" and \\n instead of the characters
    // themselves.
    for (const char* name : {"Fischer, Bob", "Bob \\\"the Builder\\\"", "two\\nlines\\r\\nand more", "山田 由紀 Zoë 🎉"}) {
        EXPECT_NE(names.find(name), std::string::npos) << name;
    }
    // The JSON export holds the same items as the listing.
    const auto document = json::parse(readFile(exported));
    EXPECT_EQ(document["version"], 1);
    // Compares whole items, so a member present in only one of the two also fails the test.
    EXPECT_EQ(document["events"], found);
}

// The same stored names are shown twice: in the text output, where control bytes must appear as
// visible escapes, and with --json, where the parsed value must equal the original.
TEST_F(ConsoleTest, OutsideTextIsEscapedInTablesAndKeptExactInJson) {
    const std::string profile = workDirectory() + "/awkward.json";
    writeFile(profile, kAwkwardProfile);
    const std::string data = workDirectory() + "/awkward-data";
    // Without --json the output is meant for a terminal. Both the confirmation of each recorded
    // call and the final table contain the names, so the search for raw bytes below covers both.
    const auto result =
        runConsole(workDirectory(), {"--profile", profile, "--data-dir", data, "--echo"},
                   "call missed lines@example.com --at 200\ncall missed escape@example.com --at 300\n"
                   "call missed separator@example.com --at 400\ncalls\n");
    ASSERT_EQ(result.status, 0) << result.err;
    // Nothing that could drive the terminal or end a line reached it.
    for (const char* raw : {"\x1b", "\x07", "\r", "\xE2\x80\xA9", "\xC2\x85"}) {
        EXPECT_EQ(result.out.find(raw), std::string::npos) << "raw byte sequence in the output";
    }
    const auto rows = tableAfter(result.lines(), "calls");
    // One row per call, even though one of the names contains line breaks. The rows are newest
    // first, so the separator name, recorded last, is in row 0.
    ASSERT_EQ(rows.size(), 3u) << result.out;
    // Escapes are written per byte of UTF-8, not per character: U+2029 takes three bytes and
    // becomes three escapes, U+0085 takes two.
    EXPECT_EQ(rows[0][4], "para\\xe2\\x80\\xa9graph\\xc2\\x85next");
    EXPECT_EQ(rows[1][4], "Eve\\x1b[2J\\x1b]0;owned\\x07");
    EXPECT_EQ(rows[2][4], "two\\nlines\\r\\nand more");
    // The line that confirms a recorded call prints the name too and needs the same escaping as
    // the table.
    EXPECT_NE(result.out.find("recorded call #2: missed audio with Eve\\x1b[2J"), std::string::npos) << result.out;
    // A second run over the same data shows that escaping happens on display only and that the
    // name was not changed when the call was stored.
    const auto listed = runConsole(workDirectory(), {"--profile", profile, "--data-dir", data, "--json"}, "calls\n");
    const auto calls = documentsOf(listed.documents(), "calls").at(0)["calls"];
    EXPECT_EQ(calls[1]["parties"][0]["name"], "Eve\x1b[2J\x1b]0;owned\x07");
}

// Names must match regardless of case, composed or decomposed accents, and full-width letters,
// while a missing accent still counts as a difference. Each text is tried with find and with
// --with, which must agree.
TEST_F(ConsoleTest, FindComparesNamesWhateverTheirCaseAndHowTheirAccentsAreWritten) {
    // Renée's name is stored decomposed (e and a combining acute), Jürgen's composed.
    const std::string profile = workDirectory() + "/accents.json";
    writeFile(profile, R"({ "user": { "jid": "alice@example.com" }, "contacts": [
      { "jid": "renee@example.com", "name": "Rene\u0301e Dubois" },
      { "jid": "juergen@example.com", "name": "J\u00fcrgen Stra\u00dfe" } ]})");
    const std::vector<std::string> arguments{"--profile", profile, "--data-dir", workDirectory() + "/accents-data",
                                             "--json"};
    ASSERT_EQ(runConsole(workDirectory(), arguments,
                         "call placed renee@example.com --at 100\ncall missed juergen@example.com --at 200\n")
                  .status,
              0);
    const struct {
        const char* typed;
        std::vector<std::int64_t> found;
    } cases[] = {
        {"Ren\u00e9e", {1}},         // composed finds decomposed
        {"RENE\u0301E", {1}},        // decomposed, in capitals
        {"REN\u00c9E DUBOIS", {1}},  // composed capital
        {"Rene Dubois", {}},          // the accent is part of the letter
        {"j\u00dcRGEN", {2}},        // capital umlaut
        {"Ju\u0308rgen", {2}},       // decomposed finds composed
        {"STRASSE", {2}},             // ß folds to ss
        {"\uff2a\uff55\uff52", {}},   // full-width letters fold to plain ones, but "Jur" is not "Jür"
        {"\uff24\uff55\uff42\uff4f\uff49\uff53", {1}},  // full-width "Dubois"
    };
    std::string script;
    for (const auto& entry : cases) {
        // The quotes keep a text with a blank, such as the one with the surname, together as one
        // argument.
        script += std::string("find \"") + entry.typed + "\"\ncalls --with \"" + entry.typed + "\"\n";
    }
    const auto result = runConsole(workDirectory(), arguments, script);
    // Two of the texts match nobody. That is an empty list and not an error, so the run as a whole
    // still has to succeed.
    ASSERT_EQ(result.status, 0) << result.err;
    // The script alternates the two commands. Sorting the replies by command puts the answer to
    // case i at index i in both lists.
    const auto finds = documentsOf(result.documents(), "find");
    const auto calls = documentsOf(result.documents(), "calls");
    ASSERT_EQ(finds.size(), std::size(cases));
    ASSERT_EQ(calls.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(idsIn(finds[i]["events"]), cases[i].found) << cases[i].typed;
        EXPECT_EQ(idsIn(calls[i]["calls"]), cases[i].found) << cases[i].typed;
    }
}

// Shows that names come from the profile given at inspection and not from the one in use when the
// events were recorded. The same file is read with two profiles, and the way its events are
// attributed changes with them.
TEST_F(ConsoleTest, InspectionWithAProfileNamesThePartiesByItsContactsAndCountsAPersonOnce) {
    // Recorded while nobody knew Dave: the file holds his number on one call and his jid on a chat.
    const std::string strangers = workDirectory() + "/strangers.json";
    // With no contacts, nothing links the three addresses used below. They are recorded as event 1
    // by number, 2 by jid and 3 by SIP URI.
    writeFile(strangers, R"({ "user": { "jid": "alice@example.com" }, "region": "US", "contacts": [] })");
    const std::string data = workDirectory() + "/dave-data";
    ASSERT_EQ(runConsole(workDirectory(), {"--profile", strangers, "--data-dir", data},
                         "call missed \"(202) 555-0150\" --at 100\nchat dave@example.com --at 200\n"
                         "call placed sip:dave@pbx.example.com --at 300\n")
                  .status,
              0);
    const std::string knowing = workDirectory() + "/knowing.json";
    // One contact that owns all three addresses. The file has the number as (202) 555-0150 and the
    // contact has +1 202 555 0150, so the two must be compared as numbers in the given region and
    // not as text.
    writeFile(knowing, R"({ "user": { "jid": "alice@example.com" }, "region": "US", "contacts": [
      { "jid": "dave@example.com", "name": "Dave Okafor", "numbers": ["+1 202 555 0150"],
        "sip": ["sip:dave@pbx.example.com"] } ]})");
    const std::string script = "find \"dave okafor\"\nsummary --by party\n";
    const auto inspect = [&](const std::string& profile) {
        const auto result = runConsole(workDirectory(), {"--profile", profile, "--data-dir", data, "--read-only", "--json"},
                                       script);
        // This has to be EXPECT, since the ASSERT macros return without a value and cannot be used
        // in a lambda that returns one.
        EXPECT_EQ(result.status, 0) << result.err;
        return result.documents();
    };

    const auto known = inspect(knowing);
    // Found by his name whether the file holds his number, his jid or his SIP URI.
    EXPECT_EQ(idsIn(documentsOf(known, "find").at(0)["events"]), (std::vector<std::int64_t>{3, 2, 1}));
    const auto parties = documentsOf(known, "summary").at(0)["parties"];
    // Three events with three different addresses must add up to a single party with a count of 3.
    // Grouping by the stored address would give three parties with one event each.
    ASSERT_EQ(parties.size(), 1u) << parties;
    EXPECT_EQ(parties[0]["name"], "Dave Okafor");
    EXPECT_EQ(parties[0]["count"], 3);

    // Without his contact, the file's three addresses are three strangers.
    const auto unknown = inspect(strangers);
    // The same search finds nothing here, which shows that the earlier inspection left no name
    // behind in the data.
    EXPECT_TRUE(documentsOf(unknown, "find").at(0)["events"].empty());
    EXPECT_EQ(documentsOf(unknown, "summary").at(0)["parties"].size(), 3u);
}

// Covers where an export may go: onto an existing file only with --force, to standard output for
// "-", and to no place at all when the directory does not exist.
TEST_F(ConsoleTest, ExportRefusesToReplaceAFileUnlessForcedAndWritesToStandardOutputWithADash) {
    ASSERT_EQ(run(kMorning).status, 0);
    const std::string path = workDirectory() + "/missed.csv";
    // Known content that is no export, so that any write by the refused command would be visible.
    writeFile(path, "keep me");
    const auto refused = runJson("export csv " + path + " --missed\n");
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(documentsOf(refused.documents(), "export").at(0)["error"].get<std::string>().find("--force replaces it"),
              std::string::npos);
    EXPECT_EQ(readFile(path), "keep me");

    const auto forced = runJson("export csv " + path + " --missed --force\n");
    ASSERT_EQ(forced.status, 0) << forced.err;
    EXPECT_EQ(documentsOf(forced.documents(), "export").at(0)["eventCount"], 3);
    const std::string written = readFile(path);
    // The header and the three missed calls make four lines. Counting line feeds works because no
    // field in these rows contains one.
    EXPECT_EQ(std::count(written.begin(), written.end(), '\n'), 4) << written;

    // "-" is standard output: the CSV and nothing else; in --json mode the events come in the reply.
    const auto piped = run("export csv - --missed --limit 1\n");
    ASSERT_EQ(piped.status, 0) << piped.err;
    // The limit keeps the newest missed call, number 5. Rows end in \r\n, Dave is shown by his jid
    // for want of a contact, and the unused number and line stay as empty cells, hence the two
    // commas at the end.
    EXPECT_EQ(piped.out, "id,when,kind,media,read,deleted,duration,parties,number,line\r\n"
                         "5,2024-05-02T11:00:00+00:00,missed,audio,false,false,0,dave@elsewhere.example,,\r\n");
    // The first export travels as events inside its JSON reply. Raw CSV lines among the JSON
    // documents would make the output unreadable for a parser, so the second is refused.
    const auto inJson = runJson("export json - --chats\nexport csv -\n");
    const auto exports = documentsOf(inJson.documents(), "export");
    ASSERT_EQ(exports.size(), 2u);
    EXPECT_EQ(idsIn(exports[0]["events"]), (std::vector<std::int64_t>{8, 7}));
    EXPECT_EQ(exports[1]["ok"], false);
    EXPECT_NE(exports[1]["error"].get<std::string>().find("would break the stream"), std::string::npos);

    // A directory that cannot be written: one error, nothing left there.
    const std::string locked = workDirectory() + "/no-such-directory/out.csv";
    const auto unwritable = runJson("export csv " + locked + "\n");
    EXPECT_EQ(unwritable.status, 1);
    EXPECT_NE(documentsOf(unwritable.documents(), "export").at(0)["error"].get<std::string>().find("cannot write in"),
              std::string::npos);
    // The missing directory must not be created as a side effect of the failed export.
    EXPECT_FALSE(std::filesystem::exists(workDirectory() + "/no-such-directory"));
}

} // namespace
} // namespace consoletest
