// import csv|json FILE: what export wrote comes back as the same events (new ids), through the
// plug-in; a file with one wrong row imports nothing and names the row's line.
#include "ConsoleFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace consoletest {
namespace {

/// Events with names and numbers that CSV must quote (commas, quotes, line breaks), a name that
/// holds the parties' separator, and wide names; states and lines of every kind.
constexpr const char* kSource = R"doc({"version":1,"events":[
 {"id":7,"time":1714640100,"kind":"missed","media":"audio","read":false,"deleted":false,"duration":0,
  "parties":[{"name":"Dana \"D\" O'Neil, Jr.","jid":"dana@example.com","numbers":[]}],"number":"","huntGroup":"","line":0},
 {"id":8,"time":1714640400,"kind":"placed","media":"video","read":true,"deleted":true,"duration":65,
  "parties":[{"name":"李小龍\n(work)","jid":"lee@example.com","numbers":[]},
             {"name":"","jid":"zoe@example.com","numbers":[]},
             {"name":"Smith; Jones;","jid":"","numbers":[]}],"number":"","huntGroup":"","line":2},
 {"id":9,"time":1714640700,"kind":"received","media":"audio","read":true,"deleted":false,"duration":3723,
  "parties":[],"number":"+1 202 555 0199","huntGroup":"","line":1},
 {"id":10,"time":1714641000,"kind":"chat","media":"chat","read":true,"deleted":false,"duration":0,
  "parties":[{"name":"","jid":"carol@example.com","numbers":[]}],"number":"","huntGroup":"","line":0}
]})doc";

/// The events of the run's last export (to standard output), without the ids the store gave them.
json eventsWithoutIds(const ConsoleRun& run) {
    // This check is non-fatal, so after a failed run the code goes on to read whatever documents
    // there are.
    EXPECT_EQ(run.status, 0) << run.err;
    const auto exports = documentsOf(run.documents(), "export");
    // With no export document this falls back to an empty array, so the caller sees a wrong size
    // instead of an access to the back of an empty vector. With several exports in one script the
    // last one counts, which is why the scripts below put the export to standard output at the
    // end.
    json events = exports.empty() ? json::array() : exports.back().value("events", json::array());
    for (auto& event : events) {
        event.erase("id");
    }
    return events;
}

// The hand-written JSON goes into the fixture's data directory and comes out three times: as a
// JSON file, as a CSV file and on standard output. The last is the reference; each of the two
// files is then imported into an empty data directory and exported again for comparison.
TEST_F(ConsoleTest, ExportThenImportGivesBackTheSameEvents) {
    const std::string source = workDirectory() + "/source.json";
    writeFile(source, kSource);
    // The deleted event of the source must make the trip too, hence --all on the three exports.
    const auto imported = runJson("import json " + source + "\nexport json --all " + workDirectory() +
                                  "/all.json\nexport csv --all " + workDirectory() + "/all.csv\nexport json - --all\n");
    const auto result = documentsOf(imported.documents(), "import");
    ASSERT_EQ(result.size(), 1u) << imported.out << imported.err;
    EXPECT_EQ(result[0]["callCount"], 3);
    EXPECT_EQ(result[0]["chatCount"], 1);
    const json original = eventsWithoutIds(imported);
    ASSERT_EQ(original.size(), 4u);
    // The export lists newest first, so the source's order is reversed: index 3 is Dana's call at
    // 1714640100, the oldest, and index 2 is the deleted call at 1714640400.
    EXPECT_EQ(original[3]["parties"][0]["name"], "Dana \"D\" O'Neil, Jr.");
    EXPECT_EQ(original[2]["deleted"], true);

    for (const std::string format : {"csv", "json"}) {
        SCOPED_TRACE(format);
        // A data directory of its own per format keeps the events of the other import out of the
        // comparison. The fixture's runJson always uses the shared directory, so runConsole is
        // called with the arguments spelled out.
        const std::string data = workDirectory() + "/into-" + format;
        std::filesystem::create_directory(data);
        const auto again = runConsole(workDirectory(),
                                      {"--profile", profilePath(), "--data-dir", data, "--json"},
                                      "import " + format + " " + workDirectory() + "/all." + format +
                                          "\nexport json - --all\n");
        EXPECT_EQ(eventsWithoutIds(again), original) << again.out;
    }
    // The equality above would also hold if the first import had already split the name at its
    // separator, so the reference itself is checked: three parties, the third with both semicolons
    // kept.
    EXPECT_EQ(original[2]["parties"].size(), 3u);
    EXPECT_EQ(original[2]["parties"][2]["name"], "Smith; Jones;");

    // A file written before a ';' of a name was doubled reads as it did: "; " parts parties.
    const std::string older = workDirectory() + "/older.csv";
    writeFile(older,
              "id,when,kind,media,read,deleted,duration,parties,number,line\r\n"
              "1,2024-05-02T08:55:00Z,missed,audio,false,false,0,Ann; Bob;x,,\r\n");
    const std::string data = workDirectory() + "/into-older";
    std::filesystem::create_directory(data);
    const auto read = runConsole(workDirectory(), {"--profile", profilePath(), "--data-dir", data, "--json"},
                                 "import csv " + older + "\nexport json - --all\n");
    const json events = eventsWithoutIds(read);
    ASSERT_EQ(events.size(), 1u) << read.out;
    ASSERT_EQ(events[0]["parties"].size(), 2u) << events;
    EXPECT_EQ(events[0]["parties"][0]["name"], "Ann");
    // The text "Ann; Bob;x" is cut at the semicolon followed by a space; the one directly before x
    // stays in the name.
    EXPECT_EQ(events[0]["parties"][1]["name"], "Bob;x");
}

