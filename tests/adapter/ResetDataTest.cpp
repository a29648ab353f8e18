// Reset of the user's history data: the registered callback, removal of the history directory
// (never through a link), the held tasks it drops, and a store whose file goes while it is open.
#include "AdapterTestPeer.h"
#include "PluginHost.h"
#include "RecordingTestSupport.h"

#include "NerraCoreUtils/FileUtils.h"
#include "ServicesFramework/InProcessSystemService.h"
#include "featuresets/adapters/CommunicationServiceAdapter/CommunicationHistoryAdapter.h"
#include "featuresets/adapters/CommunicationServiceAdapter/CommunicationHistoryServiceResetDataCallback.h"
#include "mivologger/LogCapture.h"
#include "mivologger/MivoLogger.h"
#include "services/impl/CommunicationHistoryServiceImpl.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using NerraCoreUtils::FileUtils;
using testsupport::PluginHost;

// Drives a reset of the user's history through the system service's reset data manager and checks
// what is left on disk, in the store and in the published lists. The tests differ in when the
// reset comes: before the first start, while the store is open, or after a stop. Chats and calls
// go in through the adapter, and runAll() carries out the queued work before results are read. The
// last test calls the callback directly, after its adapter has been released.
constexpr char kAdapterLogger[] = "CommunicationHistoryService-CommunicationHistoryAdapter";
constexpr char kNoFolder[] = "History data can't be reset as there is no call history folder";

/// Has the system service reset the user's data, as the client does; gives how many callbacks ran.
std::size_t resetUserData(PluginHost& host) { return host.system->resetDataManager()->resetUserData(0); }

// The jid doubles as the display name. The queued work is left to the caller, so a test can place
// a reset between adding a chat and storing it.
void addChat(PluginHost& host, const std::string& jid, std::int64_t date) {
    host.adapter()->AddRecentChatsEvent(testsupport::contactList({testsupport::makeContact(jid, jid)}), date);
}

void addCall(PluginHost& host, std::int64_t date) { testsupport::recordCallWithBob(*host.adapter(), date); }

// Sorted, so the checks do not depend on list order; duplicates stay, so an item published twice
// would still fail a comparison.
std::vector<std::int64_t> dates(const MivoUnified::CommunicationHistoryItemList& items) {
    std::vector<std::int64_t> found;
    for (const auto& item : *items) {
        found.push_back(item->getDatetime());
    }
    std::sort(found.begin(), found.end());
    return found;
}

// The same for store records, which lets a test compare the store and the published list with one
// expected value.
std::vector<std::int64_t> dates(const std::shared_ptr<mivo::HistoryItemList>& records) {
    std::vector<std::int64_t> found;
    for (const auto& record : *records) {
        found.push_back(record->getDate());
    }
    std::sort(found.begin(), found.end());
    return found;
}

TEST(ResetDataCallback, IsRegisteredWhenTheAdapterIsMadeAndUnregisteredOnDestroy) {
    mivo::logging::setDebugEnabled(kAdapterLogger, true);
    // Capture has to begin before the host is injected, because the registration lines are written
    // while the adapter is being set up.
    mivo::logging::LogCapture capture;
    PluginHost host;
    host.inject();
    host.runAll();
    EXPECT_EQ(host.system->resetDataManager()->callbackCount(), 1u);
    EXPECT_EQ(capture.withMessage("registerResetDataCallback, callback registered").size(), 1u);

    host.adapter()->Destroy();
    host.runAll();
    EXPECT_EQ(host.system->resetDataManager()->callbackCount(), 0u);
    EXPECT_EQ(capture.withMessage("unregisterResetDataCallback, callback unregistered").size(), 1u);
}

TEST(ResetDataCallback, WithoutASystemServiceRegistrationOnlyLogs) {
    mivo::logging::setDebugEnabled(kAdapterLogger, true);
    mivo::logging::LogCapture capture;
    testsupport::PluginHostOptions options;
    options.systemService = false;
    PluginHost host(options);
    host.inject();
    host.runAll();
    // The attempt is logged, but the line reporting success has to be missing.
    EXPECT_EQ(capture.withMessage("Registering reset data callback").size(), 1u);
    EXPECT_FALSE(capture.contains("callback registered"));
}

TEST(ResetData, RemovesTheHistoryDirectoryButNeverWhatALinkInsidePointsTo) {
    mivo::logging::setDebugEnabled(kAdapterLogger, true);
    PluginHost host;
    host.inject();
    host.start();
    const fs::path directory = FileUtils::getHistoryDirectory();
    ASSERT_TRUE(fs::is_directory(directory));

    // The target lies outside the history directory but inside the host's own directory. A removal
    // that followed either link would take keep.txt or empty it.
    const fs::path outside = fs::path(host.dir.path()) / "elsewhere";
    fs::create_directories(outside);
    std::ofstream(outside / "keep.txt") << "not history";
    fs::create_directory_symlink(outside, directory / "linked-directory");
    fs::create_symlink(outside / "keep.txt", directory / "linked-file");

    mivo::logging::LogCapture capture;
    EXPECT_EQ(resetUserData(host), 1u);

    // symlink_status does not follow links, so even a dangling link left at this path would count
    // as existing.
    EXPECT_FALSE(fs::exists(fs::symlink_status(directory)));
    EXPECT_TRUE(fs::is_regular_file(outside / "keep.txt"));
    // The text is read back because a file that had been emptied would still pass as a regular
    // file.
    std::ifstream kept(outside / "keep.txt");
    std::string text;
    std::getline(kept, text);
    EXPECT_EQ(text, "not history");
    EXPECT_EQ(capture.withMessage("resetData, user directory " + directory.string() + " will be removed").size(), 1u);
    EXPECT_EQ(capture.withMessage("resetData, user directory removed").size(), 1u);
}

