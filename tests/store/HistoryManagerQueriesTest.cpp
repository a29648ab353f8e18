// The store's paged reads: pages of a list in its order (ties on the date broken by id, across
// page boundaries), one event by id, the counts of a list, and a backup; and what they give when
// the store cannot be read.
#include "StoreTestSupport.h"
#include "TempDirectory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace storetest {
namespace {

using mivo::HistoryPosition;
using mivo::HistoryTally;

/// Every event of the list, read `pageSize` at a time, each page starting after the last event of
/// the page before.
std::vector<long long> readInPages(HistoryManager& store, bool chat, std::size_t pageSize) {
    std::vector<long long> ids;
    HistoryPosition after;
    for (;;) {
        const auto page = store.readPage(chat, after, pageSize);
        EXPECT_TRUE(page);
        if (!page || page->empty()) {
            return ids;
        }
        EXPECT_LE(page->size(), pageSize);
        for (const auto& item : *page) {
            ids.push_back(item->getId());
        }
        after = {page->back()->getDate(), page->back()->getId()};
    }
}

TEST(HistoryManagerQueries, PagesGiveEachEventOnceInTheListsOrderAcrossEqualDates) {
    testsupport::TempDirectory dir;
    auto store = HistoryManager::getFileSystemInstance(dir.file("history.sqlite"));
    ASSERT_TRUE(store);
    // Many events share a date, so page boundaries fall between events of one date; chats and an
    // event of another media type are interleaved and must stay out of the call list.
    store->runBatch([&] {
        for (int i = 0; i < 50; ++i) {
            add(*store, call(1000 + i / 7));
            add(*store, chat(1000 + i / 3));
        }
        add(*store, event(mivo::HistoryMediaTypeUnknown, 1003));
    });
    const auto calls = idsOf(store->getCallHistoryItems());
    const auto chats = idsOf(store->getRecentChatHistoryItems());
    ASSERT_EQ(calls.size(), 50u);

    for (const std::size_t pageSize : {1u, 3u, 7u, 49u, 50u, 1000u}) {
        SCOPED_TRACE(pageSize);
        EXPECT_EQ(readInPages(*store, false, pageSize), calls);
        EXPECT_EQ(readInPages(*store, true, pageSize), chats);
    }
    EXPECT_TRUE(store->readPage(false, {}, 0)->empty());

    // A page keeps every field of the records, as the whole list does.
    const auto page = store->readPage(false, {}, 1);
    ASSERT_EQ(page->size(), 1u);
    expectSameEvent(*page->front(), *store->getCallHistoryItems()->front());
}

TEST(HistoryManagerQueries, ReadsOneEventByIdWhateverItsList) {
    testsupport::TempDirectory dir;
    auto store = HistoryManager::getFileSystemInstance(dir.file("history.sqlite"));
    ASSERT_TRUE(store);
    const auto stored = chat(500, "dee@example.com");
    const long long id = add(*store, stored);

    const auto found = store->readEvent(id);
    ASSERT_TRUE(found);
    ASSERT_TRUE(*found);
    expectSameEvent(**found, *stored);
    const auto missing = store->readEvent(id + 1);
    ASSERT_TRUE(missing) << "an unknown id is no failure to read";
    EXPECT_FALSE(*missing);
}

TEST(HistoryManagerQueries, TalliesCountByTypeAndFlagsAndAddUpDurations) {
    testsupport::TempDirectory dir;
    auto store = HistoryManager::getFileSystemInstance(dir.file("history.sqlite"));
    ASSERT_TRUE(store);
    std::vector<long long> missed;
    for (int i = 0; i < 3; ++i) {
        auto item = call(100 + i);
        item->setCallType(mivo::HistoryCallTypeMissed);
        item->setDuration(0);
        missed.push_back(add(*store, item));
    }
    add(*store, call(200));  // received, 60 s
    add(*store, call(201));
    add(*store, chat(300));
    store->markEventsRead(idList({missed[0]}));
    store->deleteEvents(idList({missed[1]}));

    const auto calls = store->tallyEvents(false);
    ASSERT_TRUE(calls);
    auto count = [&](int callType, bool read, bool deleted) {
        const auto found = std::find_if(calls->begin(), calls->end(), [&](const HistoryTally& tally) {
            return tally.callType == callType && tally.read == read && tally.deleted == deleted;
        });
        return found == calls->end() ? std::make_pair(0LL, 0LL) : std::make_pair(found->count, found->totalDuration);
    };
    EXPECT_EQ(count(mivo::HistoryCallTypeMissed, false, false), std::make_pair(1LL, 0LL));
    EXPECT_EQ(count(mivo::HistoryCallTypeMissed, true, false), std::make_pair(1LL, 0LL));
    EXPECT_EQ(count(mivo::HistoryCallTypeMissed, false, true), std::make_pair(1LL, 0LL));
    EXPECT_EQ(count(mivo::HistoryCallTypeReceived, false, false), std::make_pair(2LL, 120LL));
    EXPECT_EQ(calls->size(), 4u);
    const auto chats = store->tallyEvents(true);
    ASSERT_TRUE(chats);
    ASSERT_EQ(chats->size(), 1u);
    EXPECT_EQ(chats->front().count, 1);

    // The same from the indexes: of the three missed calls one is neither read nor deleted.
    const auto counts = store->countEvents();
    ASSERT_TRUE(counts);
    EXPECT_EQ(counts->calls, 5);
    EXPECT_EQ(counts->chats, 1);
    EXPECT_EQ(counts->unreadMissedCalls, 1);
    store->markEventsUnread(idList({missed[0]}));
    EXPECT_EQ(store->countEvents()->unreadMissedCalls, 2);
}

TEST(HistoryManagerQueries, ABackupCopiesWhatTheJournalHoldsAndNeverWritesOverAnything) {
    testsupport::TempDirectory dir;
    auto store = HistoryManager::getFileSystemInstance(dir.file("history.sqlite"));
    ASSERT_TRUE(store);
    add(*store, call(100));
    add(*store, chat(200));  // still in the -wal: the writer keeps it open
    mivo::logging::LogCapture capture;

    const std::string copyPath = dir.file("copy.sqlite");
    ASSERT_TRUE(store->backupTo(copyPath));
    auto copy = HistoryManager::getFileSystemInstance(copyPath, mivo::HistoryOpenMode::ReadOnly);
    ASSERT_TRUE(copy);
    EXPECT_EQ(idsOf(copy->getCallHistoryItems()), idsOf(store->getCallHistoryItems()));
    EXPECT_EQ(idsOf(copy->getRecentChatHistoryItems()), idsOf(store->getRecentChatHistoryItems()));
    copy->uninitialize();

    // A file or a link at the path is left as it is (the link's target too).
    const std::string taken = dir.file("taken");
    writeFile(taken, "keep me");
    const std::string link = dir.file("link");
    std::filesystem::create_symlink(taken, link);
    for (const auto& path : {taken, link}) {
        SCOPED_TRACE(path);
        EXPECT_FALSE(store->backupTo(path));
    }
    EXPECT_EQ(readFile(taken), "keep me");
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(idsOf(store->getCallHistoryItems()).size(), 1u) << "a failed copy leaves the store in use";
}

TEST(HistoryManagerQueries, AClosedStoreGivesNothingRatherThanAnEmptyHistory) {
    testsupport::TempDirectory dir;
    auto store = HistoryManager::getFileSystemInstance(dir.file("history.sqlite"));
    ASSERT_TRUE(store);
    add(*store, call(100));
    store->uninitialize();
    mivo::logging::LogCapture capture;

    EXPECT_FALSE(store->readPage(false, {}, 10));
    EXPECT_FALSE(store->readEvent(1));
    EXPECT_FALSE(store->tallyEvents(false));
    EXPECT_FALSE(store->countEvents());
    EXPECT_FALSE(store->backupTo(dir.file("copy.sqlite")));
    EXPECT_FALSE(std::filesystem::exists(dir.file("copy.sqlite")));
}

} // namespace
} // namespace storetest
