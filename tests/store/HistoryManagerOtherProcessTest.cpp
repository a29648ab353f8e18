// Changes another process commits to the history file: the listeners of a store that nobody calls
// hear of them (added, modified, purged, a reset), a store opened for inspection follows a writer
// that came after it, and nobody hears of an event twice.
#include "StoreTestSupport.h"
#include "ForkedPeer.h"
#include "TempDirectory.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <iostream>
#include <map>
#include <sys/wait.h>
#include <unistd.h>

namespace storetest {
namespace {

using namespace std::chrono_literals;

/// What a listener would show: the calls and chats it was told of, with their flags.
struct Shown {
    bool read = false;
    bool deleted = false;
    bool chat = false;
    std::size_t remotes = 0;
    friend bool operator==(const Shown&, const Shown&) = default;
};
using ShownEvents = std::map<long long, Shown>;

Shown shownOf(const HistoryItem& item) {
    const auto remotes = item.getRemoteParticipants();
    return {item.IsRead(), item.IsDeleted(), item.getMediaType() == mivo::HistoryMediaTypeChat,
            remotes ? remotes->size() : 0};
}

/// Keeps the list a client would keep from the notifications alone, and counts what would make it
/// wrong: an event added twice.
class MirrorListener : public HistoryEventListener {
public:
    /// Shows what the store holds now, and again whenever it opens a file (as the plug-in does).
    void start(const std::shared_ptr<HistoryManager>& store) {
        m_store = store;
        readAll();
    }
    void onStoreOpened(std::shared_ptr<HistoryItem> /*reserved*/) override { readAll(); }
    void onEventAdded(std::shared_ptr<HistoryItem> item) override {
        std::lock_guard lock(m_mutex);
        if (!m_shown.emplace(item->getId(), shownOf(*item)).second) {
            ++m_duplicates;
        }
        m_changed.notify_all();
    }
    void onEventModified(std::shared_ptr<HistoryItem> item) override {
        std::lock_guard lock(m_mutex);
        if (const auto shown = m_shown.find(item->getId()); shown != m_shown.end()) {
            shown->second = shownOf(*item);
        }
        m_changed.notify_all();
    }
    void onEventsPurged(std::vector<long long> ids, bool chat) override {
        std::lock_guard lock(m_mutex);
        for (const long long id : ids) {
            if (const auto shown = m_shown.find(id); shown != m_shown.end() && shown->second.chat == chat) {
                m_shown.erase(shown);
            }
        }
        m_changed.notify_all();
    }
    void onLocalNumberUpdated() override {}

    /// Waits until the shown events are `expected`; false after a generous deadline.
    bool waitFor(const ShownEvents& expected) {
        std::unique_lock lock(m_mutex);
        if (m_changed.wait_for(lock, 20s, [&] { return m_shown == expected; })) {
            return true;
        }
        for (const auto& [id, shown] : m_shown) {
            std::cerr << "shown " << id << " read " << shown.read << " deleted " << shown.deleted << " remotes "
                      << shown.remotes << "\n";
        }
        for (const auto& [id, shown] : expected) {
            std::cerr << "stored " << id << " read " << shown.read << " deleted " << shown.deleted << " remotes "
                      << shown.remotes << "\n";
        }
        return false;
    }
    ShownEvents shown() const {
        std::lock_guard lock(m_mutex);
        return m_shown;
    }
    int duplicates() const {
        std::lock_guard lock(m_mutex);
        return m_duplicates;
    }

private:
    void readAll() {
        const auto store = m_store.lock();
        if (!store) {
            return;
        }
        const auto calls = store->getCallHistoryItems();
        const auto chats = store->getRecentChatHistoryItems();
        std::lock_guard lock(m_mutex);
        m_shown.clear();
        for (const auto& list : {calls, chats}) {
            for (const auto& item : list ? *list : HistoryItemList{}) {
                m_shown[item->getId()] = shownOf(*item);
            }
        }
        m_changed.notify_all();
    }

    std::weak_ptr<HistoryManager> m_store;  ///< set before the listener is registered
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    ShownEvents m_shown;
    int m_duplicates = 0;
};

/// The calls and chats the file holds, read with a connection of the test's own.
ShownEvents inFile(const std::string& path) {
    ShownEvents events;
    if (!std::filesystem::exists(path)) {
        return events;
    }
    auto reader = HistoryManager::getFileSystemInstance(path, mivo::HistoryOpenMode::ReadOnly);
    if (!reader) {
        ADD_FAILURE() << "the file cannot be read";
        return events;
    }
    for (const auto& list : {reader->getCallHistoryItems(), reader->getRecentChatHistoryItems()}) {
        for (const auto& item : *list) {
            events[item->getId()] = shownOf(*item);
        }
    }
    return events;
}

/// A second process that changes the history when told to, one command byte at a time, and
/// answers each with one byte once the change is committed. Forked before the test's own store
/// makes any thread.
class OtherProcess {
public:
    enum Command : char { kRound = 'r', kReset = 'x', kRecordTwo = 'n', kQuit = 'q' };

