// A store that cannot be opened at the plug-in's start and opens later: the cap asked for at the
// start applies then, and the published lists come to equal the store.
#include "FaultVfs.h"
#include "PluginHost.h"
#include "RecordingTestSupport.h"

#include "NerraCoreUtils/FileUtils.h"
#include "featuresets/adapters/CommunicationServiceAdapter/CommunicationHistoryAdapter.h"
#include "mivocommunicationhistory/HistoryManager.h"
#include "mivocommunicationhistory/testing/StoreTestHooks.h"
#include "services/impl/CommunicationHistoryServiceImpl.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

namespace {

using testsupport::PluginHost;

std::shared_ptr<mivo::HistoryItem> storedCall(std::int64_t date) {
    auto item = std::make_shared<mivo::HistoryItem>();
    item->setDate(date);
    item->setMediaType(mivo::HistoryMediaTypeAudio);
    auto remote = std::make_shared<mivo::HistoryParticipant>();
    remote->setJid("bob@example.com");
    item->setRemoteParticipants(std::make_shared<mivo::HistoryParticipantList>(1, remote));
    return item;
}

std::vector<long long> idsOf(const std::shared_ptr<mivo::HistoryItemList>& records) {
    std::vector<long long> ids;
    for (const auto& record : *records) {
        ids.push_back(record->getId());
    }
    return ids;
}

std::vector<long long> idsOf(const MivoUnified::CommunicationHistoryItemList& items) {
    std::vector<long long> ids;
    for (const auto& item : *items) {
        ids.push_back(item->getEventId());
    }
    return ids;
}

/// An earlier run's history file for the host's user, with this many calls.
void writeEarlierCalls(const std::string& path, int count) {
    ASSERT_TRUE(NerraCoreUtils::FileUtils::createParentDirectory(path));
    auto earlier = mivo::HistoryManager::getFileSystemInstance(path);
    ASSERT_TRUE(earlier);
    for (int i = 0; i < count; ++i) {
        earlier->addEvent(storedCall(i), true);
    }
    earlier->uninitialize();
}

/// The fault VFS as SQLite's default for the test's length, so the plug-in's store goes through it.
struct FaultyDisk {
    FaultyDisk() : vfs(faultvfs::FaultVfs::instance()) {
        vfs.reset();
        vfs.makeDefault(true);
    }
    ~FaultyDisk() {
        vfs.reset();
        vfs.makeDefault(false);
    }
    faultvfs::FaultVfs& vfs;
};

TEST(LateStore, AStoreThatOpensAfterTheStartTakesTheCapAndThePublishedListsFollowIt) {
    PluginHost host;
    const std::string path = host.historyFileOf(PluginHost::kLocalUser);
    {
        // More calls than the plug-in keeps, in the rollback journal (as an older release left
        // it): opening the file for writing must write.
        writeEarlierCalls(path, 260);
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db, "PRAGMA journal_mode = DELETE", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    }
    FaultyDisk disk;
    // The disk is full at the start.
    disk.vfs.failFrom(faultvfs::Op::Write, 1, SQLITE_FULL);
    host.inject();
    host.start();
    ASSERT_TRUE(host.store());
    EXPECT_EQ(host.store()->getOpenStatus(), mivo::HistoryOpenStatus::Unavailable);
    EXPECT_TRUE(host.service()->getCallEvents()->empty());

    // Room again; the next call opens the store.
    disk.vfs.clear();
    testsupport::recordCallWithBob(*host.adapter(), 1000);
    host.runAll();

    const auto stored = host.store()->getCallHistoryItems();
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->size(), 250u);
    EXPECT_EQ(stored->front()->getDate(), 1000);
    EXPECT_EQ(idsOf(host.service()->getCallEvents()), idsOf(stored));
}

TEST(LateStore, WithoutAnyCallTheRetryOpensTheStoreAndPublishesItsLists) {
    PluginHost host;
    const std::string path = host.historyFileOf(PluginHost::kLocalUser);
    writeEarlierCalls(path, 3);
    FaultyDisk disk;
    // The file cannot be read at the start.
    disk.vfs.failFrom(faultvfs::Op::Read, 1, SQLITE_IOERR_READ);
    mivo::testing::ManualClock clock;
    mivo::testing::setDefaultClock(clock.function());
    host.inject();
    host.start();
    ASSERT_TRUE(host.store());
    EXPECT_TRUE(host.service()->getCallEvents()->empty());

    disk.vfs.clear();
    // The store's own retry (after a second on its clock) opens it; nothing else is called
    // meanwhile. The flush waits until the retry due by then has run.
    EXPECT_NE(host.store()->getOpenStatus(), mivo::HistoryOpenStatus::Open);
    clock.advance(std::chrono::milliseconds(999));
    host.store()->flush();
    EXPECT_NE(host.store()->getOpenStatus(), mivo::HistoryOpenStatus::Open);
    clock.advance(std::chrono::milliseconds(1));
    host.store()->flush();
    ASSERT_EQ(host.store()->getOpenStatus(), mivo::HistoryOpenStatus::Open);
    host.runAll();

    EXPECT_EQ(idsOf(host.service()->getCallEvents()), idsOf(host.store()->getCallHistoryItems()));
    EXPECT_EQ(host.service()->getCallEvents()->size(), 3u);
}

} // namespace
