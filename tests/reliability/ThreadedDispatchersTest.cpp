// Recording, publication and reset on real threaded dispatchers, where the debug check sees every
// handler and Impl half that runs on the wrong one; and that check itself.
#include "ReliabilityTestSupport.h"

#include "PluginAccess.h"

#include "NerraCoreUtils/FunctionTask.h"
#include "ServicesFramework/InProcessSystemService.h"
#include "ServicesFramework/SimpleContact.h"
#include "mivocommunicationhistory/HistoryManager.h"
#include "mivologger/MivoLogger.h"
#include "objectmodel/CommunicationHistoryServiceObserver.h"
#include "objectmodel/CommunicationHistoryTypes.h"
#include "services/impl/CommunicationHistoryServiceImpl.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace reliability {
namespace {

using MivoUnified::CommunicationHistoryAdapter;
using MivoUnified::ContactList;

// Runs the adapter on real threaded dispatchers and compares what the service published with what
// the store holds after recording, changing, requesting and resetting. StartedHost brings up a
// host with an observer; the tests then send work through the adapter and call quiesce before they
// read, because that work runs on other threads. The last test uses a host that is never started
// and provokes the check that reports work on the wrong dispatcher.
ContactList contactsOf(const std::vector<std::string>& jids) {
    auto list = std::make_shared<std::vector<std::shared_ptr<MivoUnified::Contact>>>();
    for (const auto& jid : jids) {
        list->push_back(std::make_shared<MivoUnified::SimpleContact>(jid, jid));
    }
    return list;
}

void recordCall(CommunicationHistoryAdapter& adapter, const std::string& jid, std::int64_t date) {
    adapter.AddCallHistoryEvent(contactsOf({jid}), date, 0, 30,
                                MivoUnified::CommunicationHistoryCallTypeEnum::CallTypePlaced, false, "5551234", "", MivoUnified::PhoneNumberTypeEnum::PhoneNumberWork,
                                MivoUnified::CommunicationHistoryCallProtocolTypeEnum::CallProtocolSoftPhone);
}

/// By id: the store reads newest first, the published lists keep the order of arrival.
std::vector<Row> byId(std::vector<Row> rows) {
    std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.id < b.id; });
    return rows;
}
// Needs an open store, so call this and storedChats only on a host that was started and has
// settled.
std::vector<Row> storedCalls(ThreadedHost& host) { return byId(rowsOf(*host.store()->getCallHistoryItems())); }
std::vector<Row> storedChats(ThreadedHost& host) { return byId(rowsOf(*host.store()->getRecentChatHistoryItems())); }

/// The published lists hold what the store holds.
void expectPublishedAsStored(ThreadedHost& host) {
    const auto [calls, chats] = publishedRows(host);
    EXPECT_EQ(byId(calls), storedCalls(host));
    EXPECT_EQ(byId(chats), storedChats(host));
}

/// Started on threaded dispatchers, with an observer on the service.
struct StartedHost {
    // Inject comes before start, and the observer is added only after the start has settled, so
    // its counters leave out what the start itself announced.
    StartedHost() {
        host.inject();
        host.start();
        host.quiesce();
        adapter = host.adapter();
        // The service is handed only a weak pointer; the observer member is what keeps the counter
        // alive.
        host.service()->addObserver(std::weak_ptr<MivoUnified::CommunicationHistoryServiceObserver>(observer));
    }

    /// Records a call with Bob and a chat with Carol and waits until they are published.
    void recordCallAndChat() {
        recordCall(*adapter, "bob@example.com", 1000);
        adapter->AddRecentChatsEvent(contactsOf({"carol@example.com"}), 2000);
        host.quiesce();
    }

    // Declared first and so destroyed last: the observer and the adapter reference are released
    // while the host still exists.
    ThreadedHost host;
    std::shared_ptr<CommunicationHistoryAdapter> adapter;
    // The default initializer runs before the constructor's body, which already hands this object
    // to the service.
    std::shared_ptr<ListChangeCounter> observer = std::make_shared<ListChangeCounter>();
};

TEST(ThreadedDispatchers, RecordedCallsAndChatsAndTheirChangesAreWhatIsPublished) {
    StartedHost started;
    ThreadedHost& host = started.host;
    auto& adapter = started.adapter;
    for (int i = 0; i < 5; ++i) {
        recordCall(*adapter, "bob@example.com", 1000 + i);
    }
    adapter->AddRecentChatsEvent(contactsOf({"carol@example.com"}), 2000);
    adapter->AddRecentChatsEvent(contactsOf({"dave@example.com"}), 2001);
    host.quiesce();
    // Stop here if the counts differ, since the positions used below index into these five calls
    // and front() needs a chat.
    ASSERT_EQ(storedCalls(host).size(), 5u);
    ASSERT_EQ(storedChats(host).size(), 2u);

    const auto ids = [&](std::initializer_list<std::size_t> positions) {
        // Positions refer to the calls in id order, read from the store afresh each time: position
        // 0 is the lowest id stored at that moment.
        const auto calls = storedCalls(host);
        auto list = std::make_shared<std::vector<long long>>();
        for (auto position : positions) {
            list->push_back(calls[position].id);
        }
        return list;
    };
    adapter->MarkEventsRead(ids({0, 1}));
    adapter->DeleteEvents(ids({2}));
    adapter->PurgeEvents(ids({3}));
    adapter->DeleteRecentChatEvents(std::make_shared<std::vector<long long>>(
        std::vector<long long>{storedChats(host).front().id}));
    host.quiesce();

    expectPublishedAsStored(host);
    const auto [calls, chats] = publishedRows(host);
    // Five calls less the purged one make four: the call passed to DeleteEvents still counts in
    // the list, and marking as read removes nothing.
    EXPECT_EQ(calls.size(), 4u);
    // For chats a delete does take the row out, so one of the two is left.
    EXPECT_EQ(chats.size(), 1u);
    EXPECT_GT(started.observer->calls.load(), 0);
    EXPECT_GT(started.observer->chats.load(), 0);
}

