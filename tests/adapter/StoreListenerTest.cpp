// The store listener and the adapter's store-event handlers: what a change in the store does to
// the published lists and what the service's observers hear. Handlers are also called directly
// (the test thread standing in for the services dispatcher) where the store cannot make the case.
#include "PluginHost.h"
#include "PublicationTestSupport.h"

#include "featuresets/adapters/CommunicationServiceAdapter/CommunicationHistoryEventListener.h"
#include "mivologger/LogCapture.h"
#include "mivologger/MivoLogger.h"
#include "services/impl/CommunicationHistoryServiceImpl.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

using namespace MivoUnified;
using publicationtest::DeltaIds;
using publicationtest::deltaIds;
using publicationtest::idsOf;
using publicationtest::makeRecord;
using testsupport::PluginHost;

namespace {

// Follows a store change from the listener, through a handler queued on the services dispatcher,
// to the published call and chat lists and the deltas that observers receive. Tests with the
// StoreEvents fixture work in a started host, where a recorder collects the deltas; they either
// change the real store or call a handler with a made-up record. In both cases runAll() must run
// before lists or deltas are read. The StoreListener tests attach a listener of their own and
// inspect the names of queued tasks instead of the lists.
constexpr auto kAudio = mivo::HistoryMediaTypeAudio;
constexpr auto kChat = mivo::HistoryMediaTypeChat;

/// The handlers at work in a started host.
class StoreEvents : public publicationtest::StartedHost {
protected:
    // Passes id 0 and returns the id under which the record was stored, which the tests then
    // expect in the lists. The base class is named because this overload hides its store().
    long long store(int mediaType, std::int64_t date) { return StartedHost::store(makeRecord(mediaType, 0, date)); }

    /// Hands a record with this id to the added handler, then runs the notification.
    void added(int mediaType, long long id) {
        // Goes round the store, so a test can choose the id and even use one twice, which the
        // store would not produce for it.
        host.adapter()->onEventAdded(makeRecord(mediaType, id));
        host.runAll();
    }

    // Ids come in list order, so comparing them also checks positions.
    std::vector<long long> calls() const { return idsOf(host.service()->getCallEvents()); }
    std::vector<long long> chats() const { return idsOf(host.service()->getChatEvents()); }
};

TEST_F(StoreEvents, AddedRecordGoesToTheListOfItsMediaType) {
    struct Case {
        int mediaType;
        bool call;
        bool chat;
    };
    const Case cases[] = {
        {mivo::HistoryMediaTypeAudio, true, false},
        {mivo::HistoryMediaTypeVideo, true, false},
        {mivo::HistoryMediaTypeChat, false, true},
        {mivo::HistoryMediaTypeFile, false, false},  // no list of its own: ignored
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mediaType);
        // Drops the deltas of the case before; the lists themselves keep growing from case to
        // case, which is why they are saved next.
        recorder->clear();
        const auto callsBefore = calls();
        const auto chatsBefore = chats();

        const long long id = store(c.mediaType, 100);

        // Takes the earlier ids by value and appends the new one on a hit, so the check also
        // demands that a new item goes to the end of its list.
        auto expect = [id](bool hit, std::vector<long long> before) {
            if (hit) {
                before.push_back(id);
            }
            return before;
        };
        EXPECT_EQ(calls(), expect(c.call, callsBefore));
        EXPECT_EQ(chats(), expect(c.chat, chatsBefore));
        // One delta with the id as added and nothing removed.
        const std::vector<DeltaIds> one{{{id}, {}}};
        EXPECT_EQ(deltaIds(recorder->callDeltas()), c.call ? one : std::vector<DeltaIds>{});
        EXPECT_EQ(deltaIds(recorder->chatDeltas()), c.chat ? one : std::vector<DeltaIds>{});
    }
}

TEST_F(StoreEvents, AddedIdAlreadyListedIsAppendedAgain) {
    // The handler does not look for an id already listed: two calls give two items and two
    // separate deltas. Skipping repeats is left to the commit check in handleStoreEvent.
    added(kAudio, 42);
    added(kAudio, 42);

    EXPECT_EQ(calls(), (std::vector<long long>{42, 42}));
    EXPECT_EQ(deltaIds(recorder->callDeltas()), (std::vector<DeltaIds>{{{42}, {}}, {{42}, {}}}));
}

TEST_F(StoreEvents, EmptyAddedRecordIsIgnoredWithADebugLine) {
    publicationtest::AdapterDebugLog debug;
    mivo::logging::LogCapture capture;
    host.adapter()->onEventAdded(nullptr);
    host.runAll();

    EXPECT_TRUE(calls().empty());
    EXPECT_TRUE(recorder->callDeltas().empty());
    EXPECT_TRUE(recorder->chatDeltas().empty());
    EXPECT_EQ(capture.withMessage("mivoEvent is null. ").size(), 1u);
}

