// Batches of writes (one transaction, one sync), commit numbers, and delivery on the committing thread.
#include "FaultVfs.h"
#include "StoreTestSupport.h"
#include "TempDirectory.h"

#include "mivocommunicationhistory/testing/StoreTestHooks.h"

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>

namespace storetest {
namespace {

using faultvfs::FaultVfs;
using faultvfs::Op;
using mivo::HistoryListRead;
using mivo::HistoryOpenMode;
using mivo::HistoryOpenStatus;

/// A listener that only queues work: the store calls it on the committing thread. It notes each
/// notification with the commit it belongs to.
class RelayListener : public RecordingListener {
public:
    explicit RelayListener(HistoryManager& store) : m_store(store) {}
    bool onlyQueuesWork() const override { return true; }
    void onEventAdded(std::shared_ptr<HistoryItem> item) override {
        // Taken during the callback because the number is only there while a commit is delivered;
        // outside a delivery commitBeingDelivered() gives 0.
        m_lastCommit = m_store.commitBeingDelivered();
        RecordingListener::onEventAdded(std::move(item));
    }
    void onEventModified(std::shared_ptr<HistoryItem> item) override {
        m_lastCommit = m_store.commitBeingDelivered();
        RecordingListener::onEventModified(std::move(item));
    }
    std::uint64_t lastCommit() const { return m_lastCommit; }

private:
    // A plain reference does not keep the store alive, so the callbacks must not run once the
    // store is gone.
    HistoryManager& m_store;
    std::atomic<std::uint64_t> m_lastCommit{0};
};

// Both retry delays are 3600 * 1000 ms, one hour, so a timed retry cannot fall within a test and
// disturb its sync counts or armed faults. The open status is dropped: a failed open shows as a
// null store, which SetUp() asserts on.
std::shared_ptr<HistoryManager> openOnFaultVfs(const std::string& path) {
    mivo::testing::StoreTestOptions options;
    options.vfs = FaultVfs::kName;
    options.firstRetryMilliseconds = 3600 * 1000;
    options.longestRetryMilliseconds = 3600 * 1000;
    HistoryOpenStatus status = HistoryOpenStatus::Closed;
    return mivo::testing::openStore(path, HistoryOpenMode::ReadWrite, options, status);
}

class HistoryManagerBatchTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Calling instance() also registers the VFS, which must happen before the store is opened
        // under its name.
        FaultVfs::instance().reset();
        store = openOnFaultVfs(dir.file("history.db"));
        ASSERT_TRUE(store);
        relay = std::make_shared<RelayListener>(*store);
        store->addListener(queued);
        store->addListener(relay);
    }
    // The VFS object is shared by the whole process, so a fault left armed would reach the next
    // test. This runs before the fixture's members are destroyed, so the store is released with no
    // fault armed.
    void TearDown() override { FaultVfs::instance().reset(); }

    // Declared first and so destroyed last, after the fixture has let go of its store.
    testsupport::TempDirectory dir;
    std::shared_ptr<HistoryManager> store;
    std::shared_ptr<RecordingListener> queued = std::make_shared<RecordingListener>();
    std::shared_ptr<RelayListener> relay;
};

TEST_F(HistoryManagerBatchTest, WritesOfABatchAreSeenInsideItAndHeardOfOnlyAfterItsOneCommit) {
    auto& vfs = FaultVfs::instance();

    // The syncs of one write are measured instead of assumed; the batch of four changes below must
    // cost exactly the same.
    const long long before = vfs.count(Op::Sync);
    const long long single = add(*store, call(1));
    const long long syncsOfOneWrite = vfs.count(Op::Sync) - before;
    // With a count of zero, the later comparison would also hold if no sync were ever counted.
    ASSERT_GT(syncsOfOneWrite, 0);
    // Waits for the queued listener before clearing; a late note of this first write would
    // otherwise land among those of the batch.
    store->flush();
    relay->clear();
    queued->clear();

    std::vector<long long> ids;
    const long long batchBegun = vfs.count(Op::Sync);
    store->runBatch([&] {
        for (std::int64_t date = 2; date <= 4; ++date) {
            ids.push_back(add(*store, call(date)));
            // Later calls of the batch see what it wrote; nobody has heard of it yet.
            EXPECT_EQ(store->getCallHistoryItems()->size(), ids.size() + 1);
        }
        // Changes a row from before the batch, so the expected notes mix kinds and end with
        // "modified". With `single` 1 they read "added:2 added:3 added:4 modified:1".
        store->markEventsRead(idList({single}));
        // Even an explicit flush inside the body must not let notes out ahead of the commit.
        store->flush();
        EXPECT_TRUE(relay->notes().empty());
        EXPECT_TRUE(queued->notes().empty());
    });

    EXPECT_EQ(vfs.count(Op::Sync) - batchBegun, syncsOfOneWrite) << "the batch commits once";
    EXPECT_EQ(ids, (std::vector<long long>{single + 1, single + 2, single + 3})) << "ids in the order of the writes";
    const std::string expected = "added:" + std::to_string(ids[0]) + " added:" + std::to_string(ids[1]) +
                                 " added:" + std::to_string(ids[2]) + " modified:" + std::to_string(single);
    // The relay heard of it before runBatch returned, on this thread; the other one later, on the
    // store's thread.
    EXPECT_EQ(relay->summary(), expected);
    for (const auto& note : relay->notes()) {
        EXPECT_EQ(note.thread, std::this_thread::get_id());
    }
    store->flush();
    EXPECT_EQ(queued->summary(), expected);

    // Closed first, so that the count comes from opening the file again: one call from before the
    // batch and three from inside it.
    store->uninitialize();
    auto reopened = HistoryManager::getFileSystemInstance(dir.file("history.db"));
    ASSERT_TRUE(reopened);
    EXPECT_EQ(reopened->getCallHistoryItems()->size(), 4U);
}

