// history-console as a user runs it: scripts against a temporary data directory, checked through
// the tables, the watch lines, the JSON documents and the exit status.
#include "ConsoleFixture.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <map>

namespace consoletest {
namespace {

// Most tests here hand a script to a console process that runs to its end, then compare its exit
// status, text and parsed JSON with expected values. The interrupt tests instead keep a process
// open, wait for a reply in its output and only then send a signal. Runs inside one test share a
// data directory unless the test names another, so ids and stored events carry over from run to
// run and the order of runs matters. Expected ids follow from the order of the commands in the
// script. An exit status of 1 stands for a failed command, 2 for a console that could not start
// its work.
TEST_F(ConsoleTest, RecordedCallsAndChatsShowInAlignedTablesNewestFirst) {
    const auto result = run(R"(call missed 555-0100 --at "2024-05-02 08:55"
call received zoe@example.com --video --duration 12:34 --at "2024-05-02 09:30"
call placed sip:carol@pbx.example.com --duration 95 --at "2024-05-02 10:05"
call received "+1 415 555 0199" --at "2024-05-02 11:20"
chat carol@example.com --at "2024-05-02 10:10"
chat zoe@example.com bob@example.com --at "2024-05-02 11:45"
chat carol@example.com --at "2024-05-02 12:00"
calls
chats
)",
                            {"--echo"});
    // A failed command would leave the ids and rows below shifted, so the test stops here with the
    // error output.
    ASSERT_EQ(result.status, 0) << result.err;
    // Calls take ids 1 to 4 in script order, and the rows run from the latest time down. The
    // duration of 95 seconds is shown as 1:35, while 12:34 comes back as it was typed.
    const std::vector<std::vector<std::string>> calls = {
        // An unknown number becomes a contact of its own, known by the number in E.164 form.
        {"4", "2024-05-02 11:20 +00:00", "received audio", "read", "+14155550199", "+1 415 555 0199", "-", "-"},
        {"3", "2024-05-02 10:05 +00:00", "placed audio", "read", "Carol Nguyen", "sip:carol@pbx.example.com", "-", "1:35"},
        // A name with a letter of two bytes keeps the columns after it in place.
        {"2", "2024-05-02 09:30 +00:00", "received video", "read", "Zoë Brandt", "-", "-", "12:34"},
        // A missed call is the one kind stored unread.
        {"1", "2024-05-02 08:55 +00:00", "missed audio", "unread", "Bob Fischer", "555-0100", "-", "-"},
    };
    EXPECT_EQ(tableAfter(result.lines(), "calls"), calls);
    // Carol's second chat moved her conversation instead of adding one.
    const std::vector<std::vector<std::string>> chats = {
        {"5", "2024-05-02 12:00 +00:00", "unread", "Carol Nguyen"},
        {"6", "2024-05-02 11:45 +00:00", "unread", "Zoë Brandt, Bob Fischer"},
    };
    // The three chat commands follow four calls, so they start at id 5. Carol's chat at 12:00
    // reuses id 5 and still sorts above id 6, whose time is 11:45: order follows the time, not the
    // id.
    EXPECT_EQ(tableAfter(result.lines(), "chats"), chats);
}

TEST_F(ConsoleTest, WatchPrintsEachDeltaBeforeTheResultOfItsCommand) {
    // Reading a call changes a shown field, so the watch reports it as the old row removed and the
    // new row added under the same id. The last call comes after "watch off" and must print no
    // delta. It gets id 2 although #1 was purged, so the id is not handed out again.
    const auto result = run(R"(watch on
call missed 555-0100 --at "2024-05-02 08:55"
read 1
purge 1
watch off
call placed bob@example.com --at "2024-05-02 09:00"
)");
    ASSERT_EQ(result.status, 0) << result.err;
    // The whole output is compared, so an extra, missing or reordered line fails as well as a
    // wrong one.
    EXPECT_EQ(result.out, "watch is on\n"
                          "watch: calls: 1 added, 0 removed\n"
                          "  + #1  2024-05-02 08:55 +00:00  missed audio  unread  Bob Fischer  555-0100\n"
                          "recorded call #1: missed audio with Bob Fischer\n"
                          "watch: calls: 1 added, 1 removed\n"
                          "  - #1  2024-05-02 08:55 +00:00  missed audio  unread  Bob Fischer  555-0100\n"
                          "  + #1  2024-05-02 08:55 +00:00  missed audio  read  Bob Fischer  555-0100\n"
                          "marked read #1\n"
                          "watch: calls: 0 added, 1 removed\n"
                          "  - #1  2024-05-02 08:55 +00:00  missed audio  read  Bob Fischer  555-0100\n"
                          "purged #1\n"
                          "watch is off\n"
                          "recorded call #2: placed audio with Bob Fischer\n");
}

TEST_F(ConsoleTest, ASecondRunOnTheSameDataDirectoryShowsTheSameHistory) {
    const auto first = runJson(R"(call missed 555-0100 --at "2024-05-02 08:55"
call placed bob@example.com --duration 60 --at "2024-05-02 09:00" --line 2
chat carol@example.com --at "2024-05-02 10:00"
read 1
delete 2
calls --all
chats
)");
    ASSERT_EQ(first.status, 0) << first.err;
    const auto second = runJson("calls --all\nchats\n");
    ASSERT_EQ(second.status, 0) << second.err;

    const auto firstDocuments = first.documents();
    const auto secondDocuments = second.documents();
    const auto calls = documentsOf(firstDocuments, "calls").at(0)["calls"];
    // The indexing below needs both entries, so a wrong count ends the test here.
    ASSERT_EQ(calls.size(), 2u);
    // The call of 09:00 comes before the one of 08:55, which puts id 2 at index 0.
    EXPECT_EQ(calls[0]["id"], 2);
    EXPECT_TRUE(calls[0]["deleted"]);
    EXPECT_EQ(calls[0]["line"], 2);
    EXPECT_EQ(calls[1]["id"], 1);
    EXPECT_TRUE(calls[1]["read"]);
    // Comparing the whole array checks every field of every call, not just those picked out above.
    EXPECT_EQ(documentsOf(secondDocuments, "calls").at(0)["calls"], calls);
    const auto chats = documentsOf(firstDocuments, "chats").at(0)["chats"];
    ASSERT_EQ(chats.size(), 1u);
    EXPECT_EQ(documentsOf(secondDocuments, "chats").at(0)["chats"], chats);
}

TEST_F(ConsoleTest, ABadCommandOrArgumentIsOneErrorNamingTheScriptLineAndTheSessionGoesOn) {
    // The error text is looked for anywhere in the reported line, while the usage text has to
    // match from the start of the next line. Both may therefore be shortened in the table.
    struct Case {
        const char* line;
        const char* error;
        const char* usage;  ///< empty when no usage is printed
    };
    const Case cases[] = {
        {"frobnicate", "unknown command \"frobnicate\" (help lists the commands)", ""},  // nothing near
        {"cals", "unknown command \"cals\" (did you mean \"calls\"? help", ""},
        {"stauts", "unknown command \"stauts\" (did you mean \"status\"? help", ""},
        {"call", "KIND is required", "call [OPTIONS] KIND PARTY..."},
        {"call dropped bob@example.com", "\"dropped\" is not a kind of call", "call [OPTIONS]"},
        {"call placed bob", "\"bob\" is not a jid, a SIP URI or a phone number", "call [OPTIONS]"},
        {"call placed 555-0100 sip:carol@pbx.example.com", "a call has one number or SIP URI", "call [OPTIONS]"},
        {"call placed sip:", "\"sip:\" is not a valid SIP URI", "call [OPTIONS]"},
        {"call placed bob@example.com --at yesterday", "\"yesterday\" is not a time", "call [OPTIONS]"},
        {"call placed bob@example.com --at \"2024-02-30 10:00\"", "is not a day of the calendar", "call [OPTIONS]"},
        {"call placed bob@example.com --colour red", "not expected: --colour", "call [OPTIONS]"},
        {"call placed bob@example.com --duration", "--duration: 1 required D missing", "call [OPTIONS]"},
        // Times and durations that would overflow are refused before anything is recorded.
        {"call placed bob@example.com --at 9223372036854775807 --duration 1", "is past the year 9999", "call [OPTIONS]"},
        {"call placed bob@example.com --at 253402300799 --duration 1", "would end after the year 9999",
         "call [OPTIONS]"},
        {"call placed bob@example.com --duration 9999999999", "is not a duration", "call [OPTIONS]"},
        {"chat 555-0100", "\"555-0100\" is not a jid", "chat [OPTIONS] JID..."},
        {"read", "give event ids, or filters that choose the events", "read [OPTIONS] [ID...]"},
        {"read 4294967296", "\"4294967296\" is not an event id", "read [OPTIONS] [ID...]"},
        // Ids that no list shows: nothing is passed on, and the command fails.
        {"read 999", "no event #999", ""},
        {"delete -5", "no event #-5", ""},
        {"purge #1 #2", "no events #1, #2", ""},
        {"max -3", "\"-3\" is not a number of events", "max N"},
        {"line two", "\"two\" is not a line id", "line N"},
        {"power flicker", "\"flicker\" is not a power event", "power EVENT"},
        {"watch sideways", "STATE: sideways not in {on,off}", "watch STATE"},
        {"status now", "not expected: now", "status"},
        {"chat \"bob@example.com", "a quote (\") is not closed", ""},
    };
    std::string script;
    for (const auto& entry : cases) {
        script += std::string(entry.line) + "\nwatch off\n";
    }
    const std::string path = workDirectory() + "/bad.script";
    writeFile(path, script);
    // The script is given as a file, not as input, so that the errors name its path.
    const auto result = run("", {path});

    EXPECT_EQ(result.status, 1);
    std::size_t shown = 0;
    for (const auto& line : result.lines()) {
        // One "watch is off" is due per case. A bad line that ended the session would leave the
        // count short.
        shown += line == "watch is off" ? 1 : 0;
    }
    EXPECT_EQ(shown, std::size(cases)) << "every command after a bad one ran";
    // The errors come in the order of the lines, each naming its line, with the usage where the
    // words were wrong.
    std::size_t at = 0;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& entry = cases[i];
        const std::string where = path + ":" + std::to_string(2 * i + 1) + ": ";
        // The search starts where the previous error ended, which is what enforces the order. An
        // error printed too early is not found and stops the test.
        const auto error = result.err.find(where, at);
        ASSERT_NE(error, std::string::npos) << entry.line << "\n" << result.err;
        // Points at the first character after the error's line, where a usage line would begin.
        const auto next = result.err.find('\n', error) + 1;
        EXPECT_NE(result.err.substr(error, next - error).find(entry.error), std::string::npos)
            << entry.line << "\n" << result.err.substr(error, next - error);
        if (*entry.usage != '\0') {
            // The 7 is the length of "usage: ". For "max N" the comparison covers 12 characters,
            // and what follows them is not looked at.
            EXPECT_EQ(result.err.compare(next, 7 + std::strlen(entry.usage), std::string("usage: ") + entry.usage), 0)
                << entry.line;
        } else {
            // In the last case the error may end the output, so that next equals its size.
            // Comparing from there is still valid and sees an empty string, which differs from
            // "usage: ".
            EXPECT_NE(result.err.compare(next, 7, "usage: "), 0) << entry.line;
        }
        at = next;
    }
    // Nothing reached the store.
    const auto after = runJson("calls\n");
    EXPECT_TRUE(documentsOf(after.documents(), "calls").at(0)["calls"].empty());
}

