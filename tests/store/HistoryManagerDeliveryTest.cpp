// Who delivers the store's notifications, on which thread, and that no wait for a delivery is made
// while the store's lock is held: close, discard or flush inside a batch, relays under contention.
#include "FaultVfs.h"
#include "StoreTestSupport.h"
#include "TempDirectory.h"

#include "mivocommunicationhistory/testing/StoreTestHooks.h"
#include "mivologger/LogCapture.h"

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace storetest {
namespace {

/// A listener on the notification thread that, at its first onEventAdded, tells the test it is
/// there, waits for the test's go, then reads the store back (as the listener contract allows).
class ReadingBackListener : public RecordingListener {
public:
    explicit ReadingBackListener(HistoryManager& store) : m_store(store) {}
    void onEventAdded(std::shared_ptr<HistoryItem> item) override {
        if (!m_entered.exchange(true)) {
            m_inside.set_value();
            m_go.get_future().wait();
            (void)m_store.getCallHistoryItems();
        }
        RecordingListener::onEventAdded(std::move(item));
    }
    void waitUntilInside() { m_inside.get_future().wait(); }
    void go() { m_go.set_value(); }

private:
    HistoryManager& m_store;
    std::atomic<bool> m_entered{false};
    std::promise<void> m_inside;
    std::promise<void> m_go;
};

// The batch holds the store's lock; a wait there for the notification thread, whose listener waits
// for that lock, would never end. The wait is made once the batch has committed and let go.
TEST(HistoryManagerDelivery, CloseDiscardOrFlushInsideABatchWaitsOnlyAfterTheBatch) {
    struct Case {
        const char* name;
        std::function<void(HistoryManager&)> inBatch;
        std::size_t closed;  ///< onStoreClosed heard
        std::size_t added;   ///< onEventAdded heard (a discard keeps nothing of its batch)
    };
    const Case cases[] = {
        {"uninitialize", [](HistoryManager& store) { store.uninitialize(); }, 1, 2},
        {"discard", [](HistoryManager& store) { store.discard(); }, 1, 1},
        {"flush", [](HistoryManager& store) { store.flush(); }, 0, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::TempDirectory dir;
        auto store = HistoryManager::getFileSystemInstance(dir.file("history.db"));
        ASSERT_TRUE(store);
        auto listener = std::make_shared<ReadingBackListener>(*store);
        store->addListener(listener);
        add(*store, call(10));
        listener->waitUntilInside();

        store->runBatch([&] {
            add(*store, call(20));
            listener->go();  // the listener now waits for the lock this batch holds
            c.inBatch(*store);
        });

        // runBatch returned after its own wait: everything committed has been delivered.
        EXPECT_EQ(listener->notes("closed").size(), c.closed);
        EXPECT_EQ(listener->notes("added").size(), c.added);
    }
}

/// A listener that only queues work; notes on which thread each event was delivered.
class ThreadNotingRelay : public RecordingListener {
public:
    bool onlyQueuesWork() const override { return true; }
};

// A relay is called on the thread whose call made the change, also when another thread comes to
// deliver while that change is still waiting for its turn.
TEST(HistoryManagerDelivery, RelaysAreCalledOnTheThreadThatCommitted) {
    testsupport::TempDirectory dir;
    const std::string path = dir.file("history.db");
    auto store = HistoryManager::getFileSystemInstance(path);
    ASSERT_TRUE(store);
    auto relay = std::make_shared<ThreadNotingRelay>();
    store->addListener(relay);

    // A batch whose first write finds the file removed makes it again and reports onStoreOpened at
    // once, while the batch goes on; another thread's flush meanwhile must not deliver it.
    std::filesystem::remove(path);
    std::promise<void> opened;
    std::promise<void> finish;
    std::thread::id batchThread;
    std::thread writer([&] {
        batchThread = std::this_thread::get_id();
        store->runBatch([&] {
            add(*store, call(10, "batch@example.com"));
            opened.set_value();
            finish.get_future().wait();
        });
    });
    opened.get_future().wait();
    store->flush();
    finish.set_value();
    writer.join();
    ASSERT_EQ(relay->notes("opened").size(), 1u);
    EXPECT_EQ(relay->notes("opened").front().thread, batchThread);
    relay->clear();

    // Many writers on more threads than the machine has cores, each writing its own events.
    const unsigned writers = std::max(8u, 2 * std::thread::hardware_concurrency());
    constexpr int kEach = 20;
    std::vector<std::thread> threads;
    std::mutex idsLock;
    std::map<std::thread::id, std::string> nameOf;
    for (unsigned w = 0; w < writers; ++w) {
        threads.emplace_back([&, w] {
            const std::string name = "writer" + std::to_string(w) + "@example.com";
            {
                const std::lock_guard<std::mutex> lock(idsLock);
                nameOf[std::this_thread::get_id()] = name;
            }
            for (int i = 0; i < kEach; ++i) {
                add(*store, call(100 + i, name));
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    const auto added = relay->notes("added");
    ASSERT_EQ(added.size(), writers * kEach);
    int elsewhere = 0;
    for (const auto& note : added) {
        const auto remote = note.item->getRemoteParticipants();
        if (!remote || remote->empty() || nameOf[note.thread] != remote->front()->getJid()) {
            ++elsewhere;
        }
    }
    EXPECT_EQ(elsewhere, 0);
}

/// A relay that holds the store, as the plug-in's listener does, and lets go of it when the store
/// reports that it opened.
class LastHolder : public RecordingListener {
public:
    explicit LastHolder(std::shared_ptr<HistoryManager> store) : m_store(std::move(store)) {}
    bool onlyQueuesWork() const override { return true; }
    void onStoreOpened(std::shared_ptr<HistoryItem> reserved) override {
        RecordingListener::onStoreOpened(std::move(reserved));
        m_store.reset();
    }

private:
    std::shared_ptr<HistoryManager> m_store;  ///< written on the store's thread only once registered
};

/// Tells the test when it goes.
class Sentinel {
public:
    explicit Sentinel(std::promise<void>& gone) : m_gone(gone) {}
    ~Sentinel() { m_gone.set_value(); }
    Sentinel(const Sentinel&) = delete;
    Sentinel& operator=(const Sentinel&) = delete;

private:
    std::promise<void>& m_gone;
};

// The store's retry runs on the store's own thread; a relay called there may let go of the last
// reference to the store, which then goes once the retry is over, on that thread, without joining
// it from itself.
TEST(HistoryManagerDelivery, ARelayOfTheRetryMayLetGoOfTheLastReferenceToTheStore) {
    using faultvfs::FaultVfs;
    testsupport::TempDirectory dir;
    const std::string path = dir.file("history.db");
    {
        auto first = HistoryManager::getFileSystemInstance(path);
        ASSERT_TRUE(first);
        add(*first, call(10));
    }
    FaultVfs::instance().reset();
    FaultVfs::instance().failFrom(faultvfs::Op::Read, 1, SQLITE_IOERR_READ);
    mivo::testing::ManualClock clock;
    std::promise<void> gone;
    mivo::testing::StoreTestOptions options;
    options.vfs = FaultVfs::kName;
    // Held by the clock that the store alone keeps: it goes when the store and its thread have gone.
    options.clock = [time = clock.function(), sentinel = std::make_shared<Sentinel>(gone)] { return time(); };
    auto status = mivo::HistoryOpenStatus::Closed;
    auto store = mivo::testing::openStore(path, mivo::HistoryOpenMode::ReadWrite, options, status);
    options.clock = nullptr;
    ASSERT_TRUE(store);
    EXPECT_EQ(status, mivo::HistoryOpenStatus::Unavailable);
    auto holder = std::make_shared<LastHolder>(store);
    store->addListener(holder);
    const std::weak_ptr<HistoryManager> weak = store;
    store.reset();

    FaultVfs::instance().clear();
    clock.advance(std::chrono::seconds(1));
    gone.get_future().wait();
    EXPECT_TRUE(weak.expired());
    EXPECT_EQ(holder->notes("opened").size(), 1u);
    FaultVfs::instance().reset();
}

/// The threads of this process now.
std::size_t threadsOfThisProcess() {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        ++count;
    }
    return count;
}

// A store has one thread of its own, and the watch of its file for other connections' commits
// adds none: their notifications come from that thread, as those of the store's own commits do.
TEST(HistoryManagerDelivery, OtherConnectionsCommitsAreToldFromTheStoresOneThread) {
    testsupport::TempDirectory dir;
    const std::string path = dir.file("history.db");
    auto store = HistoryManager::getFileSystemInstance(path);
    ASSERT_TRUE(store);
    auto listener = std::make_shared<RecordingListener>();
    store->addListener(listener);
    add(*store, call(10));
    store->flush();
    ASSERT_EQ(listener->notes("added").size(), 1u);
    const std::thread::id storeThread = listener->notes("added").front().thread;
    EXPECT_NE(storeThread, std::this_thread::get_id());
    (void)store->getCallHistoryItems();

    // Another connection (here in this process, with its own store) commits; nobody calls the
    // first store, whose watch finds the commit.
    {
        auto other = HistoryManager::getFileSystemInstance(path);
        ASSERT_TRUE(other);
        add(*other, call(20));
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (listener->notes("added").size() < 2 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const auto added = listener->notes("added");
    ASSERT_EQ(added.size(), 2u);
    EXPECT_EQ(added.back().item->getDate(), 20);
    EXPECT_EQ(added.back().thread, storeThread);
    const std::size_t withTheStore = threadsOfThisProcess();
    store.reset();
    EXPECT_EQ(withTheStore, threadsOfThisProcess() + 1);
}

/// Another program's connection that holds the file's write lock while it lives.
class WriteLockHolder {
public:
    explicit WriteLockHolder(const std::string& path) {
        EXPECT_EQ(sqlite3_open(path.c_str(), &m_db), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(m_db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(m_db);
    }
    ~WriteLockHolder() { release(); }
    WriteLockHolder(const WriteLockHolder&) = delete;
    WriteLockHolder& operator=(const WriteLockHolder&) = delete;
    void release() {
        if (m_db != nullptr) {
            sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
            sqlite3_close(m_db);
            m_db = nullptr;
        }
    }

private:
    sqlite3* m_db = nullptr;
};

// A recording that meets the file locked by another program is kept, in order, and stored (and
// only then reported, with its id) once the lock frees, by the store's own retry or by the next
// recording; one warning says so, a bound keeps memory in check.
TEST(HistoryManagerDelivery, RecordingsThatMeetAFileLockedElsewhereAreKeptInOrderAndStoredWhenItFrees) {
    struct Case {
        const char* name;
        bool byRetry;  ///< else the next recording after the lock freed writes them (the bound is reached)
    };
    for (const Case c : {Case{"the store's retry", true}, Case{"the next recording", false}}) {
        SCOPED_TRACE(c.name);
        testsupport::TempDirectory dir;
        const std::string path = dir.file("history.db");
        mivo::testing::ManualClock clock;
        mivo::testing::StoreTestOptions options;
        options.clock = clock.function();
        options.busyTimeoutMilliseconds = 0;
        options.mostHeldRecordings = 3;
        auto status = mivo::HistoryOpenStatus::Closed;
        auto store = mivo::testing::openStore(path, mivo::HistoryOpenMode::ReadWrite, options, status);
        ASSERT_TRUE(store);
        auto listener = std::make_shared<RecordingListener>();
        store->addListener(listener);
        add(*store, call(10));
        mivo::logging::LogCapture capture;

        auto lock = std::make_unique<WriteLockHolder>(path);
        std::vector<std::shared_ptr<HistoryItem>> recordings;
        store->runBatch([&] {
            for (std::int64_t date : {20, 30}) {
                recordings.push_back(call(date));
                store->addEvent(recordings.back(), true);
            }
        });
        for (std::int64_t date : {40, 50}) {
            recordings.push_back(call(date));
            store->addEvent(recordings.back(), true);
        }
        store->flush();
        // Nothing acknowledged, nothing reported; the fourth is over the bound.
        for (const auto& recording : recordings) {
            EXPECT_EQ(recording->getId(), 0);
        }
        EXPECT_EQ(store->getCallHistoryItems()->size(), 1u);
        EXPECT_EQ(listener->notes("added").size(), 1u);
        EXPECT_EQ(storeLines(capture, MIVO_LOG_WARNING).size(), 1u);
        EXPECT_EQ(storeLines(capture, MIVO_LOG_ERROR).size(), 1u);

        lock.reset();
        if (c.byRetry) {
            clock.advance(std::chrono::milliseconds(options.firstRetryMilliseconds));
        } else {
            add(*store, call(60));
        }
        store->flush();
        std::vector<std::int64_t> heard;
        for (const auto& note : listener->notes("added")) {
            heard.push_back(note.item->getDate());
        }
        // The over-the-bound recording tried the file itself and was refused.
        std::vector<std::int64_t> expected{10, 20, 30, 40};
        if (!c.byRetry) {
            expected.push_back(60);
        }
        EXPECT_EQ(heard, expected);
        EXPECT_EQ(store->getCallHistoryItems()->size(), expected.size());
    }
}

} // namespace
} // namespace storetest
