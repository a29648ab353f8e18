// The history file or its directory removed, moved or replaced while a store has it open.
#include "StoreTestSupport.h"
#include "TempDirectory.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

namespace storetest {
namespace {

namespace fs = std::filesystem;
using mivo::HistoryOpenMode;

/// Renames the file and whichever of its companions are there, as a host moving it aside does.
void renameWithCompanions(const std::string& from, const std::string& to) {
    for (const char* part : {"", "-wal", "-shm"}) {
        if (fs::exists(from + part)) {
            fs::rename(from + part, to + part);
        }
    }
}

struct Moved {
    const char* name;
    std::function<void(const std::string& path)> act;
    std::size_t eventsAfter;      ///< in the file at the path once one more call was recorded
    const char* keptElsewhere;    ///< where the old file lives on (empty: nowhere)
};

const Moved kMoves[] = {
    {"the directory removed", [](const std::string& path) { fs::remove_all(fs::path(path).parent_path()); }, 4, ""},
    {"the file moved aside with its companions",
     [](const std::string& path) { renameWithCompanions(path, path + ".aside"); }, 4, ".aside"},
    // Its -wal and -shm stay at the path: they are moved aside, never taken up by the new file.
    {"the file alone renamed", [](const std::string& path) { fs::rename(path, path + ".aside"); }, 4, ""},
    {"the file replaced by another store's new file",
     [](const std::string& path) {
         fs::remove_all(fs::path(path).parent_path());
         fs::create_directory(fs::path(path).parent_path());
         auto other = HistoryManager::getFileSystemInstance(path);
         add(*other, chat(50, "zed@example.com"));
         other->uninitialize();
     },
     5, ""},
};

/// A store on history/alice.sqlite with three calls, ids 1 to 3.
std::shared_ptr<HistoryManager> storeWithThreeCalls(const std::string& path) {
    fs::create_directories(fs::path(path).parent_path());
    auto store = HistoryManager::getFileSystemInstance(path);
    for (int date = 1; date <= 3; ++date) {
        add(*store, call(date * 100));
    }
    return store;
}

std::size_t eventsIn(const std::string& path) {
    auto store = HistoryManager::getFileSystemInstance(path, HistoryOpenMode::ReadOnly);
    return store ? store->getCallHistoryItems()->size() + store->getRecentChatHistoryItems()->size() : 0;
}

TEST(HistoryManagerMovedFile, TheNextWriteGoesToAFileAtThePathThatHoldsEverythingAcknowledged) {
    for (const auto& move : kMoves) {
        SCOPED_TRACE(move.name);
        testsupport::TempDirectory dir;
        const std::string path = dir.file("history/alice.sqlite");
        auto store = storeWithThreeCalls(path);
        ASSERT_TRUE(store);
        auto listener = std::make_shared<RecordingListener>();
        store->addListener(listener);
        move.act(path);
        mivo::logging::LogCapture capture;

        const long long id = add(*store, call(400));

        EXPECT_GT(id, 3);
        EXPECT_EQ(storeLines(capture, MIVO_LOG_WARNING).size(), 1u);
        EXPECT_TRUE(storeLines(capture, MIVO_LOG_ERROR).empty());
        EXPECT_EQ(store->getCallHistoryItems()->size() + store->getRecentChatHistoryItems()->size(), move.eventsAfter);
        store->flush();
        EXPECT_EQ(listener->notes("opened").size(), 1u);  // listeners read the lists anew
        // A second write finds the file where it is: no second warning.
        add(*store, call(500));
        EXPECT_EQ(storeLines(capture, MIVO_LOG_WARNING).size(), 1u);
        store->uninitialize();
        store.reset();

        EXPECT_EQ(eventsIn(path), move.eventsAfter + 1);
        if (move.keptElsewhere[0] != '\0') {
            EXPECT_EQ(eventsIn(path + move.keptElsewhere), 3u);
        }
    }
}

TEST(HistoryManagerMovedFile, ClosingAStoreWhoseFileWasRemovedKeepsWhatItHeld) {
    testsupport::TempDirectory dir;
    const std::string path = dir.file("history/alice.sqlite");
    auto store = storeWithThreeCalls(path);
    ASSERT_TRUE(store);
    fs::remove_all(dir.file("history"));

    store->uninitialize();

    EXPECT_EQ(eventsIn(path), 3u);
    store->initialize();
    EXPECT_EQ(add(*store, call(400)), 4);
}

TEST(HistoryManagerMovedFile, AStoreThatLetGoOfItsFileBeforeTheRemovalStartsAfresh) {
    // What a reset of user data does. Nothing comes back; the directory is made again only when
    // the store is used.
    struct Case {
        const char* name;
        std::function<void(HistoryManager&)> letGo;
        std::function<void(HistoryManager&)> comeBack;
    };
    const Case cases[] = {
        {"closed, then opened again", [](HistoryManager& s) { s.uninitialize(); },
         [](HistoryManager& s) { s.initialize(); }},
        {"discarded, then used", [](HistoryManager& s) { s.discard(); }, [](HistoryManager&) {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::TempDirectory dir;
        const std::string path = dir.file("history/alice.sqlite");
        auto store = storeWithThreeCalls(path);
        ASSERT_TRUE(store);
        c.letGo(*store);
        fs::remove_all(dir.file("history"));
        EXPECT_FALSE(fs::exists(dir.file("history")));

        c.comeBack(*store);
        mivo::logging::LogCapture capture;
        ASSERT_TRUE(store->getCallHistoryItems());
        EXPECT_TRUE(store->getCallHistoryItems()->empty());
        add(*store, call(400));
        EXPECT_TRUE(storeLines(capture, MIVO_LOG_WARNING).empty());
        store->uninitialize();
        EXPECT_EQ(eventsIn(path), 1u);
    }
}

} // namespace
} // namespace storetest