TEST_F(ConsoleTest, BailStopsAtTheFirstFailingLineAndTheExitStatusSaysSo) {
    const std::string path = workDirectory() + "/show.script";
    writeFile(path, "status\n# a comment counts as a line\ncalls\ncals\nchats\n");
    // The exit status is 1 in both cases. What --bail changes is whether the line after the
    // failure runs.
    const struct {
        std::vector<std::string> options;
        bool chatsRan;
    } cases[] = {{{"--bail"}, false}, {{}, true}};
    for (const auto& entry : cases) {
        // A copy is taken because the table is const and the script path has to follow the
        // options.
        auto options = entry.options;
        options.push_back(path);
        const auto result = run("", options);
        EXPECT_EQ(result.status, 1);
        EXPECT_NE(result.err.find(path + ":4: unknown command \"cals\""), std::string::npos) << result.err;
        // The history is empty, so a chats command that ran prints "no chats". Its presence must
        // agree with the expected flag.
        EXPECT_EQ(result.out.find("no chats") != std::string::npos, entry.chatsRan) << result.out;
    }
    // Without a failing line, --bail must leave the exit status at 0.
    const auto clean = run("status\ncalls\n", {"--bail"});
    EXPECT_EQ(clean.status, 0) << clean.err;
}

TEST_F(ConsoleTest, JsonOutputIsOneDocumentPerResultAndEvent) {
    // The bogus line in the middle must not end the session, whereas quit must: the calls command
    // after it may leave no document.
    const auto result = runJson(R"(status
watch on
call missed 555-0100 --at "2024-05-02 08:55"
calls
bogus
read 1
power resume
help call
quit
calls
)");
    // One failed command is enough for status 1, even though later commands succeeded and the
    // session ended by quit.
    EXPECT_EQ(result.status, 1);
    const auto documents = result.documents();
    std::vector<std::string> kinds;
    for (const auto& document : documents) {
        // Reduces each document to a label, "event " with the event's name or else the command's
        // name. A document with neither becomes "?", which matches nothing in the expected list.
        kinds.push_back(document.contains("event") ? "event " + document["event"].get<std::string>()
                                                   : document.value("command", "?"));
    }
    // The "event calls" entries stand before "call" and "read" because a change is announced
    // before the reply to the command that caused it. The quit command adds no document of its
    // own.
    const std::vector<std::string> expected = {"event opened", "event note", "status", "watch", "event calls", "call", "calls",
                                               "bogus", "event calls", "read", "event power", "power", "help"};
    EXPECT_EQ(kinds, expected);
    // A failed comparison above does not stop the test, so this check guards the fixed indexes
    // below, which go up to 12.
    ASSERT_EQ(documents.size(), expected.size());
    for (const auto& document : documents) {
        EXPECT_EQ(document["version"], 1) << document;
    }
    EXPECT_EQ(documents[5]["id"], 1);
    EXPECT_EQ(documents[6]["calls"][0]["parties"][0]["jid"], "bob@example.com");
    // Index 7 is the reply to the bogus command, the fifth line of a script read from standard
    // input.
    EXPECT_EQ(documents[7]["ok"], false);
    EXPECT_EQ(documents[7]["script"], "<stdin>");
    EXPECT_EQ(documents[7]["line"], 5);
    EXPECT_EQ(documents[11]["observed"], true);
    // Searching backwards from position 0 can match only at the start, so this tests a prefix: the
    // result is 0 if the usage begins with the text.
    EXPECT_EQ(documents[12]["commands"][0]["usage"].get<std::string>().rfind("call [OPTIONS] KIND PARTY", 0), 0u);
}