// The cases share the fixture's data directory, so an event stored by one of them would show in
// its own listing and in those of the later cases.
TEST_F(ConsoleTest, AFileWithAWrongRowImportsNothingAndNamesTheLine) {
    struct Case {
        const char* name;
        const char* content;
        // Part of the expected error: the file's name, then the line or, for a row of well-formed
        // JSON, the event's number counted from 1.
        const char* where;
    };
    // In bad.csv, short.csv and bad.json a good row comes before the wrong one, so an import that
    // stored rows while reading would leave the first behind and fail the empty listing below.
    const Case cases[] = {
        // The quoted line break in the first row puts the wrong second row on line 4.
        {"bad.csv",
         "id,when,kind,media,read,deleted,duration,parties,number,line\r\n"
         "1,2024-05-02T08:55:00Z,missed,audio,false,false,0,\"Dana\r\nO'Neil\",,\r\n"
         "2,2024-05-02T09:00:00Z,missed,audio,maybe,false,0,dana@example.com,,\r\n",
         "bad.csv:4: read is \"maybe\""},
        {"short.csv",
         "id,when,kind,media,read,deleted,duration,parties,number,line\r\n"
         "1,2024-05-02T08:55:00Z,missed,audio,false,false,0,dana@example.com,,\r\n"
         "2,2024-05-02T09:00:00Z,missed\r\n",
         "short.csv:3: 3 fields"},
        {"header.csv", "id,when\r\n", "header.csv:1:"},
        {"broken.json", "{\"version\":1,\n\"events\":[{]}", "broken.json:2: not JSON"},
        {"version.json", "{\"events\":[],\n\"version\":2}", "version.json:2: not an export of version 1"},
        {"bad.json",
         R"({"version":1,"events":[{"time":1714640100,"kind":"missed","media":"audio","read":false,"deleted":false,
             "duration":0,"parties":[],"number":"555-0100","huntGroup":"","line":0},
            {"time":1714640100,"kind":"missed","media":"fax","read":false,"deleted":false,
             "duration":0,"parties":[],"number":"555-0100","huntGroup":"","line":0}]})",
         "bad.json: event 2: \"fax\" is not a media"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        const std::string file = workDirectory() + "/" + test.name;
        writeFile(file, test.content);
        const std::string format = std::string(test.name).ends_with(".csv") ? "csv" : "json";
        const auto run = runJson("import " + format + " " + file + "\n");
        EXPECT_EQ(run.status, 1);
        const auto result = documentsOf(run.documents(), "import");
        ASSERT_EQ(result.size(), 1u) << run.out;
        EXPECT_EQ(result[0]["ok"], false);
        // The message is searched, not compared whole, because the import was given the full path
        // in a temporary directory whose name changes from run to run.
        EXPECT_NE(result[0]["error"].get<std::string>().find(test.where), std::string::npos) << result[0];
        EXPECT_NE(result[0]["error"].get<std::string>().find("nothing was imported"), std::string::npos);
        // A second run on the same data directory shows what was really stored; --all would reveal
        // events marked deleted as well.
        const auto listed = runJson("calls --all\n");
        EXPECT_EQ(documentsOf(listed.documents(), "calls").at(0)["calls"].size(), 0u) << listed.out;
    }
}