TEST(ThreadedDispatchers, RequestedListsAreAnnouncedWhole) {
    StartedHost started;
    started.recordCallAndChat();
    // recordCallAndChat has already waited for the host to settle, so no late announcement of the
    // recording can slip into the difference measured below.
    const long callsBefore = started.observer->calls.load();
    const long chatsBefore = started.observer->chats.load();

    started.adapter->RequestEvents();
    started.adapter->RequestRecentChatEvents();
    started.host.quiesce();

    // Exactly one more announcement for each request; a second one would mean the list was
    // published in pieces or twice.
    EXPECT_EQ(started.observer->calls.load(), callsBefore + 1);
    EXPECT_EQ(started.observer->chats.load(), chatsBefore + 1);
    expectPublishedAsStored(started.host);
}

TEST(ThreadedDispatchers, ResetEmptiesBothListsAndWhatIsRecordedAfterIsKept) {
    StartedHost started;
    ThreadedHost& host = started.host;
    started.recordCallAndChat();

    EXPECT_EQ(host.system->resetDataManager()->resetUserData(0), 1u);
    // Let the work that follows the reset finish before reading the published lists.
    host.quiesce();
    {
        // The inner block lets the names calls and chats be bound again after the next recording.
        const auto [calls, chats] = publishedRows(host);
        EXPECT_TRUE(calls.empty());
        EXPECT_TRUE(chats.empty());
    }

    recordCall(*started.adapter, "dave@example.com", 3000);
    host.quiesce();
    const auto [calls, chats] = publishedRows(host);
    // Must hold before front() is used, which is undefined on an empty list.
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls.front().date, 3000);
    EXPECT_EQ(byId(calls), storedCalls(host));
    // The chat from before the reset must not come back when a new call is published.
    EXPECT_TRUE(chats.empty());
}

TEST(ThreadedDispatchers, WorkRunOffItsDispatcherIsNamedInOneError) {
#ifdef NDEBUG
    GTEST_SKIP() << "the check is compiled only into debug builds";
#else
    // Not started: each runs its check and then finds nothing to do, so running it on the wrong
    // thread touches nothing that thread may not.
    struct Case {
        const char* name;
        std::function<void(ThreadedHost&, CommunicationHistoryAdapter&)> runOffItsDispatcher;
        // The function as the log message names it, without its class; the spelling can differ
        // from the Peer helper's.
        const char* function;
        // The dispatcher the function belongs on, not the one the case runs it on.
        const char* dispatcher;
    };
    const Case cases[] = {
        {"a background half on the services dispatcher",
         [](ThreadedHost& host, CommunicationHistoryAdapter& adapter) {
             host.runOnServices([&] { Peer::requestRecentChatEventsImpl(adapter); });
         },
         "RequestRecentChatEventsImpl", "background"},
        {"a services handler on the background dispatcher",
         [](ThreadedHost& host, CommunicationHistoryAdapter& adapter) {
             host.background->enqueue(std::make_shared<NerraCoreUtils::FunctionTask>(
                 [&adapter] { Peer::onStoreOpened(adapter); }, "wrong hop"));
             // The task runs later on the background thread, so wait for it; otherwise the loop
             // could look for the record before it is written.
             host.quiesce();
         },
         "onStoreOpened", "services"},
        {"a background half on a thread of no dispatcher",
         [](ThreadedHost&, CommunicationHistoryAdapter& adapter) { Peer::requestRecentChatEventsImpl(adapter); },
         "RequestRecentChatEventsImpl", "background"},
    };
    ThreadedHost host;
    host.inject();
    host.quiesce();
    auto adapter = host.adapter();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.runOffItsDispatcher(host, *adapter);
        // Each case expects one record of its own, which relies on the records of the case before
        // having been taken away here.
        const auto records = host.takeWrongDispatcherRecords();
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records.front().level, MIVO_LOG_ERROR);
        // For the first case this reads "Wrong dispatcher:
        // MivoUnified::CommunicationHistoryAdapter::RequestRecentChatEventsImpl must run on the
        // background dispatcher".
        EXPECT_EQ(records.front().message, std::string("Wrong dispatcher: MivoUnified::CommunicationHistoryAdapter::") +
                                               c.function + " must run on the " + c.dispatcher + " dispatcher");
    }

    // On their own dispatchers the same calls say nothing.
    host.background->enqueue(std::make_shared<NerraCoreUtils::FunctionTask>(
        [&adapter] { Peer::requestRecentChatEventsImpl(*adapter); }, "right hop"));
    host.runOnServices([&] { Peer::onStoreOpened(*adapter); });
    // Both tasks must have run before the check below, or an empty list of records would prove
    // nothing.
    host.quiesce();
    EXPECT_TRUE(host.takeWrongDispatcherRecords().empty());
#endif
}

} // namespace
} // namespace reliability
