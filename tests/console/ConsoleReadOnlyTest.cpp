// history-console's inspection mode: a history read through the store read-only, unchanged by
// looking, with changing commands refused, and the users of a data directory.
#include "ConsoleFixture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>

namespace consoletest {
namespace {

/// Every file of the directory tree with its bytes, to compare a tree before and after.
std::map<std::string, std::string> treeContents(const std::string& root) {
    // Keyed by path, so comparing two maps finds files that were added or removed as well as
    // changed bytes.
    std::map<std::string, std::string> contents;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file()) {
            // Directories get an entry too; otherwise a newly made empty directory would go
            // unnoticed.
            contents[entry.path().string()] = "(not a file)";
            continue;
        }
        std::ifstream file(entry.path(), std::ios::binary);
        std::ostringstream bytes;
        // An empty file puts no characters into the stream, which marks the stream as failed, but
        // its text is still the empty string, the right content to record.
        bytes << file.rdbuf();
        contents[entry.path().string()] = bytes.str();
    }
    return contents;
}

/// A script recording `count` calls with the cap lifted, so the file holds more than a start keeps.
std::string manyCalls(int count) {
    // Comes first, so that no cap is in force while the calls are being recorded.
    std::string script = "max 0\n";
    for (int i = 0; i < count; ++i) {
        // The calls are a minute apart, so no two share a time and their order is definite.
        script += "call placed bob@example.com --at " + std::to_string(1714644000 + i * 60) + "\n";
    }
    return script;
}

TEST_F(ConsoleTest, InspectingA300EventHistoryLeavesItByteIdentical) {
    ASSERT_EQ(run(manyCalls(300)).status, 0);
    const auto before = treeContents(dataDirectory());
    // The tree map counts the directory as well as the file, hence 2. A journal or other side file
    // still present would raise the number and make the later comparisons depend on it.
    ASSERT_EQ(before.size(), 2u) << "the closed store left its directory and its file alone";

    // The README's inspection command.
    const auto result = runConsole(workDirectory(),
                                   {"--read-only", "--data-dir", dataDirectory(), "--user", "alice@example.com",
                                    "--json", EXAMPLES_DIRECTORY "/show-history.script"},
                                   "");
    ASSERT_EQ(result.status, 0) << result.err;
    const auto documents = result.documents();
    EXPECT_EQ(documentsOf(documents, "calls").at(0)["calls"].size(), 300u) << "nothing capped the history";
    EXPECT_EQ(documentsOf(documents, "status").at(0)["mode"], "read-only");
    EXPECT_EQ(treeContents(dataDirectory()), before);

    // The plug-in would cap it at once: a plain start is refused, says why and what to use, and
    // changes nothing; only --trim starts it, and the cap applies.
    const auto refused = runJson("calls\n");
    // Status 2 means that the console did not start its work; a script in which single commands
    // fail ends with 1, as in the test of refused changes below.
    EXPECT_EQ(refused.status, 2);
    // 300 events are stored and 250 are kept at a start, so 50 would go.
    EXPECT_NE(refused.err.find("would remove 50 events"), std::string::npos) << refused.err;
    EXPECT_NE(refused.err.find("--trim"), std::string::npos);
    EXPECT_NE(refused.err.find("--read-only"), std::string::npos);
    const auto documentsRefused = refused.documents();
    // The refusal is the only document, so the `calls` command of the script was not answered.
    ASSERT_EQ(documentsRefused.size(), 1u);
    EXPECT_EQ(documentsRefused.at(0)["event"], "refused");
    EXPECT_EQ(documentsRefused.at(0)["wouldRemove"], 50);
    EXPECT_EQ(treeContents(dataDirectory()), before);
    const auto trimmed = run("calls\n", {"--json", "--trim"});
    EXPECT_EQ(trimmed.status, 0) << trimmed.err;
    EXPECT_EQ(documentsOf(trimmed.documents(), "calls").at(0)["calls"].size(), 250u);
}