TEST_F(ConsoleTest, DialledNumbersAndSipUrisMatchTheProfilesContacts) {
    // The jid of the contact the plug-in matched; empty for a number no contact has.
    const std::map<std::string, std::string> matches = {
        {"555-0100", "bob@example.com"},  // the profile's area code completes a local number
        {"(202) 555-0100", "bob@example.com"},
        {"+1 202 555 0100", "bob@example.com"},
        {"2025550100", "bob@example.com"},
        {"+44 20 7946 0958", "zoe@example.com"},  // another region's number in international form
        {"sip:carol@pbx.example.com", "carol@example.com"},
        {"+1 415 555 0199", ""},
    };
    // The map iterates in key order and the calls all share one time, so no position in the list
    // is relied on. Each call is found again by its number.
    std::string script;
    for (const auto& [number, jid] : matches) {
        // The number is quoted because several of them contain spaces, which would otherwise split
        // them into separate arguments.
        script += "call received \"" + number + "\" --at \"2024-05-02 08:00\"\n";
    }
    script += "calls\n";
    const auto result = runJson(script);
    ASSERT_EQ(result.status, 0) << result.err;
    const auto calls = documentsOf(result.documents(), "calls").at(0)["calls"];
    ASSERT_EQ(calls.size(), matches.size());
    for (const auto& call : calls) {
        // The number must come back exactly as typed. A reformatted one would not be a key of the
        // map, and at() would throw and fail the test.
        const auto number = call["number"].get<std::string>();
        // A number that matches no contact still has one party, whose jid is empty.
        ASSERT_EQ(call["parties"].size(), 1u) << number;
        EXPECT_EQ(call["parties"][0]["jid"], matches.at(number)) << number;
    }
}

