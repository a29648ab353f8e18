// read, unread, delete, undelete and purge with the filters of calls: how many would change
// (--dry-run changes nothing), and a change of several events confirmed (--yes in a script, a
// question in the shell).
#include "ConsoleFixture.h"

#include <gtest/gtest.h>

namespace consoletest {
namespace {

/// Two missed calls from Bob, a placed one to Carol and a chat; the first call is #1.
constexpr char kHistory[] = "call missed bob@example.com --at \"2023-12-30 10:00\"\n"
                            "call missed bob@example.com --at \"2024-01-02 10:00\"\n"
                            "call placed carol@example.com --at \"2024-01-03 10:00\"\n"
                            "chat carol@example.com --at \"2023-12-31 10:00\"\n";

std::vector<long long> idsIn(const json& list) {
    std::vector<long long> ids;
    for (const auto& item : list) {
        ids.push_back(item["id"].get<long long>());
    }
    return ids;
}

TEST_F(ConsoleTest, ChangesChosenByFiltersCountDryRunAndNeedYesInAScript) {
    const struct {
        const char* command;
        bool ok;
        long long count;  ///< the events the command changes (or would)
        std::vector<long long> unreadAfter;  ///< calls and chats still unread after it
        std::vector<long long> listedAfter;  ///< calls and chats listed (deleted hidden) after it
    } cases[] = {
        {"read --missed --dry-run", true, 2, {2, 4, 1}, {3, 2, 4, 1}},
        {"read --missed", false, 0, {2, 4, 1}, {3, 2, 4, 1}},  // two events: needs --yes
        {"read --missed --yes", true, 2, {4}, {3, 2, 4, 1}},
        {"read --missed --with Bob --since 2024-01-01", true, 1, {4, 1}, {3, 2, 4, 1}},  // one: no question
        {"read --with nobody", true, 0, {2, 4, 1}, {3, 2, 4, 1}},
        {"delete --until 2024-01-01 --yes", true, 2, {2}, {3, 2}},  // a call and the chat
        {"purge --until 2024-01-01 --dry-run", true, 2, {2, 4, 1}, {3, 2, 4, 1}},
        {"purge --until 2024-01-01 --yes", true, 2, {2}, {3, 2}},
        {"read 1 --missed", false, 0, {2, 4, 1}, {3, 2, 4, 1}},  // ids or filters, not both
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.command);
        std::filesystem::remove_all(dataDirectory() + "/history");
        const auto result =
            runJson(std::string(kHistory) + entry.command + "\nfind example.com --unread\nfind example.com\n");
        EXPECT_EQ(result.status, entry.ok ? 0 : 1) << result.out;
        const auto documents = result.documents();
        const std::string name = std::string(entry.command).substr(0, std::string(entry.command).find(' '));
        const auto change = documentsOf(documents, name).at(0);
        EXPECT_EQ(change["ok"], entry.ok) << change.dump();
        if (entry.ok) {
            EXPECT_EQ(change["count"], entry.count) << change.dump();
        }
        const auto found = documentsOf(documents, "find");
        EXPECT_EQ(idsIn(found.at(0)["events"]), entry.unreadAfter);
        EXPECT_EQ(idsIn(found.at(1)["events"]), entry.listedAfter);
    }
}

TEST_F(ConsoleTest, TheShellAsksBeforeChangingSeveralEventsChosenByFilters) {
    ASSERT_EQ(run(kHistory).status, 0);
    TerminalConsole terminal({"--profile", profilePath(), "--data-dir", dataDirectory()}, {}, 120);
    ASSERT_TRUE(terminal.readUntil("history> "));
    terminal.type("read --missed\n");
    ASSERT_TRUE(terminal.readUntil("mark read 2 events? [y/N] ")) << terminal.screen();
    terminal.type("n");
    ASSERT_TRUE(terminal.readUntil("nothing changed")) << terminal.screen();
    ASSERT_TRUE(terminal.readUntil("history> "));
    terminal.type("read --missed\n");
    ASSERT_TRUE(terminal.readUntil("mark read 2 events? [y/N] ")) << terminal.screen();
    terminal.type("y");
    ASSERT_TRUE(terminal.readUntil("marked read 2 events (#2, #1)")) << terminal.screen();
    ASSERT_TRUE(terminal.readUntil("history> "));
    terminal.type("quit\n");
    EXPECT_EQ(terminal.wait(), 0);
}

} // namespace
} // namespace consoletest