TEST_F(ConsoleTest, AnInspectionOpenedBeforeAWriterShowsWhatItWroteAtRefreshAndNeverCallsTheFileDamaged) {
    ASSERT_EQ(run("call missed 555-0100 --at 100\n").status, 0);
    // This console stays open while each later run writes to the same file and closes it, so what
    // it shows after a refresh cannot come from having just opened the file.
    RunningConsole inspector(workDirectory(),
                             {"--profile", profilePath(), "--data-dir", dataDirectory(), "--read-only", "--json"});
    inspector.send("refresh\n");
    // Waiting for the first answer makes sure that the inspector has the history open before a
    // writer begins; without it the two could start in either order.
    ASSERT_TRUE(inspector.readUntil("\"command\":\"refresh\"")) << inspector.out();
    // Each round adds one call to the one recorded at the start, so the count is 1 + round, from 2
    // up to 4. The `read 1` changes a stored event as well but adds none.
    for (int round = 1; round <= 3; ++round) {
        const auto writer =
            run("call placed bob@example.com --at " + std::to_string(1000 + round) + "\nread 1\n", {"--json"});
        ASSERT_EQ(writer.status, 0) << writer.err;
        inspector.send("refresh\n");
        ASSERT_TRUE(inspector.readUntil("\"callCount\":" + std::to_string(1 + round))) << inspector.out();
    }
    inspector.send("quit\n");
    // Reads the output to its end before it is searched below, so a complaint printed while
    // closing is found too.
    inspector.readToEnd();
    EXPECT_EQ(inspector.wait(), 0) << inspector.out();
    // SQLite's message for a damaged database contains this word.
    EXPECT_EQ(inspector.out().find("malformed"), std::string::npos) << inspector.out();
}

TEST_F(ConsoleTest, InspectionRefusesEveryChangeAndChangesNothing) {
    ASSERT_EQ(run("call missed 555-0100 --at 100\nchat carol@example.com --at 200\n").status, 0);
    const auto before = treeContents(dataDirectory());
    // Besides the commands that change events or settings, the list has those that control the
    // running service, such as start, stop and watch. A new command of either sort belongs here,
    // and the count below follows the array's size.
    const char* refused[] = {"call placed bob@example.com", "chat carol@example.com", "read 1", "unread 1",
                             "delete 1", "undelete 1", "purge 1", "purge-deleted", "max 1", "line 1", "reset",
                             "start", "stop", "power resume", "watch on"};
    std::string script;
    for (const char* line : refused) {
        script += std::string(line) + "\n";
    }
    // Reading commands placed after the refused ones show that a refusal does not end the script.
    script += "calls\nchats\nrefresh\n";
    const auto result = run(script, {"--read-only", "--json"});
    EXPECT_EQ(result.status, 1);
    const auto documents = result.documents();
    std::size_t failures = 0;
    for (const auto& document : documents) {
        // A document without an `ok` field counts as a success, so only answers that say they
        // failed are examined.
        if (document.value("ok", true)) {
            continue;
        }
        ++failures;
        EXPECT_NE(document["error"].get<std::string>().find("open read-only for inspection"), std::string::npos)
            << document;
    }
    // Exactly as many failures as refused commands, which also means that none of the three
    // reading commands failed.
    EXPECT_EQ(failures, std::size(refused));
    EXPECT_EQ(documentsOf(documents, "calls").at(0)["calls"].size(), 1u);
    EXPECT_EQ(documentsOf(documents, "chats").at(0)["chats"].size(), 1u);
    EXPECT_EQ(documentsOf(documents, "refresh").at(0)["ok"], true);
    EXPECT_EQ(treeContents(dataDirectory()), before);
    // The file named directly reads the same.
    const auto named = runConsole(workDirectory(), {"--file", historyFile(), "--json"}, "calls\n");
    ASSERT_EQ(named.status, 0) << named.err;
    EXPECT_EQ(documentsOf(named.documents(), "calls").at(0)["calls"].size(), 1u);
    // Neither a user nor a profile was given with the file, and still the first document names the
    // user whose history it is.
    EXPECT_EQ(named.documents().at(0)["user"], "alice@example.com");
}