TEST_F(ConsoleTest, ImportRecordsOldestFirstInBatchesWhateverTheOrderOfTheFile) {
    // Seven calls and a chat a minute apart, with every state; written newest first (as export
    // writes), oldest first and in no order, and imported two calls at a time.
    std::vector<std::string> rows;
    // Row i is i minutes after the first and its fields follow from i. For i = 1 it is
    // "2,1714640160,placed,video,false,true,1,Caller 1,+12025550101," and for i = 5 it is the
    // chat, also deleted. The time is given in seconds here, where the other tests' CSV files use
    // a written date.
    for (int i = 0; i < 8; ++i) {
        const bool chat = i == 5;
        rows.push_back(std::to_string(i + 1) + "," + std::to_string(1714640100 + 60 * i) + "," +
                       (chat ? "chat,chat," : i % 2 == 0 ? "missed,audio," : "placed,video,") +
                       (i % 3 == 0 ? "true," : "false,") + (i % 4 == 1 ? "true," : "false,") + std::to_string(i) +
                       "," + (chat ? "carol@example.com" : "Caller " + std::to_string(i)) + ",+1202555010" +
                       std::to_string(i) + ",\r\n");
    }
    const std::string header = "id,when,kind,media,read,deleted,duration,parties,number,line\r\n";
    const auto fileOf = [&](const std::vector<int>& order) {
        std::string content = header;
        for (const int i : order) {
            content += rows[static_cast<std::size_t>(i)];
        }
        return content;
    };
    const struct {
        const char* name;
        std::vector<int> order;
    } cases[] = {{"newest-first", {7, 6, 5, 4, 3, 2, 1, 0}},
                 {"oldest-first", {0, 1, 2, 3, 4, 5, 6, 7}},
                 {"no-order", {3, 0, 7, 5, 1, 6, 2, 4}}};
    // Stays null until the first case fills it; the later cases are held against that result.
    json expected;
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        const std::string file = workDirectory() + "/" + test.name + ".csv";
        writeFile(file, fileOf(test.order));
        // A fresh store per case, so that its listing holds these eight events alone.
        const std::string data = workDirectory() + "/data-" + test.name;
        std::filesystem::create_directory(data);
        const auto run = runConsole(workDirectory(), {"--profile", profilePath(), "--data-dir", data, "--json"},
                                    "import csv --batch 2 " + file + "\nexport json - --all\n");
        const auto exports = documentsOf(run.documents(), "export");
        ASSERT_EQ(exports.size(), 1u) << run.out << run.err;
        // This copy keeps the ids, which the order check below needs and eventsWithoutIds removes.
        const json events = exports[0]["events"];
        ASSERT_EQ(events.size(), 8u);
        // Recorded oldest first: the store's ids grow with the time in each list.
        std::vector<std::int64_t> callIds;
        for (const auto& event : events) {
            if (event["kind"] != "chat") {
                callIds.push_back(event["id"].get<std::int64_t>());
            }
        }
        // The export runs from newest to oldest, so the ids must rise when read backwards. Had the
        // newest-first file been recorded in file order, the newest call would have the lowest id
        // and this would fail.
        EXPECT_TRUE(std::is_sorted(callIds.rbegin(), callIds.rend())) << events;
        json withoutIds = eventsWithoutIds(run);
        if (expected.is_null()) {
            expected = withoutIds;
            // Newest first puts row i at index 7 - i: row 7 at 0, row 1 at 6 and the chat, row 5,
            // at 2.
            EXPECT_EQ(expected[0]["time"], 1714640100 + 60 * 7);
            EXPECT_EQ(expected[6]["deleted"], true);  // call 1, a minute after the first
            EXPECT_EQ(expected[2]["kind"], "chat");
        }
        // In the first case this compares the result with itself, so there the three checks above
        // do the work.
        EXPECT_EQ(withoutIds, expected);
    }
}

} // namespace
} // namespace consoletest