    explicit OtherProcess(std::string path)
        : m_path(std::move(path)), m_peer(kQuit, [this](int commands, int answers) { serve(commands, answers); }) {}

    /// True once the other process has done it.
    bool ask(Command command) { return m_peer.ask(command); }

private:
    void serve(int commands, int answers) {
        std::shared_ptr<HistoryManager> store;
        std::vector<long long> calls;
        int round = 0;
        char command = 0;
        while (::read(commands, &command, 1) == 1 && command != kQuit) {
            if (!store) {
                store = HistoryManager::getFileSystemInstance(m_path);
                if (!store) {
                    ::_exit(3);
                }
            }
            if (command == kRound) {
                ++round;
                const long long first = add(*store, call(100 * round));
                const long long second = add(*store, call(100 * round + 1));
                add(*store, chat(100 * round + 2, "chat" + std::to_string(round) + "@example.com"));
                store->markEventsRead(idList({first}));
                store->deleteEvents(idList({second}));
                store->addRemoteParticipant(first, participant("carol@example.com"));
                if (!calls.empty()) {
                    store->purgeEvents(idList({calls.back()}), false);
                    calls.pop_back();
                }
                if (round % 3 == 0) {
                    store->purgeDeletedEvents();
                }
                calls.push_back(first);
            } else if (command == kReset) {
                store->discard();
                std::filesystem::remove_all(std::filesystem::path(m_path).parent_path());
                calls.clear();
            } else if (command == kRecordTwo) {
                add(*store, call(5000));
                add(*store, call(5001));
            }
            const char done = 'k';
            if (::write(answers, &done, 1) != 1) {
                ::_exit(4);
            }
        }
        store.reset();
    }

    std::string m_path;
    testsupport::ForkedPeer m_peer;  ///< after m_path, which the child reads
};

class HistoryManagerOtherProcess : public ::testing::Test {
protected:
    void SetUp() override { std::filesystem::create_directories(std::filesystem::path(path).parent_path()); }

