// A history file that cannot be written for a while: it is read, writes are refused, no side file
// is left that would block the next writable opening, and writing works again once it may.
#include "ReliabilityTestSupport.h"
#include "StoreTestSupport.h"

#include "mivocommunicationhistory/testing/StoreTestHooks.h"
#include "mivologger/LogCapture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

namespace reliability {
namespace {

namespace fs = std::filesystem;
using mivo::HistoryManager;
using mivo::HistoryOpenMode;
using mivo::HistoryOpenStatus;
using storetest::add;
using storetest::call;
using storetest::idsOf;
using storetest::storeLines;

constexpr auto kReadOnly = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
constexpr auto kReadWrite = kReadOnly | fs::perms::owner_write;

/// A closed history file with calls at the dates; gives their ids.
std::vector<long long> writeCalls(const std::string& path, std::initializer_list<std::int64_t> dates) {
    std::vector<long long> ids;
    auto store = HistoryManager::getFileSystemInstance(path);
    EXPECT_TRUE(store);
    for (const auto date : dates) {
        ids.push_back(store ? add(*store, call(date)) : 0);
    }
    return ids;
}

/// A temporary directory the unprivileged user may work in: theirs, as a history folder must be.
struct SharedDirectory {
    SharedDirectory() {
        if (::geteuid() == 0) {
            EXPECT_EQ(::chown(dir.path().c_str(), kUnprivilegedUser, kUnprivilegedUser), 0);
        }
    }
    testsupport::TempDirectory dir;
};

TEST(ReadOnlyFile, AnOpeningWhileTheFileIsReadOnlyLeavesNothingThatBlocksTheNextWritableOne) {
    SharedDirectory shared;
    const std::string path = shared.dir.file("history.sqlite");
    withoutPrivileges([&] {
        const long long first = writeCalls(path, {100}).front();
        fs::permissions(path, kReadOnly);
        {
            mivo::logging::LogCapture capture;
            HistoryOpenStatus status = HistoryOpenStatus::Closed;
            auto store = HistoryManager::getFileSystemInstance(path, HistoryOpenMode::ReadWrite, status);
            ASSERT_TRUE(store);
            EXPECT_EQ(status, HistoryOpenStatus::ReadOnly);
            EXPECT_EQ(storeLines(capture, MIVO_LOG_ERROR).size(), 1u);  // said once
            EXPECT_EQ(idsOf(store->getCallHistoryItems()), std::vector<long long>{first});
            const auto errorsBefore = storeLines(capture, MIVO_LOG_ERROR).size();
            EXPECT_EQ(add(*store, call(200)), 0);
            EXPECT_EQ(storeLines(capture, MIVO_LOG_ERROR).size(), errorsBefore + 1);
            store->setMaxEvents(1);  // kept for later: nothing can be purged now
            store->uninitialize();
        }
        EXPECT_FALSE(fs::exists(path + "-wal"));
        EXPECT_FALSE(fs::exists(path + "-shm"));

        fs::permissions(path, kReadWrite);
        mivo::logging::LogCapture capture;
        auto store = HistoryManager::getFileSystemInstance(path);
        ASSERT_TRUE(store);
        EXPECT_EQ(store->getOpenStatus(), HistoryOpenStatus::Open);
        const long long second = add(*store, call(300));
        EXPECT_GT(second, first);
        EXPECT_EQ(idsOf(store->getCallHistoryItems()), (std::vector<long long>{second, first}));
        EXPECT_TRUE(storeLines(capture, MIVO_LOG_ERROR).empty());
    });
}

TEST(ReadOnlyFile, ReadOnlySideFilesLeftByAnEarlierVersionAreGivenBackTheirPermissions) {
    SharedDirectory shared;
    const std::string path = shared.dir.file("history.sqlite");
    withoutPrivileges([&] {
        writeCalls(path, {100});
        // What a read-only opening by SQLite itself leaves: companions with the file's read-only
        // permissions, which make every later opening read-only.
        for (const char* part : {"-wal", "-shm"}) {
            storetest::writeFile(path + part, "");
            fs::permissions(path + part, kReadOnly);
        }
        mivo::logging::LogCapture capture;
        auto store = HistoryManager::getFileSystemInstance(path);
        ASSERT_TRUE(store);
        EXPECT_EQ(storeLines(capture, MIVO_LOG_WARNING).size(), 1u);
        EXPECT_GT(add(*store, call(200)), 0);
        EXPECT_TRUE(storeLines(capture, MIVO_LOG_ERROR).empty());
    });
}

TEST(ReadOnlyFile, TheStoreWritesAgainByItselfOnceTheFileMayBeWritten) {
    SharedDirectory shared;
    const std::string path = shared.dir.file("history.sqlite");
    withoutPrivileges([&] {
        writeCalls(path, {1, 2, 3});
        fs::permissions(path, kReadOnly);
        mivo::testing::ManualClock clock;
        mivo::testing::StoreTestOptions options;
        options.clock = clock.function();
        options.firstRetryMilliseconds = 5;
        options.longestRetryMilliseconds = 20;
        HistoryOpenStatus status = HistoryOpenStatus::Closed;
        auto store = mivo::testing::openStore(path, HistoryOpenMode::ReadWrite, options, status);
        ASSERT_TRUE(store);
        ASSERT_EQ(status, HistoryOpenStatus::ReadOnly);
        auto listener = std::make_shared<storetest::RecordingListener>();
        store->addListener(listener);
        store->setMaxEvents(2);

        fs::permissions(path, kReadWrite);
        // The store's own retry notices once its wait is over; nothing is called on it meanwhile.
        clock.advance(std::chrono::milliseconds(4));
        store->flush();
        EXPECT_EQ(store->getOpenStatus(), HistoryOpenStatus::ReadOnly);
        clock.advance(std::chrono::milliseconds(1));
        store->flush();
        ASSERT_EQ(store->getOpenStatus(), HistoryOpenStatus::Open);
        EXPECT_EQ(listener->notes("opened").size(), 1u);
        // The cap asked for while the file could not be written has applied.
        EXPECT_EQ(store->getCallHistoryItems()->size(), 2u);
        EXPECT_EQ(listener->summary(), "purged:1");
    });
}

} // namespace
} // namespace reliability
