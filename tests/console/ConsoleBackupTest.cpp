// backup FILE: a consistent copy of the history, private to its owner, that opens as a history of
// its own; made while the plug-in runs or while inspecting, never over an existing file.
#include "ConsoleFixture.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace consoletest {
namespace {

/// The calls and chats of a history file (deleted ones too), as inspection lists them.
json listingOf(const std::string& workDirectory, const std::string& file) {
    const auto result = runConsole(workDirectory, {"--file", file, "--json"}, "calls --all\nchats --all\n");
    EXPECT_EQ(result.status, 0) << result.err;
    const auto documents = result.documents();
    return {documentsOf(documents, "calls").at(0)["calls"], documentsOf(documents, "chats").at(0)["chats"]};
}

TEST_F(ConsoleTest, ABackupIsAPrivateCopyThatListsTheSameEventsAndNeverReplacesAFile) {
    const std::string copy = workDirectory() + "/copy.sqlite";
    const std::string inspected = workDirectory() + "/inspected.sqlite";
    // The plug-in runs and keeps its store open while the copy is made.
    const auto made = runJson("call missed 555-0100 --at \"2024-05-02 08:55\"\n"
                              "call placed bob@example.com --at \"2024-05-02 09:00\" --duration 60\n"
                              "chat carol@example.com --at \"2024-05-02 09:30\"\n"
                              "delete 2\n"
                              "backup " + copy + "\n"
                              "backup " + copy + "\n");
    EXPECT_EQ(made.status, 1) << "the second backup, onto the first, fails";
    const auto backups = documentsOf(made.documents(), "backup");
    ASSERT_EQ(backups.size(), 2u);
    EXPECT_EQ(backups[0]["ok"], true);
    EXPECT_EQ(backups[0]["callCount"], 2);
    EXPECT_EQ(backups[0]["chatCount"], 1);
    EXPECT_EQ(backups[1]["ok"], false);

    struct stat facts {};
    ASSERT_EQ(stat(copy.c_str(), &facts), 0);
    EXPECT_EQ(facts.st_mode & 0777, 0600u);
    const auto original = listingOf(workDirectory(), historyFile());
    EXPECT_EQ(original[0].size(), 2u);
    EXPECT_EQ(listingOf(workDirectory(), copy), original);

    // While inspecting, from the store already open; a folder that is not there leaves nothing.
    const std::string nowhere = workDirectory() + "/missing/copy.sqlite";
    const auto fromInspection = runConsole(workDirectory(), {"--file", copy, "--json"},
                                           "backup " + inspected + "\nbackup " + nowhere + "\n");
    EXPECT_EQ(fromInspection.status, 1);
    EXPECT_EQ(documentsOf(fromInspection.documents(), "backup").at(0)["ok"], true);
    EXPECT_EQ(listingOf(workDirectory(), inspected), original);
    EXPECT_FALSE(std::filesystem::exists(workDirectory() + "/missing"));
}

} // namespace
} // namespace consoletest
