// Whole-list publication of the call and chat lists: what the store holds reaches the service's
// lists in the store's order, and its observers hear every item as added.
#include "PluginHost.h"
#include "PublicationTestSupport.h"

#include "mivologger/LogCapture.h"
#include "mivologger/MivoLogger.h"
#include "objectmodel/CommunicationHistoryService.h"
#include "services/impl/CommunicationHistoryServiceImpl.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <thread>
#include <vector>

using namespace MivoUnified;
using publicationtest::DeltaIds;
using publicationtest::deltaIds;
using publicationtest::idsOf;
using publicationtest::ItemList;
using publicationtest::makeRecord;
using publicationtest::ParticipantFields;
using testsupport::PluginHost;
using testsupport::ServiceObserverRecorder;

namespace {

using RunningHost = publicationtest::StartedHost;

/// The two whole lists: how they are asked for, read from the store and from the service.
struct WholeList {
    const char* name;
    int mediaType;
    // Starts an asynchronous whole-list read. Nothing changes in the service until the test drains
    // the dispatchers with host.runAll().
    std::function<void(CommunicationHistoryAdapter&)> request;
    // Hands out the service's shared pointer itself and not a copy of the vector, so a test can
    // tell a replaced list from one changed in place by comparing addresses.
    std::function<ItemList(CommunicationHistoryServiceImpl&)> published;
    // Returns by value: the lambdas dereference the manager's pointer and copy the vector, so an
    // order read before a request is a snapshot that later changes in the store cannot alter.
    std::function<std::vector<std::shared_ptr<mivo::HistoryItem>>(mivo::HistoryManager&)> stored;
    std::function<std::vector<ServiceObserverRecorder::Delta>(ServiceObserverRecorder&)> deltas;
};

// The entries of a row belong together: a record stored with the row's mediaType has to land in
// the list that its request, published, stored and deltas entries deal with. A row that mixed
// calls and chats would fail at the first size check or compare unrelated lists.
const WholeList kWholeLists[] = {
    {"calls", mivo::HistoryMediaTypeAudio, [](CommunicationHistoryAdapter& a) { a.RequestEvents(); },
     [](CommunicationHistoryServiceImpl& s) { return s.getCallEvents(); },
     [](mivo::HistoryManager& m) { return *m.getCallHistoryItems(); },
     [](ServiceObserverRecorder& r) { return r.callDeltas(); }},
    {"chats", mivo::HistoryMediaTypeChat, [](CommunicationHistoryAdapter& a) { a.RequestRecentChatEvents(); },
     [](CommunicationHistoryServiceImpl& s) { return s.getChatEvents(); },
     [](mivo::HistoryManager& m) { return *m.getRecentChatHistoryItems(); },
     [](ServiceObserverRecorder& r) { return r.chatDeltas(); }},
};

// Store-side counterpart of idsOf(), so that both sides can be compared as plain ids. It keeps the
// order of the records and expects no null entry.
std::vector<long long> recordIds(const std::vector<std::shared_ptr<mivo::HistoryItem>>& records) {
    std::vector<long long> ids;
    for (const auto& record : records) {
        ids.push_back(record->getId());
    }
    return ids;
}

// Both kinds run on the same started host. That works because calls and chats are kept in separate
// lists: the chats pass still finds exactly three records although the calls pass has left four
// behind.
TEST_F(RunningHost, WholeListKeepsTheStoreOrderAndReplacesTheVector) {
    for (const WholeList& kind : kWholeLists) {
        SCOPED_TRACE(kind.name);
        // Dates out of id order, so the store's order (newest first) is not the order of adding.
        for (std::int64_t date : {200, 100, 300}) {
            store(makeRecord(kind.mediaType, 0, date));
        }
        // If the three adds get the ids 1, 2, 3 for the dates 200, 100, 300, newest first gives 3,
        // 1, 2, which neither adding order nor reversed adding order would produce.
        const auto storeOrder = recordIds(kind.stored(*host.store()));
        ASSERT_EQ(storeOrder.size(), 3u);
        // Drops the deltas of the three single adds; otherwise the check for exactly one delta
        // below would count them too.
        recorder->clear();
        // Holding this pointer keeps the old vector alive until the comparison below. Were it
        // released, a new vector could be allocated at the same address and look like the old one.
        const ItemList before = kind.published(*host.service());

        kind.request(*host.adapter());
        host.runAll();

        const ItemList after = kind.published(*host.service());
        EXPECT_NE(after.get(), before.get());
        EXPECT_EQ(idsOf(after), storeOrder);
        // All three records were listed before the request, yet they are expected as added and
        // nothing as removed: the delta of a whole-list publication is the full new list, not the
        // difference from the old one.
        EXPECT_EQ(deltaIds(kind.deltas(*recorder)), (std::vector<DeltaIds>{{storeOrder, {}}}));

        // A single added record extends the vector just published, in place.
        recorder->clear();
        // Date 50 is older than the other three, so the end of the vector is this record's place
        // in the store's order as well.
        const long long added = store(makeRecord(kind.mediaType, 0, 50));
        // The same pointer means that `after`, taken before this add, grows with it. Whoever keeps
        // a published list sees later additions, as the size of 4 on the next line shows.
        EXPECT_EQ(kind.published(*host.service()).get(), after.get());
        EXPECT_EQ(after->size(), 4u);
        EXPECT_EQ(after->back()->getEventId(), added);
        EXPECT_EQ(deltaIds(kind.deltas(*recorder)), (std::vector<DeltaIds>{{{added}, {}}}));
    }
}

TEST_F(RunningHost, AnEmptyStorePublishesAnEmptyList) {
    host.adapter()->RequestEvents();
    host.runAll();

    ASSERT_NE(host.service()->getCallEvents(), nullptr);
    EXPECT_TRUE(host.service()->getCallEvents()->empty());
    const auto deltas = recorder->callDeltas();
    // An empty result still counts as a publication and is announced once. Both vectors of the
    // delta are present but empty, so an observer can tell it from silence.
    ASSERT_EQ(deltas.size(), 1u);
    ASSERT_NE(deltas[0].added, nullptr);
    ASSERT_NE(deltas[0].removed, nullptr);
    EXPECT_TRUE(deltas[0].added->empty());
    EXPECT_TRUE(deltas[0].removed->empty());
}

// Uses a bare PluginHost because the fixture would start it. Here inject() runs without start(),
// which is what leaves the adapter without an open store.
TEST(Publication, RequestsWithoutAnOpenStoreOnlyLog) {
    // Has to exist before the requests, since the expected records are debug records; its
    // destructor switches debug logging off again for the tests that follow.
    publicationtest::AdapterDebugLog debug;
    mivo::logging::LogCapture capture;
    PluginHost host;
    host.inject();
    auto recorder = std::make_shared<ServiceObserverRecorder>();
    recorder->attach(host.service());
    // Kept as shared pointers, so the equality checks below compare identity: a request must not
    // swap in another list, not even an equally empty one.
    const ItemList calls = host.service()->getCallEvents();
    const ItemList chats = host.service()->getChatEvents();

    host.adapter()->RequestEvents();
    host.adapter()->RequestRecentChatEvents();
    host.runAll();

    EXPECT_EQ(host.service()->getCallEvents(), calls);
    EXPECT_EQ(host.service()->getChatEvents(), chats);
    EXPECT_TRUE(recorder->callDeltas().empty());
    EXPECT_TRUE(recorder->chatDeltas().empty());
    struct Expected {
        const char* message;
        int line;
        const char* function;
    };
    // Message, line and function are compared literally. A change to what the adapter's two log
    // calls report therefore needs the same change in this table.
    for (const Expected& e : {Expected{"Request events", 238, "MivoUnified::CommunicationHistoryAdapter::RequestEvents"},
                              Expected{"Request recent chats events", 256,
                                       "MivoUnified::CommunicationHistoryAdapter::RequestRecentChatEvents"}}) {
        const auto records = capture.withMessage(e.message);
        ASSERT_EQ(records.size(), 1u) << e.message;
        EXPECT_EQ(records[0].line, e.line);
        EXPECT_EQ(records[0].function, e.function);
        EXPECT_EQ(records[0].level, MIVO_LOG_DEBUG);
    }
}

TEST_F(RunningHost, AWholeListReachingAStoppedFeatureSetPublishesNothing) {
    store(makeRecord(mivo::HistoryMediaTypeChat, 0, 100));
    store(makeRecord(mivo::HistoryMediaTypeAudio, 0, 200));
    const ItemList chats = host.service()->getChatEvents();
    ASSERT_EQ(chats->size(), 1u);
    recorder->clear();

    // Both lists are read while started; the stop comes before their publication has run.
    host.adapter()->RequestEvents();
    host.adapter()->RequestRecentChatEvents();
    // Drains the background dispatcher alone. The store has then been read and the publications
    // wait on the services dispatcher, which is the gap the stop has to fall into.
    host.background->runUntilIdle();
    // Proves that both publications are really pending. Without it the test could pass simply
    // because there was nothing left to suppress.
    ASSERT_GE(host.services->pendingCount(), 2u);
    host.adapter()->StopFeatureSet(PluginHost::kFeatureSetType, nullptr);
    host.runAll();

    // The two lists behave differently at a stop: the call list is expected empty, while the chat
    // list keeps its vector and its one item. Emptying the calls is not announced either, as the
    // missing call delta shows.
    EXPECT_TRUE(host.service()->getCallEvents()->empty());
    EXPECT_EQ(host.service()->getChatEvents(), chats);
    EXPECT_EQ(chats->size(), 1u);
    EXPECT_TRUE(recorder->callDeltas().empty());
    EXPECT_TRUE(recorder->chatDeltas().empty());
}

TEST_F(RunningHost, MediaTypeSelectsTheList) {
    struct Case {
        mivo::HistoryMediaType mediaType;
        // Expected number of occurrences of the new id, so an item published twice fails just as a
        // missing one does.
        int inCalls;
        int inChats;
    };
    const Case cases[] = {
        {mivo::HistoryMediaTypeAudio, 1, 0},
        {mivo::HistoryMediaTypeVideo, 1, 0},
        {mivo::HistoryMediaTypeChat, 0, 1},
        // Stored, but published in neither list.
        {mivo::HistoryMediaTypeFile, 0, 0},
        {mivo::HistoryMediaTypeUnknown, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.mediaType));
        const long long id = store(makeRecord(c.mediaType));
        // The lists grow from case to case on the same host, which is why the checks count this
        // record's id and do not compare whole lists.
        const auto calls = idsOf(host.service()->getCallEvents());
        const auto chats = idsOf(host.service()->getChatEvents());
        EXPECT_EQ(std::count(calls.begin(), calls.end(), id), c.inCalls);
        EXPECT_EQ(std::count(chats.begin(), chats.end(), id), c.inChats);
    }
}