    testsupport::TempDirectory dir;
    const std::string path = dir.file("history/user.sqlite");
};

TEST_F(HistoryManagerOtherProcess, EveryChangeOfAnotherProcessReachesAStoreNobodyCallsOnceAndAResetWins) {
    {
        auto seed = HistoryManager::getFileSystemInstance(path);
        ASSERT_TRUE(seed);
        add(*seed, call(1));
        add(*seed, chat(2));
    }
    OtherProcess other(path);
    auto store = HistoryManager::getFileSystemInstance(path);
    ASSERT_TRUE(store);
    auto mirror = std::make_shared<MirrorListener>();
    mirror->start(store);
    store->addListener(mirror);

    for (int round = 0; round < 8; ++round) {
        ASSERT_TRUE(other.ask(OtherProcess::kRound));
        ASSERT_TRUE(mirror->waitFor(inFile(path))) << "round " << round;
    }
    EXPECT_EQ(mirror->duplicates(), 0);

    // A change asked for an event another process purged changes nothing and tells nobody.
    const ShownEvents before = mirror->shown();
    const long long gone = before.rbegin()->first + 1000;
    store->undeleteEvents(idList({gone}));
    store->markEventsRead(idList({gone}));
    store->flush();
    EXPECT_EQ(mirror->shown(), before);

    // A reset elsewhere empties what this store shows, and it goes on in the file made afterwards:
    // nothing of the old file comes back.
    ASSERT_TRUE(other.ask(OtherProcess::kReset));
    ASSERT_TRUE(mirror->waitFor({}));
    ASSERT_TRUE(other.ask(OtherProcess::kRecordTwo));
    ASSERT_TRUE(mirror->waitFor(inFile(path)));
    const long long mine = add(*store, call(6000));
    store->flush();
    const ShownEvents after = inFile(path);
    EXPECT_EQ(after.size(), 3u);
    EXPECT_EQ(after.count(mine), 1u);
    EXPECT_EQ(mirror->shown(), after);
    EXPECT_EQ(mirror->duplicates(), 0);
}

TEST_F(HistoryManagerOtherProcess, AResetElsewhereIsNotUndoneByTheNextWriteHere) {
    {
        auto seed = HistoryManager::getFileSystemInstance(path);
        ASSERT_TRUE(seed);
        for (int i = 0; i < 5; ++i) {
            add(*seed, call(i));
        }
    }
    OtherProcess other(path);
    auto store = HistoryManager::getFileSystemInstance(path);
    ASSERT_TRUE(store);
    ASSERT_EQ(store->getCallHistoryItems()->size(), 5u);
    ASSERT_TRUE(other.ask(OtherProcess::kRound));
    ASSERT_TRUE(other.ask(OtherProcess::kReset));
    // Written at once, before the watch may have looked: the old file is empty, nothing goes over.
    const long long mine = add(*store, call(7000));
    const ShownEvents stored = inFile(path);
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored.begin()->first, mine);
    EXPECT_EQ(idsOf(store->getCallHistoryItems()), std::vector<long long>{mine});
}

TEST_F(HistoryManagerOtherProcess, AnImportElsewhereIsToldAsANewOpeningNotEventByEvent) {
    auto store = HistoryManager::getFileSystemInstance(path);
    ASSERT_TRUE(store);
    add(*store, call(1));
    auto listener = std::make_shared<RecordingListener>();
    store->addListener(listener);
    auto mirror = std::make_shared<MirrorListener>();
    mirror->start(store);
    store->addListener(mirror);
    runSql(path, "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1500) "
                 "INSERT INTO events (kind, date, duration, call_type, media_type, protocol_type, is_read, is_conf, "
                 "is_deleted) SELECT 1, 100 + i, 0, 1, 1, 1, 0, 0, 0 FROM n");
    ASSERT_TRUE(mirror->waitFor(inFile(path)));
    store->flush();
    EXPECT_TRUE(listener->notes("added").empty());
    EXPECT_EQ(listener->notes("opened").size(), 1u);
    EXPECT_EQ(mirror->shown().size(), 1501u);
}

TEST_F(HistoryManagerOtherProcess, AnInspectorOpenedBeforeAWriterReadsWhatTheWriterWroteAndNeverCallsItDamaged) {
    {
        auto seed = HistoryManager::getFileSystemInstance(path);
        ASSERT_TRUE(seed);
        add(*seed, call(1));
    }
    // The last writer closed the file: the inspector reads it as immutable. The writer's process
    // is forked first and opens the file only at its first command.
    ASSERT_FALSE(std::filesystem::exists(path + "-wal"));
    OtherProcess other(path);
    mivo::logging::LogCapture capture;
    auto inspector = HistoryManager::getFileSystemInstance(path, mivo::HistoryOpenMode::ReadOnly);
    ASSERT_TRUE(inspector);
    ASSERT_EQ(inspector->getCallHistoryItems()->size(), 1u);
    for (int round = 1; round <= 4; ++round) {
        ASSERT_TRUE(other.ask(OtherProcess::kRound));
        const auto calls = inspector->getCallHistoryItems();
        const auto chats = inspector->getRecentChatHistoryItems();
        ASSERT_TRUE(calls && chats) << "round " << round;
        ShownEvents read;
        for (const auto& list : {calls, chats}) {
            for (const auto& item : *list) {
                read[item->getId()] = shownOf(*item);
            }
        }
        EXPECT_EQ(read, inFile(path)) << "round " << round;
    }
    EXPECT_TRUE(storeLines(capture, MIVO_LOG_ERROR).empty());
}

TEST_F(HistoryManagerOtherProcess, AListenerOfAnInspectorThatWasReadBeforeItCameHearsWhatAWriterDoesNext) {
    {
        auto seed = HistoryManager::getFileSystemInstance(path);
        ASSERT_TRUE(seed);
        add(*seed, call(1));
        add(*seed, chat(2));
    }
    OtherProcess other(path);
    auto inspector = HistoryManager::getFileSystemInstance(path, mivo::HistoryOpenMode::ReadOnly);
    ASSERT_TRUE(inspector);
    // Read while nobody listened (an inspection that only reads notes nothing of the file), then
    // listened to: the mirror shows what it read, and then every change of the writer.
    ASSERT_EQ(inspector->getCallHistoryItems()->size(), 1u);
    auto mirror = std::make_shared<MirrorListener>();
    mirror->start(inspector);
    inspector->addListener(mirror);
    for (int round = 0; round < 3; ++round) {
        ASSERT_TRUE(other.ask(OtherProcess::kRound));
        ASSERT_TRUE(mirror->waitFor(inFile(path))) << "round " << round;
    }
    EXPECT_EQ(mirror->duplicates(), 0);
}

} // namespace
} // namespace storetest