TEST(ResetData, WithoutADirectoryLogsAnErrorAndStillDropsHeldChats) {
    mivo::logging::setDebugEnabled(kAdapterLogger, true);
    PluginHost host;
    host.inject();
    // Running the tasks without start() leaves the store unopened, so no history directory has
    // been made yet.
    host.runAll();
    ASSERT_FALSE(FileUtils::isDirectory(FileUtils::getHistoryDirectory()));
    addChat(host, "bob@example.com", 500);  // held: the store is not open yet

    mivo::logging::LogCapture capture;
    resetUserData(host);
    const auto errors = capture.withMessage(kNoFolder);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors.front().level, MIVO_LOG_ERROR);
    EXPECT_FALSE(capture.contains("will be removed"));

    // Starting would store any chat still held. Both the store and the published list stay empty,
    // so the chat of 500 was dropped even though there was no directory to remove.
    host.start();
    EXPECT_TRUE(host.store()->getRecentChatHistoryItems()->empty());
    EXPECT_TRUE(host.service()->getChatEvents()->empty());
}

TEST(ResetData, DropsOnlyTheChatsHeldWhenItRuns) {
    PluginHost host;
    host.inject();
    host.start();
    host.stop();
    addChat(host, "bob@example.com", 500);  // held again until the next start
    resetUserData(host);
    // Added after the reset and before the start, so it is held afresh: 500 is dropped and 600 is
    // stored.
    addChat(host, "carol@example.com", 600);

    host.start();
    EXPECT_EQ(dates(host.store()->getRecentChatHistoryItems()), std::vector<std::int64_t>{600});
    EXPECT_EQ(dates(host.service()->getChatEvents()), std::vector<std::int64_t>{600});
}

TEST(ResetData, WhileTheStoreIsOpenTheHistoryStartsAfreshAndKeepsWhatComesAfter) {
    PluginHost host;
    host.inject();
    host.start();
    addCall(host, 100);
    host.runAll();
    // Noted before the reset, so the later checks can show that the store goes back to the same
    // path.
    const auto file = host.store()->getPath();
    ASSERT_EQ(dates(host.service()->getCallEvents()), std::vector<std::int64_t>{100});

    resetUserData(host);
    host.runAll();
    // The lists were published anew, empty; the store makes a fresh file (and the history
    // directory) at its next use, not before.
    EXPECT_FALSE(fs::exists(fs::path(file).parent_path()));
    EXPECT_TRUE(host.service()->getCallEvents()->empty());
    // This call is the next use of the store that brings the file back; the call of 100 must not
    // return with it.
    addCall(host, 200);
    host.runAll();
    EXPECT_TRUE(fs::is_regular_file(file));
    EXPECT_EQ(dates(host.store()->getCallHistoryItems()), std::vector<std::int64_t>{200});
    EXPECT_EQ(dates(host.service()->getCallEvents()), std::vector<std::int64_t>{200});

    // What was recorded after the reset is in the file and survives a restart.
    host.stop();
    // Reopening reads from disk, which shows that 200 went into the new file and not into one
    // already removed.
    host.start();
    EXPECT_EQ(dates(host.store()->getCallHistoryItems()), std::vector<std::int64_t>{200});
    EXPECT_EQ(dates(host.service()->getCallEvents()), std::vector<std::int64_t>{200});
}

TEST(ResetData, WhileStoppedTheNextStartBeginsAfresh) {
    PluginHost host;
    host.inject();
    host.start();
    addCall(host, 100);
    host.runAll();
    host.stop();

    resetUserData(host);
    host.runAll();
    // With the store closed, nothing recreates the file before the next start, which then makes it
    // without waiting for a record.
    EXPECT_FALSE(fs::exists(host.historyFileOf(PluginHost::kLocalUser)));
    host.start();
    EXPECT_TRUE(fs::is_regular_file(host.historyFileOf(PluginHost::kLocalUser)));
    EXPECT_TRUE(host.service()->getCallEvents()->empty());
    addCall(host, 300);
    host.runAll();
    EXPECT_EQ(dates(host.service()->getCallEvents()), std::vector<std::int64_t>{300});
}

TEST(ResetData, CallbackOfAnAdapterThatHasGoneDoesNothing) {
    mivo::logging::setDebugEnabled(kAdapterLogger, true);
    PluginHost host;
    const std::string file = host.historyFileOf(PluginHost::kLocalUser);
    // The host is never injected here, so the directory is made by hand; without it, its survival
    // at the end would prove nothing.
    ASSERT_TRUE(FileUtils::createParentDirectory(file));
    auto adapter = testsupport::AdapterTestPeer::makeStandaloneAdapter(host.factory);
    auto callback = std::make_shared<MivoUnified::CommunicationHistoryServiceResetDataCallback>(adapter);
    // The test gives up its reference before the callback runs. A callback that kept the adapter
    // alive would still remove the directory and write the log lines checked below.
    adapter.reset();

    mivo::logging::LogCapture capture;
    callback->onResetData(0);
    EXPECT_TRUE(FileUtils::isDirectory(FileUtils::getHistoryDirectory()));
    EXPECT_FALSE(capture.contains("resetData"));
    EXPECT_FALSE(capture.contains(kNoFolder));
}

} // namespace