TEST_F(ConsoleTest, SwitchingLinesGivesStoredCallsTheLineAndRecordsNewCallsOnIt) {
    const auto result = runJson(R"(call placed bob@example.com --at "2024-05-02 08:00"
line 2
call missed 555-0100 --at "2024-05-02 09:00"
call placed bob@example.com --line 1 --at "2024-05-02 10:00"
line none
call received bob@example.com --at "2024-05-02 11:00"
calls
stop
line 1
)");
    const auto documents = result.documents();
    // The first line command finds only call 1 stored, and that call has no line yet, so the count
    // is 1.
    EXPECT_EQ(documentsOf(documents, "line").at(0)["callsGivenLine"], 1);
    std::map<int, unsigned int> lines;
    const auto calls = documentsOf(documents, "calls").at(0)["calls"];
    for (const auto& call : calls) {
        lines[call["id"].get<int>()] = call["line"].get<unsigned int>();
    }
    const std::map<int, unsigned int> expected = {{1, 2}, {2, 2}, {3, 1}, {4, 0}};
    EXPECT_EQ(lines, expected);
    // A stopped history has no store to give line ids in: refused, and the status says so.
    const auto refused = documentsOf(documents, "line").back();
    EXPECT_EQ(refused["ok"], false);
    EXPECT_NE(refused["error"].get<std::string>().find("stopped"), std::string::npos);
    EXPECT_EQ(result.status, 1);
}