TEST_F(ConsoleTest, AMistypedUserOrDataDirectoryMakesNoEmptyHistory) {
    ASSERT_EQ(run("call missed 555-0100 --at 100\n").status, 0);
    const auto before = treeContents(dataDirectory());
    // Each case pairs the arguments with a part of the message that tells the user what is wrong,
    // for instance the mistyped name together with the histories that do exist.
    const struct {
        std::vector<std::string> arguments;
        const char* error;
    } cases[] = {
        {{"--read-only", "--data-dir", dataDirectory(), "--user", "alcie@example.com"},
         "of alcie@example.com (histories there: alice@example.com)"},
        // The history directory given as the data directory.
        {{"--read-only", "--data-dir", dataDirectory() + "/history"},
         "holds history files itself: it is a history directory; its data directory is " },
        {{"--read-only", "--data-dir", workDirectory() + "/no-such-place"}, "it holds no histories"},
        {{"--file", dataDirectory() + "/history/nobody.sqlite"}, "there is no history"},
    };
    for (const auto& entry : cases) {
        auto arguments = entry.arguments;
        // Works on a copy, as the case is const, and puts the profile before the arguments under
        // test.
        arguments.insert(arguments.begin(), {"--profile", profilePath()});
        const auto result = runConsole(workDirectory(), arguments, "calls\n");
        EXPECT_EQ(result.status, 2) << entry.error;
        EXPECT_NE(result.err.find(entry.error), std::string::npos) << result.err;
        // The complaint goes to the error stream alone, so a program reading the output receives
        // nothing it could take for an empty history.
        EXPECT_TRUE(result.out.empty()) << result.out;
    }
    EXPECT_EQ(treeContents(dataDirectory()), before);
    // Looking at a directory that does not exist must not create it.
    EXPECT_FALSE(std::filesystem::exists(workDirectory() + "/no-such-place"));

    // Without inspection a new history is made, and the console says so once.
    const std::string other = workDirectory() + "/other";
    // Both rounds use the same directory. The first makes the history and reports it; the second
    // finds it there, so the notice has to be absent.
    for (const bool first : {true, false}) {
        const auto result = runConsole(workDirectory(), {"--profile", profilePath(), "--data-dir", other}, "calls\n");
        ASSERT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.err.find("there was no history of alice@example.com") != std::string::npos, first)
            << result.err;
    }
}

TEST_F(ConsoleTest, UsersListsTheHistoriesOfTheDataDirectory) {
    ASSERT_EQ(run("call missed 555-0100 --at 100\nchat carol@example.com --at 200\n").status, 0);
    // A second user in the same data directory, named in mixed case to show what becomes of it in
    // the listing.
    ASSERT_EQ(run("call placed bob@example.com --at 300\n", {"--user", "Bob@Example.com"}).status, 0);
    // The listing has to be the same whether or not the console inspects, so one set of checks
    // serves both.
    for (const bool inspecting : {false, true}) {
        std::vector<std::string> options{"--json"};
        if (inspecting) {
            options.push_back("--read-only");
        }
        const auto users = documentsOf(run("users\n", options).documents(), "users").at(0)["users"];
        ASSERT_EQ(users.size(), 2u) << users;
        // File names keep users in lower case.
        EXPECT_EQ(users[0]["user"], "alice@example.com");
        EXPECT_EQ(users[0]["callCount"], 1);
        EXPECT_EQ(users[0]["chatCount"], 1);
        EXPECT_EQ(users[1]["user"], "bob@example.com");
        EXPECT_EQ(users[1]["callCount"], 1);
        EXPECT_GT(users[1]["bytes"].get<long long>(), 0);
        // The time of change depends on when the test runs, so only the types are checked: a text
        // and a number.
        EXPECT_TRUE(users[1]["changed"].is_string());
        EXPECT_TRUE(users[1]["changeTime"].is_number());
    }
}

TEST_F(ConsoleTest, APartyNoContactMatchesShowsWhatIsStoredAndOnePartyShowsOnce) {
    const auto result = run(R"(chat dave@elsewhere.example --at 100
call placed bob@example.com 555-0100 --at 200
chats
calls
)",
                            {"--echo"});
    ASSERT_EQ(result.status, 0) << result.err;
    // The parties are at index 3 in the table of chats and at index 4 in that of calls.
    EXPECT_EQ(tableAfter(result.lines(), "chats").at(0).at(3), "dave@elsewhere.example");
    // Bob by jid and by his number is one party.
    EXPECT_EQ(tableAfter(result.lines(), "calls").at(0).at(4), "Bob Fischer");
    // Inspection must show the same stored jid as the ordinary start did.
    const auto inspected = run("chats\n", {"--read-only", "--echo"});
    EXPECT_EQ(tableAfter(inspected.lines(), "chats").at(0).at(3), "dave@elsewhere.example");
}

} // namespace
} // namespace consoletest
