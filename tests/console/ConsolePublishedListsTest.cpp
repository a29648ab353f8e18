// The reader of the published lists: one view per item, the same snapshot while nothing was
// announced, and the work cut into short tasks on the services dispatcher.
#include "PublishedLists.h"

#include "ServicesFramework/ManualDispatcher.h"
#include "ServicesFramework/ThreadedDispatcher.h"
#include "objectmodel/CommunicationHistoryItemBaseImpl.h"
#include "services/impl/CommunicationHistoryServiceImpl.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>

namespace console {
namespace {

using MivoUnified::CommunicationHistoryItem;

std::shared_ptr<MivoUnified::CommunicationHistoryItemBaseImpl> itemWithId(std::int32_t id) {
    auto item = std::make_shared<MivoUnified::CommunicationHistoryItemBaseImpl>(nullptr);
    item->setEventId(id);
    item->setDatetime(1000 + id);
    return item;
}

MivoUnified::PropertyList<CommunicationHistoryItem> itemsUpTo(std::int32_t count) {
    auto items = std::make_shared<std::vector<std::shared_ptr<CommunicationHistoryItem>>>();
    for (std::int32_t id = 1; id <= count; ++id) {
        items->push_back(itemWithId(id));
    }
    return items;
}

struct Reading {
    std::shared_ptr<const HistorySnapshot> snapshot;
    std::size_t tasks = 0;  ///< tasks the services dispatcher ran for it
};

/// Reads on another thread while this one plays the services dispatcher, one task at a time.
Reading readStepping(PublishedLists& lists, Processing::ManualDispatcher& services, std::uint64_t generation) {
    auto pending = std::async(std::launch::async, [&] { return lists.read(generation); });
    Reading reading;
    while (pending.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) {
        reading.tasks += services.runPending();
    }
    reading.snapshot = pending.get();
    return reading;
}

std::vector<std::int64_t> idsOf(const std::vector<ItemRef>& items) {
    std::vector<std::int64_t> ids;
    for (const auto& item : items) {
        ids.push_back(item->id);
    }
    return ids;
}

TEST(ConsolePublishedListsTest, ViewsAreMadeOncePerItemInShortTasksAndReusedWhileNothingWasAnnounced) {
    auto services = std::make_shared<Processing::ManualDispatcher>("services");
    auto service = std::make_shared<MivoUnified::CommunicationHistoryServiceImpl>(nullptr);
    const auto count = static_cast<std::int32_t>(2 * PublishedLists::kStepItems + 10);
    auto calls = itemsUpTo(count);
    service->setCallEvents(calls);
    service->setChatEvents(itemsUpTo(0));
    PublishedLists lists(service, services);

    const auto first = readStepping(lists, *services, 0);
    ASSERT_EQ(first.snapshot->calls.size(), static_cast<std::size_t>(count));
    EXPECT_EQ(first.snapshot->calls.front()->id, 1);
    EXPECT_EQ(first.snapshot->calls.back()->id, count);
    EXPECT_EQ(lists.viewsMade(), static_cast<std::uint64_t>(count));
    // Nobody waited behind more than kStepItems new views.
    EXPECT_GE(first.tasks, 3u);

    // Nothing announced since: the same snapshot, no view made, one short task.
    const auto again = readStepping(lists, *services, 0);
    EXPECT_EQ(again.snapshot, first.snapshot);
    EXPECT_EQ(again.tasks, 1u);
    EXPECT_EQ(lists.viewsMade(), static_cast<std::uint64_t>(count));

    // A changed event comes as a new item in the old one's place, then is announced: only its view
    // is made, and every other view is shared with the earlier snapshot.
    auto changed = itemWithId(5);
    changed->setIsRead(true);
    (*calls)[4] = changed;
    const auto afterChange = readStepping(lists, *services, 1);
    EXPECT_EQ(lists.viewsMade(), static_cast<std::uint64_t>(count) + 1);
    EXPECT_TRUE(afterChange.snapshot->calls[4]->read);
    EXPECT_EQ(afterChange.snapshot->calls[3], first.snapshot->calls[3]);

    // An item appended and a whole list replaced are seen without an announcement counted: the
    // vectors tell.
    calls->push_back(itemWithId(count + 1));
    EXPECT_EQ(readStepping(lists, *services, 1).snapshot->calls.size(), static_cast<std::size_t>(count) + 1);
    service->setCallEvents(itemsUpTo(3));
    EXPECT_EQ(idsOf(readStepping(lists, *services, 1).snapshot->calls), (std::vector<std::int64_t>{1, 2, 3}));
}

TEST(ConsolePublishedListsTest, AReadAfterTheDispatcherStoppedGivesEmptyListsInsteadOfWaitingForever) {
    auto services = std::make_shared<Processing::ThreadedDispatcher>("services");
    auto service = std::make_shared<MivoUnified::CommunicationHistoryServiceImpl>(nullptr);
    service->setCallEvents(itemsUpTo(3));
    PublishedLists lists(service, services);
    // A dispatcher that was shut down drops what is queued on it.
    services->shutdown();
    EXPECT_TRUE(lists.read(0)->calls.empty());
}

} // namespace
} // namespace console