TEST_F(HistoryManagerBatchTest, ACommitThatFailsKeepsNothingOfTheBatchAndTellsNobody) {
    const long long kept = add(*store, call(1));
    store->flush();
    relay->clear();
    queued->clear();
    mivo::logging::LogCapture capture;

    std::vector<std::shared_ptr<HistoryItem>> records;
    store->runBatch([&] {
        for (std::int64_t date = 2; date <= 3; ++date) {
            records.push_back(call(date));
            store->addEvent(records.back(), true);
            // The id is set as soon as the write is made, before the commit, which is why a failed
            // commit has to reset it to 0.
            EXPECT_GT(records.back()->getId(), 0);
        }
        // The commit's sync fails.
        FaultVfs::instance().failFrom(Op::Sync, 1, SQLITE_IOERR_FSYNC);
    });
    // Disarmed right after the batch, since the fault would fail every later sync too, including
    // that of the write at the end.
    FaultVfs::instance().clear();

    for (const auto& record : records) {
        EXPECT_EQ(record->getId(), 0) << "an id of a write that was not stored is taken back";
    }
    // Without the flush, an empty queued listener could just mean that its note had not arrived
    // yet.
    store->flush();
    EXPECT_TRUE(relay->notes().empty());
    EXPECT_TRUE(queued->notes().empty());
    EXPECT_FALSE(storeLines(capture, MIVO_LOG_ERROR).empty());
    EXPECT_EQ(idsOf(store->getCallHistoryItems()), (std::vector<long long>{kept}));

    // The store goes on: the next write is stored and heard of.
    const long long next = add(*store, call(4));
    // Asks only for an id above `kept`; whether the ids handed out in the failed batch are used
    // again is left open.
    EXPECT_GT(next, kept);
    EXPECT_EQ(relay->summary(), "added:" + std::to_string(next));
}

// The exception leaves the outer body after both writes, and runBatch() passes it on to the caller
// only once they are committed. The inner runBatch() returns without a commit of its own, which
// the relay shows by having no notes at that point.
TEST_F(HistoryManagerBatchTest, ABodyThatThrowsStillCommitsWhatItWroteAndANestedBatchJoinsTheOuterOne) {
    long long first = 0;
    long long nested = 0;
    EXPECT_THROW(store->runBatch([&] {
        first = add(*store, call(1));
        store->runBatch([&] { nested = add(*store, call(2)); });
        EXPECT_TRUE(relay->notes().empty()) << "the nested batch commits with the outer one";
        throw std::runtime_error("caller's own failure");
    }),
                 std::runtime_error);
    // No flush is needed: the relay is called within the commit, so its notes are complete when
    // the exception gets here.
    EXPECT_EQ(relay->summary(), "added:" + std::to_string(first) + " added:" + std::to_string(nested));
    EXPECT_EQ(store->getCallHistoryItems()->size(), 2U);
}

// The commit number lets a reader combine a list with notifications: a change numbered at or below
// read.commit is already in the list, a higher one is not. If the read says 5, the next write must
// be announced with 6 or more.
TEST_F(HistoryManagerBatchTest, AListReadSaysUpToWhichCommitItIsAndEveryNotificationIsOfALaterOne) {
    add(*store, call(1));
    const auto heardFirst = relay->lastCommit();
    const HistoryListRead read = store->readCallHistoryItems();
    ASSERT_TRUE(read.items);
    EXPECT_EQ(read.items->size(), 1U);
    EXPECT_GE(read.commit, heardFirst) << "the read holds the commit already heard of";

    const long long second = add(*store, call(2));
    EXPECT_GT(relay->lastCommit(), read.commit) << "a change after the read has a later commit";
    EXPECT_EQ(store->readRecentChatHistoryItems().items->size(), 0U);
    EXPECT_GE(store->readCallHistoryItems().commit, relay->lastCommit());
    // Outside a delivery no commit is being delivered.
    EXPECT_EQ(store->commitBeingDelivered(), 0U);
    EXPECT_GT(second, 0);
}

TEST_F(HistoryManagerBatchTest, CallsFromAnotherThreadWaitForTheBatchAndSeeItWhole) {
    std::atomic<bool> inBatch{false};
    std::atomic<bool> release{false};
    std::size_t seenByOther = 0;
    std::thread other;
    store->runBatch([&] {
        add(*store, call(1));
        other = std::thread([&] {
            // Holds the read back until the batch has written its first call, so a reader that did
            // not wait for the commit could see 1 instead of 2.
            while (!inBatch) {
                std::this_thread::yield();
            }
            seenByOther = store->getCallHistoryItems()->size();
        });
        // Set between the two writes, so the other thread may try to read while the batch is still
        // half done.
        inBatch = true;
        add(*store, call(2));
        release = true;
    });
    // Joined outside the body: the reader waits for the batch to end, so a join inside it would
    // leave both threads waiting for each other. The join also makes the plain `seenByOther`
    // readable here without a race.
    other.join();
    EXPECT_EQ(seenByOther, 2U) << "a reader on another thread sees the batch only once it has committed";
    EXPECT_TRUE(release);
}

} // namespace
} // namespace storetest
