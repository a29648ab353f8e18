// When the WAL is copied into the file: by the store's own thread once writes pause, not inside a caller's commit.
#include "StoreTestSupport.h"
#include "TempDirectory.h"

#include "mivocommunicationhistory/testing/StoreTestHooks.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

namespace storetest {
namespace {

using mivo::HistoryOpenMode;
using mivo::HistoryOpenStatus;

std::uintmax_t sizeOf(const std::string& path) { return std::filesystem::file_size(path); }

TEST(HistoryManagerCheckpoint, TheWalIsCopiedWhenWritesPauseAndInsideACommitOnlyPastTheFarLimit) {
    struct Case {
        const char* name;
        int idleFrames;
        int inlineFrames;
        bool copiedByTheCommit;  ///< else later, by the store's own thread
    };
    const Case cases[] = {
        {"a grown WAL is copied once writes pause", 1, 0, false},
        {"past the far limit the commit copies it itself", 0, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::TempDirectory dir;
        const std::string path = dir.file("history.db");
        mivo::testing::ManualClock clock;
        mivo::testing::StoreTestOptions options;
        options.clock = clock.function();
        options.idleCheckpointFrames = c.idleFrames;
        options.idleCheckpointMilliseconds = 20;
        options.inlineCheckpointFrames = c.inlineFrames;
        HistoryOpenStatus status = HistoryOpenStatus::Closed;
        auto store = mivo::testing::openStore(path, HistoryOpenMode::ReadWrite, options, status);
        ASSERT_TRUE(store);
        const auto before = sizeOf(path);

        // Large enough that the file must grow to hold it once copied.
        auto big = call(1);
        big->getRemoteParticipants()->front()->setHuntGroup(std::string(20000, 'h'));
        add(*store, big);
        if (c.copiedByTheCommit) {
            EXPECT_GT(sizeOf(path), before);
            continue;
        }
        EXPECT_EQ(sizeOf(path), before) << "the caller's commit copied the WAL";
        // Not before the store has been idle for the whole wait.
        clock.advance(std::chrono::milliseconds(19));
        store->flush();
        EXPECT_EQ(sizeOf(path), before) << "the WAL was copied before writes had paused long enough";
        clock.advance(std::chrono::milliseconds(1));
        store->flush();
        EXPECT_GT(sizeOf(path), before) << "the WAL was never copied";
        // What was copied reads back whole.
        store->uninitialize();
        auto reopened = HistoryManager::getFileSystemInstance(path);
        ASSERT_TRUE(reopened);
        EXPECT_EQ(reopened->getCallHistoryItems()->front()->getRemoteParticipants()->front()->getHuntGroup().size(),
                  20000U);
    }
}

// A WAL that a run of large writes grew far beyond the checkpoint's size is cut back to about that
// size once it starts over, instead of keeping its largest size for as long as the store is open.
TEST(HistoryManagerCheckpoint, AWalGrownByLargeWritesIsCutBackOnceItStartsOver) {
    testsupport::TempDirectory dir;
    const std::string path = dir.file("history.db");
    mivo::testing::StoreTestOptions options;
    options.idleCheckpointFrames = 0;
    options.inlineCheckpointFrames = 8;
    HistoryOpenStatus status = HistoryOpenStatus::Closed;
    auto store = mivo::testing::openStore(path, HistoryOpenMode::ReadWrite, options, status);
    ASSERT_TRUE(store);

    // One commit of many pages: the WAL grows far past eight frames.
    auto big = call(1);
    big->getRemoteParticipants()->front()->setHuntGroup(std::string(400000, 'h'));
    add(*store, big);
    const auto grown = sizeOf(path + "-wal");
    constexpr std::uintmax_t kPage = 4096;
    ASSERT_GT(grown, 50 * kPage);
    // That commit checkpointed the WAL; the next ones start it over and cut it back.
    for (int i = 0; i < 3; ++i) {
        add(*store, call(2 + i));
    }
    EXPECT_LT(sizeOf(path + "-wal"), 20 * kPage) << "grown to " << grown;
    EXPECT_EQ(store->getCallHistoryItems()->size(), 4u);
}

} // namespace
} // namespace storetest