TEST_F(ConsoleTest, WhileStoppedAChatIsHeldUntilTheStartAndACallIsNotRecorded) {
    // Both events are sent while the history is stopped, so the two kinds can be compared after
    // one start.
    const auto result = runJson(R"(stop
call missed 555-0100 --at "2024-05-02 08:55"
chat carol@example.com --at "2024-05-02 10:00"
start
calls
)");
    // The call the plug-in could not record fails the script.
    EXPECT_EQ(result.status, 1) << result.err;
    const auto documents = result.documents();
    const auto call = documentsOf(documents, "call").at(0);
    EXPECT_EQ(call["ok"], false);
    EXPECT_NE(call["error"].get<std::string>().find("the history is stopped"), std::string::npos) << call;
    // A refused call must not carry an id, since a reader of the output could take it for a stored
    // event.
    EXPECT_FALSE(call.contains("id"));
    const auto chat = documentsOf(documents, "chat").at(0);
    EXPECT_EQ(chat["ok"], true);
    // The chat counts as a success but is marked as held, which tells it apart from one already
    // stored.
    EXPECT_EQ(chat["held"], true);
    EXPECT_NE(chat["note"].get<std::string>().find("holds the chat"), std::string::npos);
    // The start's own reply already counts the held chat.
    const auto start = documentsOf(documents, "start").at(0);
    EXPECT_EQ(start["chatCount"], 1);
    EXPECT_EQ(start["callCount"], 0);
    // The refused call is dropped for good: the later start does not bring it back.
    EXPECT_TRUE(documentsOf(documents, "calls").at(0)["calls"].empty());
}

TEST_F(ConsoleTest, StartAndRefreshWaitForWhatThePluginPublishesWhateverTheChatListSetting) {
    // Whether a start publishes the chat list is the plug-in's decision from the host's setting;
    // a start that waited for a chat list that never comes would fail after its timeout.
    for (const std::string value : {"on", "OFF"}) {
        // Each value has its own profile and data directory, so the second pass starts without the
        // chats of the first and the count of 2 holds for both.
        const std::string profile = workDirectory() + "/chats-" + value + ".json";
        writeFile(profile, R"({ "user": { "jid": "alice@example.com" },
          "config": { "RememberChatListForDesktop": ")" + value + R"(" } })");
        const auto result = runConsole(
            workDirectory(),
            {"--profile", profile, "--data-dir", workDirectory() + "/data-" + value, "--json"},
            "chat carol@example.com --at 100\nstop\nchat bob@example.com --at 200\nstart\nrefresh\nchats\n");
        // A start or refresh that timed out would fail its command and show up here as a status
        // other than 0.
        ASSERT_EQ(result.status, 0) << value << "\n" << result.out << result.err;
        const auto documents = result.documents();
        // One chat was recorded while running and one while stopped, so 2 means the stored and the
        // held chat are both counted in the reply to the start.
        EXPECT_EQ(documentsOf(documents, "start").at(0)["chatCount"], 2) << value;
        EXPECT_EQ(documentsOf(documents, "refresh").at(0)["chatCount"], 2) << value;
        EXPECT_EQ(documentsOf(documents, "chats").at(0)["chats"].size(), 2u) << value;
    }
}