TEST_F(StoreEvents, ModifiedRecordInTheStoreReplacesItsItemInPlace) {
    const long long first = store(kAudio, 100);
    const long long second = store(kAudio, 200);
    // Both the list and its first item are held on to. While the old item is alive its address
    // cannot be used again, so the pointer comparisons below are reliable.
    const auto list = host.service()->getCallEvents();
    const auto old = list->at(0);
    ASSERT_EQ(old->getEventId(), first);
    recorder->clear();

    auto changed = makeRecord(kAudio, first, 100);
    changed->setIsRead(true);
    host.store()->updateEvent(changed);
    host.runAll();

    // The same list object must still be published: the item is exchanged inside it, so whoever
    // holds the list sees the change.
    EXPECT_EQ(host.service()->getCallEvents(), list);
    EXPECT_EQ(calls(), (std::vector<long long>{first, second}));
    EXPECT_NE(list->at(0), old);
    EXPECT_TRUE(list->at(0)->getIsRead());
    const auto deltas = recorder->callDeltas();
    ASSERT_EQ(deltas.size(), 1u);
    // A modification is announced as one delta with the new item added and the old one removed,
    // both under the same id.
    EXPECT_EQ(idsOf(deltas[0].added), (std::vector<long long>{first}));
    ASSERT_EQ(deltas[0].removed->size(), 1u);
    EXPECT_EQ(deltas[0].removed->at(0), old);
}

