// history-console reports what really happened: a history that cannot be opened, a damaged file
// moved aside, a change the store refused, another process's writes, and a reset.
#include "ConsoleFixture.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <memory>
#include <vector>

namespace consoletest {
namespace {

// Puts the history into states that a console cannot control, such as a bad path, a damaged or
// read-only file, a locked database or other consoles at work, and checks that replies and exit
// statuses match what is in the store. Tests with one actor run a script to its end. Those with
// several keep consoles open and use a reply in the output as the sign that one side is ready
// before the other acts. These waits carry the tests: without them the outcome would depend on
// timing. What was stored is then read back through a later command or a separate run.
TEST_F(ConsoleTest, AHistoryThatCannotBeOpenedEndsTheHostWithAnError) {
    for (const std::string& directory : {std::string("/proc/nope"), workDirectory() + "/profile.json"}) {
        const auto result = runConsole(workDirectory(), {"--profile", profilePath(), "--data-dir", directory}, "status\n");
        EXPECT_EQ(result.status, 2) << directory;
        EXPECT_NE(result.err.find("history-console: cannot open the history " + directory + "/history/"),
                  std::string::npos)
            << result.err;
        EXPECT_EQ(result.out.find("started"), std::string::npos) << result.out;
    }
}

TEST_F(ConsoleTest, ADamagedFileMovedAsideAtTheStartIsReportedAndShownInStatus) {
    // No console has run yet, so the directory for the planted file has to be made here.
    std::filesystem::create_directories(dataDirectory() + "/history");
    // A run of one letter lacks the header that SQLite expects, so the file cannot be opened as a
    // database.
    writeFile(historyFile(), std::string(4096, 'x'));
    const auto result = runJson("status\ncalls\n");
    ASSERT_EQ(result.status, 0) << result.err;
    const auto documents = result.documents();
    ASSERT_FALSE(documents.empty());
    const auto opened = documents.front();
    EXPECT_EQ(opened["event"], "opened");
    // The default makes a missing key fail the comparison below with a readable message instead of
    // throwing.
    const std::string keptAs = opened.value("keptAs", "");
    EXPECT_EQ(keptAs.rfind(historyFile() + ".corrupt-", 0), 0u) << opened;
    EXPECT_TRUE(std::filesystem::exists(keptAs)) << keptAs;
    bool noted = false;
    for (const auto& document : documents) {
        // The event's name is tested first, so "note" is read only from documents that are notes.
        noted = noted || (document.value("event", "") == "note" &&
                          document["note"].get<std::string>().find("was damaged") != std::string::npos);
    }
    EXPECT_TRUE(noted);
    EXPECT_EQ(documentsOf(documents, "status").at(0)["keptAs"], keptAs);
    // In text the status says so too, and only after the start that recovered.
    writeFile(historyFile(), std::string(4096, 'y'));
    // The first run finds the file of y's and recovers. The second finds the fresh history left by
    // the first, so neither the status line nor the note may appear again.
    for (const bool recovered : {true, false}) {
        const auto text = run("status\n");
        EXPECT_EQ(text.out.find("recovered:") != std::string::npos, recovered) << text.out;
        EXPECT_EQ(text.err.find("note: the history file " + historyFile() + " was damaged") != std::string::npos,
                  recovered)
            << text.err;
    }
}

TEST_F(ConsoleTest, AHistoryThatCannotBeWrittenIsShownAndEachChangeFailsUntilItCanBe) {
    ASSERT_EQ(run("call missed 555-0100 --at 100\n").status, 0);
    // Kept to show later that the refused change left not a single byte different.
    const auto before = readFile(historyFile());
    namespace fs = std::filesystem;
    // Replaces the whole mode, which removes the write permission for the owner too.
    fs::permissions(historyFile(), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);

    // Root may write to a file whatever its mode says, so the console must run without that right
    // for the refusal to happen.
    const auto result = runConsole(workDirectory(), {"--profile", profilePath(), "--data-dir", dataDirectory(), "--json"},
                                   "calls\ncall missed 555-0101 --at 200\nstatus\n", {}, RunAs::Unprivileged);
    if (result.status == kNoUserNamespace) {
        GTEST_SKIP() << "root's rights over files cannot be dropped here (no user namespace)";
    }
    // The status is 1 and not 2: the console started and could list the history, and only the new
    // call failed.
    EXPECT_EQ(result.status, 1) << "the refused call failed the script\n" << result.err;
    const auto documents = result.documents();
    ASSERT_FALSE(documents.empty()) << result.err;
    EXPECT_NE(documents.front().value("unwritable", ""), "") << documents.front();
    EXPECT_EQ(documentsOf(documents, "calls").at(0)["calls"].size(), 1u) << "the stored call is shown";
    const auto call = documentsOf(documents, "call").at(0);
    EXPECT_EQ(call["ok"], false) << call;
    EXPECT_NE(documentsOf(documents, "status").at(0).value("unwritable", ""), "");
    EXPECT_EQ(readFile(historyFile()), before);
    // SQLite keeps its write-ahead log in a file with this suffix. None may be left beside a
    // history that could not be written.
    EXPECT_FALSE(fs::exists(historyFile() + "-wal"));

    // Writable again: the next session records as usual.
    fs::permissions(historyFile(), fs::perms::owner_write, fs::perm_options::add);
    const auto again = runJson("call missed 555-0101 --at 200\ncalls\n");
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(documentsOf(again.documents(), "calls").at(0)["calls"].size(), 2u) << again.out;
}

TEST_F(ConsoleTest, AChangeTheStoreRefusedFailsPromptlyAndALaterOneSucceeds) {
    ASSERT_EQ(run("call missed 555-0100 --at 100\n").status, 0);
    RunningConsole console(workDirectory(), {"--profile", profilePath(), "--data-dir", dataDirectory(), "--json"});
    console.send("status\n");
    // The reply shows that the console has opened the history. Locking the file earlier could
    // disturb the start instead of the change.
    ASSERT_TRUE(console.readUntil("\"command\":\"status\"")) << console.out();

    // Another program holds the file's write lock for longer than the store waits.
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(historyFile().c_str(), &other), SQLITE_OK);
    // IMMEDIATE takes the write lock at once, whereas a plain BEGIN would wait until its first
    // write and block nobody.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    console.send("read 1\n");
    ASSERT_TRUE(console.readUntil("\"command\":\"read\"")) << console.out();
    EXPECT_NE(console.out().find("\"ok\":false,\"error\":\"the history store did not do it:"), std::string::npos)
        << console.out();
    // The store's own refusal has to reach the user before the console's general time limit does,
    // since that limit would not say why the change failed.
    EXPECT_EQ(console.out().find("within 10 seconds"), std::string::npos) << "refused, not timed out";

    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    console.send("read 1\nquit\n");
    // The pattern includes "ok":true because the output already holds the failed reply to the
    // first read.
    ASSERT_TRUE(console.readUntil("\"command\":\"read\",\"ok\":true")) << console.out();
    // A later success does not clear the earlier failure from the exit status.
    EXPECT_EQ(console.wait(), 1) << "the refused change failed the session";
}

TEST_F(ConsoleTest, RefreshReadsWhatAnotherProcessWrote) {
    RunningConsole console(workDirectory(), {"--profile", profilePath(), "--data-dir", dataDirectory(), "--json"});
    console.send("status\n");
    // The first console must have loaded the empty history before the other one writes, or it
    // would see the events without needing the refresh.
    ASSERT_TRUE(console.readUntil("\"command\":\"status\"")) << console.out();
    ASSERT_EQ(run("call missed 555-0100 --at 100\nchat carol@example.com --at 200\n").status, 0);
    console.send("refresh\ncalls\nchats\nquit\n");
    console.readToEnd();
    EXPECT_EQ(console.wait(), 0);
    // Only the output is filled in, to reuse the parsing that finished runs have.
    ConsoleRun after;
    after.out = console.out();
    const auto documents = after.documents();
    EXPECT_EQ(documentsOf(documents, "refresh").at(0)["callCount"], 1);
    EXPECT_EQ(documentsOf(documents, "calls").at(0)["calls"].size(), 1u);
    EXPECT_EQ(documentsOf(documents, "chats").at(0)["chats"].size(), 1u);
}

TEST_F(ConsoleTest, WatchShowsWhatAnotherConsoleChangesWithoutARefresh) {
    ASSERT_EQ(run("call missed 555-0100 --at 100\ncall placed bob@example.com --at 200\n").status, 0);
    RunningConsole watcher(workDirectory(), {"--profile", profilePath(), "--data-dir", dataDirectory(), "--json"});
    watcher.send("watch on\n");
    // The watch must be on before the other console changes anything, or the deltas waited for
    // below might not be printed.
    ASSERT_TRUE(watcher.readUntil("\"command\":\"watch\"")) << watcher.out();

    // Another console records a call, reads one, and purges the other.
    const auto other = run("call received carol@example.com --at 300\nread 1\npurge 2\n", {"--json"});
    ASSERT_EQ(other.status, 0) << other.err;
    ASSERT_TRUE(watcher.readUntil("\"id\":3")) << watcher.out();
    // Waiting for the removal ensures that the watcher knows #2 is gone before it is asked to
    // restore it.
    ASSERT_TRUE(watcher.readUntil("\"removed\":[{\"id\":2")) << watcher.out();

    // A change of an event the other console removed fails at once, and says so.
    watcher.send("undelete 2\ncalls\nquit\n");
    watcher.readToEnd();
    watcher.wait();
    ConsoleRun seen;
    seen.out = watcher.out();
    const auto documents = seen.documents();
    const auto undelete = documentsOf(documents, "undelete");
    ASSERT_EQ(undelete.size(), 1u) << watcher.out();
    EXPECT_EQ(undelete.at(0)["ok"], false);
    const auto calls = documentsOf(documents, "calls").at(0)["calls"];
    // Calls 3 and 1 remain, the later time first, and call 1 carries the read mark set by the
    // other console.
    ASSERT_EQ(calls.size(), 2u) << calls;
    EXPECT_EQ(calls.at(0)["id"], 3);
    EXPECT_EQ(calls.at(1)["id"], 1);
    EXPECT_EQ(calls.at(1)["read"], true);
}

TEST_F(ConsoleTest, FourConsolesRecordingAtOnceWithNoCapKeepEveryCallAndALaterStartRemovesNone) {
    constexpr int kConsoles = 4;
    constexpr int kCallsEach = 120;
    std::vector<std::unique_ptr<RunningConsole>> consoles;
    for (int i = 0; i < kConsoles; ++i) {
        consoles.push_back(std::make_unique<RunningConsole>(
            workDirectory(), std::vector<std::string>{"--profile", profilePath(), "--data-dir", dataDirectory(), "--json"}));
        // A start applies a cap, so each console lifts it for itself. The reply is awaited for all
        // four before any call is sent, so no start happens while calls are being recorded.
        consoles.back()->send("max 0\n");
        ASSERT_TRUE(consoles.back()->readUntil("\"command\":\"max\"")) << consoles.back()->out();
    }
    for (int i = 0; i < kConsoles; ++i) {
        std::string script;
        for (int call = 0; call < kCallsEach; ++call) {
            // Each console has its own range of times, 10000 seconds apart, and uses 120 of them,
            // so no two calls share a time.
            script += "call placed bob@example.com --at " + std::to_string(1714644000 + i * 10000 + call) + "\n";
        }
        // All scripts are sent before any output is read to its end, so that the consoles record
        // at the same time.
        consoles[static_cast<std::size_t>(i)]->send(script + "quit\n");
    }
    std::size_t acknowledged = 0;
    for (auto& console : consoles) {
        console->readToEnd();
        EXPECT_EQ(console->wait(), 0) << console->out();
        ConsoleRun finished;
        finished.out = console->out();
        for (const auto& call : documentsOf(finished.documents(), "call")) {
            acknowledged += call["ok"] == true ? 1 : 0;
        }
    }
    // Four consoles with 120 calls each make 480, and every one must have been answered with
    // success.
    EXPECT_EQ(acknowledged, static_cast<std::size_t>(kConsoles * kCallsEach));

    // A fifth start would cap the history at 250: refused, it removes nothing.
    EXPECT_EQ(run("calls\n").status, 2);
    const auto stored = run("calls --all\n", {"--read-only", "--json"});
    ASSERT_EQ(stored.status, 0) << stored.err;
    EXPECT_EQ(documentsOf(stored.documents(), "calls").at(0)["calls"].size(), acknowledged);
}

TEST_F(ConsoleTest, ResetsRunAtOnceEachReportTheirOwnRemoval) {
    // Several hosts, each in a data directory of its own, reset while started: each report comes
    // from its own removal, whatever the plug-in has made at the path since.
    constexpr int kHosts = 6;
    std::vector<std::unique_ptr<RunningConsole>> consoles;
    for (int i = 0; i < kHosts; ++i) {
        const std::string data = workDirectory() + "/reset-" + std::to_string(i);
        consoles.push_back(std::make_unique<RunningConsole>(
            workDirectory(), std::vector<std::string>{"--profile", profilePath(), "--data-dir", data, "--json"}));
        // The second reset follows directly on the first, so it has to remove the directory that
        // the restarted history has just made.
        consoles.back()->send("call missed 555-0100 --at 100\nreset\nreset\nquit\n");
    }
    for (auto& console : consoles) {
        console->readToEnd();
        EXPECT_EQ(console->wait(), 0) << console->out();
        ConsoleRun run;
        run.out = console->out();
        const auto resets = documentsOf(run.documents(), "reset");
        ASSERT_EQ(resets.size(), 2u) << console->out();
        // Both reports must claim a removal. One that only looked at whether the path exists could
        // be misled by the directory made again after the restart.
        for (const auto& reset : resets) {
            EXPECT_EQ(reset["ok"], true) << reset;
            EXPECT_EQ(reset["directoryRemoved"], true) << reset;
        }
    }
}

} // namespace
} // namespace consoletest