TEST_F(ConsoleTest, ResetRemovesTheHistoryAndPowerEventsReachTheObserver) {
    // The first list shows that the reset emptied the history, the second that recording works
    // again without a start command in between.
    const auto result = runJson(R"(call missed 555-0100 --at "2024-05-02 08:55"
reset
calls
call placed bob@example.com --at "2024-05-02 09:00"
calls
power resume
power suspend
)");
    ASSERT_EQ(result.status, 0) << result.err;
    const auto documents = result.documents();
    const auto reset = documentsOf(documents, "reset").at(0);
    EXPECT_EQ(reset["directoryRemoved"], true);
    EXPECT_EQ(reset["restarted"], true);
    const auto lists = documentsOf(documents, "calls");
    EXPECT_TRUE(lists.at(0)["calls"].empty());
    // The restarted history records into a fresh file.
    ASSERT_EQ(lists.at(1)["calls"].size(), 1u);
    EXPECT_EQ(lists.at(1)["calls"][0]["kind"], "placed");
    const auto power = documentsOf(documents, "power");
    // Of the two power events only the resume is reported as observed. The suspend command still
    // succeeds, as the exit status of 0 shows.
    EXPECT_EQ(power.at(0)["observed"], true);
    EXPECT_EQ(power.at(1)["observed"], false);
}

TEST_F(ConsoleTest, AnInterruptWhileInputIsOpenEndsTheSessionAndKeepsWhatWasRecorded) {
    for (const int signal : {SIGINT, SIGTERM}) {
        RunningConsole console(workDirectory(),
                               {"--profile", workDirectory() + "/profile.json", "--data-dir", dataDirectory()});
        console.send("call missed 555-0100 --at \"2024-05-02 08:55\"\n");
        // Without this wait the signal could arrive before the call is recorded, and the count at
        // the end would depend on timing.
        ASSERT_TRUE(console.readUntil("recorded call #")) << console.out();
        // Input stays open: only the signal can end the session.
        console.signal(signal);
        // Follows the shell convention of 128 plus the signal number: 130 for SIGINT and 143 for
        // SIGTERM on Linux.
        EXPECT_EQ(console.wait(), 128 + signal) << signal;
    }
    const auto after = runJson("calls\n");
    ASSERT_EQ(after.status, 0) << after.err;
    // Both passes use the same data directory, so one call from each adds up to 2.
    EXPECT_EQ(documentsOf(after.documents(), "calls").at(0)["calls"].size(), 2u);
}