// A record whose local line id is not a number cannot become an item: the lists and observers are
// left as they were, the dispatcher logs the error and goes on, and storeLock is free again.
TEST_F(RunningHost, AnUnbuildableRecordChangesNoListAndBlocksNothing) {
    mivo::logging::LogCapture capture;
    // Gives the list one item, so that a list left alone can be told from one that was emptied.
    const long long good = store(makeRecord(mivo::HistoryMediaTypeAudio, 0, 100));
    recorder->clear();
    const ItemList calls = host.service()->getCallEvents();
    // The fields are positional and the last one is lineId, so "a3" is the line id that cannot be
    // converted.
    const ParticipantFields badLine{"alice@example.com", "", "", "", 0, "a3"};

    store(makeRecord(mivo::HistoryMediaTypeAudio, 0, 200, {}, &badLine));  // the added handler fails
    host.adapter()->RequestEvents();  // and so does the whole-list build
    host.runAll();

    EXPECT_EQ(host.service()->getCallEvents(), calls);
    EXPECT_EQ(idsOf(calls), (std::vector<long long>{good}));
    EXPECT_TRUE(recorder->callDeltas().empty());
    // Each text names the task that failed, which shows that the add and the whole-list request
    // were reported separately. The escaped quote is part of the logged text.
    EXPECT_TRUE(capture.contains("Calling CommunicationHistoryServiceAdapter::onEventAdded from "
                                 "CommunicationHistoryEventListener\" on"));
    EXPECT_TRUE(capture.contains("Calling CommunicationHistoryAdapter::onCallEventsChanged from "
                                 "CommunicationHistoryAdapter\" on"));

    bool started = false;
    // Asked from another thread because a recursive lock still held by this one would let its own
    // thread pass. A lock left behind shows as a hang in join(), not as a failed check.
    std::thread other([&] { started = host.adapter()->IsFeatureSetStarted(PluginHost::kFeatureSetType); });
    other.join();
    EXPECT_TRUE(started);

    // The unbuildable record is still in the store, but a single add does not have to build it
    // again, so the next call is published normally.
    const long long next = store(makeRecord(mivo::HistoryMediaTypeAudio, 0, 300));
    EXPECT_EQ(deltaIds(recorder->callDeltas()), (std::vector<DeltaIds>{{{next}, {}}}));
}