TEST_F(StoreEvents, ModifiedRecordReplacesOnlyTheFirstMatch) {
    struct Case {
        const char* name;
        std::vector<long long> listed;
        std::vector<long long> removed;
    };
    // Ids cannot show a replacement, since old and new item both have id 42. In the second case
    // the list 1, 42, 2, 42 changes at index 1 and keeps its object at index 3; in the first case
    // nothing is exchanged or appended.
    const Case cases[] = {
        {"no match: the list stays, the item is still announced", {1, 2}, {}},
        {"two matches: only the first is replaced", {1, 42, 2, 42}, {42}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The service hands out the live list, so clearing it here empties what the adapter works
        // on.
        host.service()->getCallEvents()->clear();
        for (long long id : c.listed) {
            added(kAudio, id);
        }
        // A copy of the item pointers, not of the shared list, which the handler changes in place.
        const auto before = *host.service()->getCallEvents();
        recorder->clear();

        host.adapter()->onEventModified(makeRecord(kAudio, 42));
        host.runAll();

        const auto after = *host.service()->getCallEvents();
        EXPECT_EQ(calls(), c.listed);
        ASSERT_EQ(after.size(), before.size());
        std::size_t replaced = 0;
        for (std::size_t i = 0; i < after.size(); ++i) {
            // Adds one for each position that now holds a different object.
            replaced += after[i] != before[i];
        }
        EXPECT_EQ(replaced, c.removed.size());
        if (!c.removed.empty()) {
            EXPECT_NE(after[1], before[1]);  // the first 42
            EXPECT_EQ(after[3], before[3]);  // the second stays
        }
        // The added side names 42 in both cases; the removed side is empty when nothing matched.
        EXPECT_EQ(deltaIds(recorder->callDeltas()), (std::vector<DeltaIds>{{{42}, c.removed}}));
    }
}

TEST_F(StoreEvents, ModifiedRecordWithoutAListIsIgnored) {
    publicationtest::AdapterDebugLog debug;
    mivo::logging::LogCapture capture;
    // A file record given to the added handler leaves no line with this message. The two lines
    // counted below come from the modified handler, one for the null record and one for the file
    // record.
    added(mivo::HistoryMediaTypeFile, 42);
    host.adapter()->onEventModified(nullptr);
    host.adapter()->onEventModified(makeRecord(mivo::HistoryMediaTypeFile, 42));
    host.runAll();

    EXPECT_TRUE(recorder->callDeltas().empty());
    EXPECT_TRUE(recorder->chatDeltas().empty());
    const auto ignored = capture.withMessage("mivoEvent is null. ");
    ASSERT_EQ(ignored.size(), 2u);
    // The source line is part of the check, so this number has to be changed whenever the logged
    // line moves.
    EXPECT_EQ(ignored[0].line, 653);
    EXPECT_EQ(ignored[0].function, "MivoUnified::CommunicationHistoryAdapter::onEventModified");
}

TEST_F(StoreEvents, PurgeRemovesEveryItemWithTheIdFromTheChosenListOnly) {
    for (long long id : {42, 7, 42, 42}) {
        added(kAudio, id);
    }
    added(kChat, 42);
    added(kChat, 5);
    // Collects the three call items with id 42 before the purge, to compare the objects themselves
    // with those reported as removed.
    const auto purgedCalls = [&] {
        std::vector<std::shared_ptr<CommunicationHistoryItem>> found;
        for (const auto& item : *host.service()->getCallEvents()) {
            if (item->getEventId() == 42) {
                found.push_back(item);
            }
        }
        return found;
    }();
    recorder->clear();

    struct Step {
        const char* name;
        std::vector<long long> ids;
        bool chat;
        std::vector<long long> calls;
        std::vector<long long> chats;
        std::vector<DeltaIds> callDeltas;
        std::vector<DeltaIds> chatDeltas;
    };
    // The steps run on the same lists, each starting from what the last one left. The large id is
    // 4294967303, whose low 32 bits are 7, so a comparison cut to 32 bits would wrongly take out
    // item 7. It matches nothing, yet an empty delta is sent, whereas an empty id list sends none.
    // In the last step 7 and 42 are looked for among the chats alone, so call 7 stays.
    const Step steps[] = {
        {"no ids: nobody is told", {}, false, {42, 7, 42, 42}, {42, 5}, {}, {}},
        {"an id above 32 bits matches no item", {0x100000000LL + 7}, false, {42, 7, 42, 42}, {42, 5}, {{{}, {}}}, {}},
        {"every call with the id goes, the chats stay", {42}, false, {7}, {42, 5}, {{{}, {42, 42, 42}}}, {}},
        {"chat flag: only the chat list", {7, 42}, true, {7}, {5}, {}, {{{}, {42}}}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        recorder->clear();
        host.adapter()->onEventsPurged(step.ids, step.chat);
        host.runAll();
        EXPECT_EQ(calls(), step.calls);
        EXPECT_EQ(chats(), step.chats);
        EXPECT_EQ(deltaIds(recorder->callDeltas()), step.callDeltas);
        EXPECT_EQ(deltaIds(recorder->chatDeltas()), step.chatDeltas);
        // True for the third step alone, the one that removes calls.
        if (step.ids == std::vector<long long>{42} && !step.chat) {
            // The removed items are the listed objects, in the order they were found.
            EXPECT_EQ(*recorder->callDeltas().at(0).removed, purgedCalls);
        }
    }
}

TEST_F(StoreEvents, PurgeInTheStoreRemovesThePurgedItems) {
    const long long a = store(kAudio, 100);
    const long long b = store(kAudio, 200);
    const long long chat = store(kChat, 300);
    recorder->clear();

    // The false flag selects calls, as it does in the handler, so the chat stays listed.
    host.store()->purgeEvents(std::make_shared<mivo::HistoryIdList>(mivo::HistoryIdList{a}), false);
    host.runAll();

    EXPECT_EQ(calls(), (std::vector<long long>{b}));
    EXPECT_EQ(chats(), (std::vector<long long>{chat}));
    EXPECT_EQ(deltaIds(recorder->callDeltas()), (std::vector<DeltaIds>{{{}, {a}}}));
    EXPECT_TRUE(recorder->chatDeltas().empty());
}

TEST_F(StoreEvents, HandlersDoNothingWhileStopped) {
    // Gives the modified and purge handlers an item they could act on. Without it, an unchanged
    // chat list would not show that they did nothing.
    added(kChat, 5);
    host.stop();
    recorder->clear();
    // Taken after the stop, so the later check shows that the handlers put no new list in its
    // place.
    const auto chatList = host.service()->getChatEvents();

    host.adapter()->onEventAdded(makeRecord(kAudio, 1));
    host.adapter()->onEventAdded(makeRecord(kChat, 2));
    host.adapter()->onEventModified(makeRecord(kChat, 5));
    host.adapter()->onEventsPurged({5}, true);
    host.runAll();

    EXPECT_TRUE(calls().empty());
    EXPECT_EQ(host.service()->getChatEvents(), chatList);
    EXPECT_EQ(chats(), (std::vector<long long>{5}));
    EXPECT_TRUE(recorder->callDeltas().empty());
    EXPECT_TRUE(recorder->chatDeltas().empty());
}

TEST(StoreListener, RelaysQueueTheHandlerOnTheServicesDispatcher) {
    PluginHost host;
    host.inject();
    auto listener = std::make_shared<CommunicationHistoryEventListener>();
    // No store is needed, as the notifications are called by hand. The host is not started and the
    // queued tasks are never run: what counts is that they were queued, and under which name.
    listener->attach(nullptr, host.adapter(), host.factory);
    struct Case {
        std::function<void()> notify;
        const char* operation;
    };
    const Case cases[] = {
        {[&] { listener->onEventAdded(makeRecord(kAudio, 1)); }, "onEventAdded"},
        {[&] { listener->onEventModified(makeRecord(kAudio, 1)); }, "onEventModified"},
        {[&] { listener->onEventsPurged({1}, false); }, "onEventsPurged"},
        {[&] { listener->onLocalNumberUpdated(); }, "onLocalNumberUpdated"},
        // A store that opens late, or again on a new file, has its lists published anew.
        {[&] { listener->onStoreOpened(nullptr); }, "onStoreOpened"},
        {[&] {
             listener->onEventCountChanged(3);
             listener->onStoreClosed(0, nullptr);
         },
         nullptr},  // the other notifications are not relayed
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.operation ? c.operation : "others");
        const auto before = host.services->pendingTaskNames();
        c.notify();
        auto queued = host.services->pendingTaskNames();
        // Removes the tasks that were already waiting, from the injection and earlier cases. This
        // works because none are run in between and new ones join at the end.
        queued.erase(queued.begin(), queued.begin() + static_cast<std::ptrdiff_t>(before.size()));
        if (c.operation) {
            EXPECT_EQ(queued, (std::vector<std::string>{std::string("Calling CommunicationHistoryServiceAdapter::") +
                                                        c.operation + " from CommunicationHistoryEventListener"}));
        } else {
            EXPECT_TRUE(queued.empty());
        }
    }
    // The relays must not put work on the background dispatcher.
    EXPECT_EQ(host.background->pendingCount(), 0u);
}

TEST_F(StoreEvents, AChangeOfACommitTheLastWholeListReadHoldsIsSkipped) {
    const long long id = store(kAudio, 100);
    // The whole list, read after that commit: the change is in it.
    host.adapter()->RequestEvents();
    host.runAll();
    // Nothing was written since RequestEvents(), so this read reports the same commit as the one
    // behind the published list. The check that it is above 0 keeps read - 1 from wrapping round,
    // as the type is unsigned.
    const std::uint64_t read = host.store()->readCallHistoryItems().commit;
    ASSERT_GT(read, 0U);
    ASSERT_EQ(calls(), std::vector<long long>{id});

    struct Case {
        const char* name;
        std::uint64_t commit;  ///< of the change handed to the handler
        bool applied;
    };
    // The limit is inclusive: a change whose commit equals that of the read is skipped, and one
    // commit later is applied. Commit 0 stands for an unknown commit and is applied too.
    const Case cases[] = {
        {"a commit the read holds", read, false},
        {"an earlier commit", read - 1, false},
        {"a later commit", read + 1, true},
        {"a commit not known (the handler called directly)", 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Added: appended again only when the read did not hold it.
        host.adapter()->handleStoreEvent(c.commit, [&] { host.adapter()->onEventAdded(makeRecord(kAudio, id)); });
        host.runAll();
        EXPECT_EQ(calls().size(), c.applied ? 2U : 1U);
        // Purged: every item with the id goes only when the read did not hold the purge.
        host.adapter()->handleStoreEvent(c.commit, [&] { host.adapter()->onEventsPurged({id}, false); });
        host.runAll();
        EXPECT_EQ(calls().size(), c.applied ? 0U : 1U);
        // Back to the stored list for the next case.
        host.adapter()->RequestEvents();
        host.runAll();
        ASSERT_EQ(calls(), std::vector<long long>{id});
    }
}

TEST(StoreListener, DetachedListenerHearsNothingMore) {
    PluginHost host;
    host.inject();
    host.start();
    // Flushes the store first, so that its notifications are in the queue, then counts the waiting
    // relay tasks without running them.
    auto relayed = [&] {
        host.store()->flush();
        const auto names = host.services->pendingTaskNames();
        return std::count(names.begin(), names.end(),
                          "Calling CommunicationHistoryServiceAdapter::onEventAdded from CommunicationHistoryEventListener");
    };
    auto listener = std::make_shared<CommunicationHistoryEventListener>();
    // Detaching before any attach has to be harmless.
    listener->detach();  // never attached: nothing to leave
    listener->attach(host.store(), host.adapter(), host.factory);

    host.store()->addEvent(makeRecord(kAudio, 0, 100), true);
    EXPECT_EQ(relayed(), 2);  // the adapter's own listener and this one
    // Empties the queue, so the next count starts from zero and does not include the two tasks
    // just seen.
    host.runAll();

    listener->detach();
    host.store()->addEvent(makeRecord(kAudio, 0, 200), true);
    // One task is left, from the adapter's own listener, which the detach must not disturb.
    EXPECT_EQ(relayed(), 1);
}

} // namespace