TEST_F(ConsoleTest, AnInterruptStopsAScriptThatNeverWaitsForInputAndKeepsEveryAcknowledgedCall) {
    // A script file is read without waiting: the signal is taken before its next line (or inside a
    // command's wait for the plug-in), and the plug-in is stopped as at quit.
    std::string script = "max 0\n";
    // The script has to be long enough to be still running when the signal arrives after the first
    // reply. The calls lie one second apart, so each has its own time.
    for (int i = 0; i < 5000; ++i) {
        script += "call placed bob@example.com --at " + std::to_string(1714644000 + i) + "\n";
    }
    const std::string scriptFile = workDirectory() + "/long.script";
    writeFile(scriptFile, script);
    for (const int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal);
        RunningConsole console(workDirectory(), {"--profile", profilePath(), "--data-dir", dataDirectory(), "--json",
                                                 scriptFile});
        ASSERT_TRUE(console.readUntil("\"command\":\"call\"")) << console.out();
        console.signal(signal);
        // The count below needs the whole output, including replies written between the signal and
        // the end of the process.
        console.readToEnd();
        EXPECT_EQ(console.wait(), 128 + signal);
        std::size_t acknowledged = 0;
        // Counts successful call replies in the raw output. Each search resumes one character
        // after the last match, so no reply is counted twice.
        for (std::size_t at = 0; (at = console.out().find("\"command\":\"call\",\"ok\":true", at)) != std::string::npos;
             ++at) {
            ++acknowledged;
        }
        EXPECT_LT(acknowledged, 5000u) << "the script ran to its end: the signal did not stop it";
        // Counted without starting the plug-in, whose start would cap the history.
        const auto after = runConsole(workDirectory(), {"--file", historyFile(), "--json"}, "calls\n");
        ASSERT_EQ(after.status, 0) << after.err;
        const auto stored = documentsOf(after.documents(), "calls").at(0)["calls"].size();
        // The call being recorded when the signal came may be stored without its answer.
        EXPECT_GE(stored, acknowledged);
        // With 37 replies the store may hold 37 or 38 calls. Fewer would mean an acknowledged call
        // was lost, more that calls went on being recorded unanswered.
        EXPECT_LE(stored, acknowledged + 1);
        // The next signal must start from an empty history, or the calls of this pass would be
        // added to its stored count.
        std::filesystem::remove_all(dataDirectory() + "/history");
    }
}

TEST_F(ConsoleTest, AMissingPluginOrEntryPointNamesThePathTried) {
    const std::string empty = workDirectory() + "/no-plugin";
    const std::string impostor = workDirectory() + "/impostor";
    std::filesystem::create_directory(empty);
    std::filesystem::create_directory(impostor);
    // A real library without the entry point, under the plug-in's module name.
    std::filesystem::copy_file(NERRA_CORE_UTILS_LIBRARY, impostor + "/libCommunicationHistoryService.so");
    // The first directory has no library at all, the second has one that loads but lacks the entry
    // point, so the two failures need different messages.
    const struct {
        std::string directory;
        std::string error;
    } cases[] = {
        {empty, "cannot load the plug-in " + empty + "/libCommunicationHistoryService.so"},
        {impostor, "the plug-in " + impostor +
                       "/libCommunicationHistoryService.so has no entry point "
                       "InjectCommunicationHistoryService"},
    };
    for (const auto& entry : cases) {
        const auto result = run("calls\n", {"--plugin-dir", entry.directory});
        EXPECT_EQ(result.status, 2) << entry.directory;
        EXPECT_NE(result.err.find(entry.error), std::string::npos) << result.err;
        // The calls command must not run at all, so nothing may appear on standard output.
        EXPECT_TRUE(result.out.empty()) << result.out;
    }
}

TEST_F(ConsoleTest, ABadProfileIsRefusedNamingWhatIsWrong) {
    // The messages name the place by a path with indexes from 0: lines[1].id is the id of the
    // second line, the one that repeats the first.
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"{", "not valid JSON"},
        {R"({"contacts": [{"jid": "bob@example.com", "name": 3}]})", "contacts[0].name must be a string"},
        {R"({"contact": []})", "unknown key \"contact\" in the profile"},
        {R"({"lines": [{"id": 1}, {"id": 1}]})", "lines[1].id 1 is used twice"},
        {R"({"lines": [{"id": -1}]})", "lines[0].id must be a whole number"},
        {R"({"region": "XX"})", "region \"XX\""},
    };
    for (const auto& entry : cases) {
        const std::string profile = workDirectory() + "/bad.json";
        // The same file is overwritten for each case, so nothing of the previous profile remains.
        writeFile(profile, entry.text);
        const auto result =
            runConsole(workDirectory(), {"--profile", profile, "--data-dir", dataDirectory()}, "calls\n");
        EXPECT_EQ(result.status, 2) << entry.text;
        EXPECT_NE(result.err.find(entry.error), std::string::npos) << entry.text << "\n" << result.err;
    }
}