TEST(Publication, StoredEventsArePublishedAtStartAndNewOnesReachListNotifiers) {
    PluginHost host;
    host.inject();
    host.start();
    auto earlier = makeRecord(mivo::HistoryMediaTypeAudio, 0, 100);
    host.store()->addEvent(earlier, true);
    host.stop();

    host.start();
    EXPECT_EQ(idsOf(host.service()->getCallEvents()), (std::vector<long long>{earlier->getId()}));

    std::vector<publicationtest::DeltaIds> heard;
    // Connected after the second start, so the publication made at start is not heard and `heard`
    // holds the later call alone.
    auto connection = host.service()->getCommunicationHistoryServiceNotifiers()->getCallEventsNotifier()->connect(
        [&heard](bool reset, ItemList added, ItemList removed) {
            EXPECT_FALSE(reset);
            heard.push_back({idsOf(added), idsOf(removed)});
        });
    auto later = makeRecord(mivo::HistoryMediaTypeAudio, 0, 200);
    host.store()->addEvent(later, true);
    host.runAll();

    EXPECT_EQ(heard, (std::vector<DeltaIds>{{{later->getId()}, {}}}));
    // The call dated 200 stands behind the one dated 100, although the store's order is newest
    // first: a single add appends, and the store's order returns with a whole-list publication.
    EXPECT_EQ(idsOf(host.service()->getCallEvents()), (std::vector<long long>{earlier->getId(), later->getId()}));
}

} // namespace