TEST(ConsoleDemoTest, TheDemoTourShowsEveryCapabilityAndCleansUp) {
    testsupport::TempDirectory work;
    const auto result = runConsole(work.path(), {"--demo"}, "");
    ASSERT_EQ(result.status, 0) << result.err;
    // These are samples from different stages of the tour, each looked for anywhere in the output.
    // Their order is not checked.
    for (const char* shown : {"ID  WHEN                     KIND", "recorded call #1: missed audio with Bob Fischer",
                              "moved chat #5 with Carol Nguyen", "watch: calls: 0 added, 1 removed",
                              "recorded call #7: placed audio with Carol Nguyen, line 2",
                              "the store keeps at most 2 calls and 2 chats (2 removed)", "watch: power event",
                              "history started: 2 calls, 1 chats published", "reset user data: removed"}) {
        EXPECT_NE(result.out.find(shown), std::string::npos) << shown;
    }
    // The tour's data directory was its own and is gone.
    const auto status = result.out.find("data directory:");
    ASSERT_NE(status, std::string::npos);
    // The 15 is the length of "data directory:". The spaces that align the value are skipped, and
    // the path runs to the end of the line.
    const auto start = result.out.find_first_not_of(' ', status + 15);
    const std::string directory = result.out.substr(start, result.out.find('\n', start) - start);
    EXPECT_FALSE(std::filesystem::exists(directory)) << directory;
}

/// Records the JSON type of every key of the value's objects, at any depth; a key seen with two
/// types fails the calling test.
void collectKeyTypes(const json& value, std::map<std::string, std::string>& types) {
    // An array's elements have no key of their own, but they share the map, so objects in one list
    // are also checked against each other.
    if (value.is_array()) {
        for (const auto& element : value) {
            collectKeyTypes(element, types);
        }
        return;
    }
    if (!value.is_object()) {
        return;
    }
    for (const auto& [key, field] : value.items()) {
        // A null would give the key a second type next to its usual one, so an absent value must
        // be left out instead.
        EXPECT_FALSE(field.is_null()) << key << " is null";
        const std::string type = field.is_number() ? "number" : field.type_name();
        // An existing entry is left as it is, so the first type seen for a key is the one later
        // uses are compared with. The key's name alone counts, not the object it sits in.
        const auto [known, added] = types.emplace(key, type);
        EXPECT_EQ(known->second, type) << "\"" << key << "\" is a " << known->second << " and a " << type;
        // For a plain value the call returns at once, which ends the recursion.
        collectKeyTypes(field, types);
    }
}

TEST(ConsoleDemoTest, TheDemoInJsonIsVersionedObjectsWithOneTypePerKey) {
    testsupport::TempDirectory work;
    const auto result = runConsole(work.path(), {"--demo", "--json"}, "");
    ASSERT_EQ(result.status, 0) << result.err;
    const auto documents = result.documents();
    // The loops below would pass on empty output, so a minimum number of documents is required
    // first.
    ASSERT_GT(documents.size(), 40u);
    std::map<std::string, std::string> types;
    for (const auto& line : result.lines()) {
        // Checked on the raw line because the position of a key in the text cannot be relied on
        // after parsing. The version must come first.
        EXPECT_EQ(line.rfind("{\"version\":1,", 0), 0u) << line;
    }
    for (const auto& document : documents) {
        // The two flags must differ: a document is either the reply to a command or an event,
        // never both or neither.
        EXPECT_NE(document.contains("command"), document.contains("event")) << document;
        // Events need not carry "ok", so a missing one counts as true.
        EXPECT_TRUE(document.value("ok", true)) << document;
        collectKeyTypes(document, types);
    }
    // Times come as numbers beside their ISO 8601 text with offset.
    const auto calls = documentsOf(documents, "calls").at(0)["calls"];
    // Only the length is compared, 25 characters, because the demo's times need not be those of
    // the sample.
    EXPECT_EQ(calls.at(0)["when"].get<std::string>().size(), std::string("2024-05-02T11:20:00+00:00").size());
    EXPECT_TRUE(calls.at(0)["time"].is_number());
    // A key that never occurred would yield an empty string here and fail the comparison.
    EXPECT_EQ(types["calls"], "array");
    EXPECT_EQ(types["callCount"], "number");
}

} // namespace
} // namespace consoletest
