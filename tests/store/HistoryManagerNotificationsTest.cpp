// How and when listeners hear about changes, and the store's open/close lifecycle.
#include "StoreTestSupport.h"
#include "TempDirectory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <future>

namespace storetest {
namespace {

/// A listener that runs a hook on every onEventAdded.
class HookListener : public RecordingListener {
public:
    explicit HookListener(std::function<void(const std::shared_ptr<HistoryItem>&)> hook) : m_hook(std::move(hook)) {}
    void onEventAdded(std::shared_ptr<HistoryItem> item) override {
        // Recorded before the hook runs, so the note is there even when the hook throws or lets go
        // of the store.
        RecordingListener::onEventAdded(item);
        m_hook(item);
    }

private:
    std::function<void(const std::shared_ptr<HistoryItem>&)> m_hook;
};

// The store is ready for use as getFileSystemInstance() returns it, with no call to initialize(),
// and has no listener until a test adds one. Each test first asserts that it is not null.
class HistoryManagerNotificationsTest : public ::testing::Test {
protected:
    testsupport::TempDirectory dir;
    std::shared_ptr<HistoryManager> store = HistoryManager::getFileSystemInstance(dir.file("history.db"));
};

TEST_F(HistoryManagerNotificationsTest, DeliveredInCommitOrderOnOneThreadOfTheStore) {
    ASSERT_TRUE(store);
    auto listener = std::make_shared<RecordingListener>();
    store->addListener(listener);

    const long long a = add(*store, call(1));
    const long long b = add(*store, chat(2));
    store->markEventsRead(idList({a}));
    store->deleteEvents(idList({b}));
    store->purgeEvents(idList({a}), false);
    store->flush();

    const auto ids = [](long long x) { return std::to_string(x); };
    // In the summary the soft delete of b shows as a modification, and only the purge of a shows
    // as a removal.
    EXPECT_EQ(listener->summary(), "added:" + ids(a) + " added:" + ids(b) + " modified:" + ids(a) + " modified:" +
                                       ids(b) + " purged:" + ids(a));
    const auto notes = listener->notes();
    ASSERT_FALSE(notes.empty());
    for (const auto& note : notes) {
        EXPECT_NE(note.thread, std::this_thread::get_id()) << note.what;
        // A single delivering thread lets a listener rely on the order checked above. It is not
        // the caller's thread, so a listener needs its own care with data it shares with callers.
        EXPECT_EQ(note.thread, notes.front().thread) << note.what;
    }
}

TEST_F(HistoryManagerNotificationsTest, OnlyLiveRegisteredListenersAreCalled) {
    ASSERT_TRUE(store);
    auto kept = std::make_shared<RecordingListener>();
    auto removed = std::make_shared<RecordingListener>();
    auto expired = std::make_shared<RecordingListener>();
    store->addListener(kept);
    store->addListener(kept);  // registered once
    store->addListener(removed);
    store->addListener(expired);
    store->removeListener(removed);
    // Drops the test's only reference while the listener is still registered, so the add below
    // meets a registration whose owner has gone.
    expired.reset();

    add(*store, call(1));
    store->flush();

    EXPECT_EQ(kept->notes("added").size(), 1u);
    EXPECT_TRUE(removed->notes().empty());
}

TEST_F(HistoryManagerNotificationsTest, EachListenerGetsItsOwnCopy) {
    ASSERT_TRUE(store);
    auto spoiler = std::make_shared<HookListener>([](const std::shared_ptr<HistoryItem>& item) {
        item->setDate(-1);
        item->getRemoteParticipants()->clear();
    });
    auto other = std::make_shared<RecordingListener>();
    // Registered ahead of the other, so that if both were handed the same record, its changes
    // would be likely to reach the second listener.
    store->addListener(spoiler);
    store->addListener(other);

    add(*store, call(5));
    store->flush();

    ASSERT_EQ(other->notes("added").size(), 1u);
    const auto seen = other->notes("added").front().item;
    EXPECT_EQ(seen->getDate(), 5);
    EXPECT_EQ(seen->getRemoteParticipants()->size(), 1u);
}

TEST_F(HistoryManagerNotificationsTest, ListenerMayCallTheStoreAndChangeListenersWhileCalled) {
    ASSERT_TRUE(store);
    auto late = std::make_shared<RecordingListener>();
    bool listed = false;
    // Declared empty first because the hook must name its own listener to remove it. The capture
    // by reference sees the pointer assigned afterwards, while a capture by value would have
    // copied the null and made removeListener useless.
    std::shared_ptr<HookListener> self;
    self = std::make_shared<HookListener>([&](const std::shared_ptr<HistoryItem>& item) {
        // Reading from inside a notification shows two things: the event is already in the list
        // when it is announced, and the store holds no lock that would block the read.
        const auto ids = idsOf(store->getCallHistoryItems());
        listed = std::find(ids.begin(), ids.end(), item->getId()) != ids.end();
        store->flush();  // on the notification thread: returns at once
        store->addListener(late);
        store->removeListener(self);
    });
    store->addListener(self);

    add(*store, call(1));
    store->flush();
    add(*store, call(2));  // committed after the first listener swapped itself for the late one
    store->flush();

    EXPECT_TRUE(listed);
    EXPECT_EQ(self->notes("added").size(), 1u);
    // Added while the first event was being delivered, the late listener hears the second only.
    EXPECT_EQ(late->notes("added").size(), 1u);
}

TEST_F(HistoryManagerNotificationsTest, FailingListenerDoesNotStopTheOthers) {
    ASSERT_TRUE(store);
    auto thrower = std::make_shared<HookListener>([](const std::shared_ptr<HistoryItem>&) {
        throw std::runtime_error("listener bug");
    });
    auto other = std::make_shared<RecordingListener>();
    store->addListener(thrower);
    store->addListener(other);
    mivo::logging::LogCapture capture;

    add(*store, call(1));
    add(*store, call(2));
    store->flush();

    EXPECT_EQ(other->notes("added").size(), 2u);
    // One error for each of the two events: the failing listener stays registered and is called
    // again after its first exception.
    EXPECT_EQ(storeLines(capture, MIVO_LOG_ERROR).size(), 2u);
}

TEST_F(HistoryManagerNotificationsTest, ReleasingTheStoreFromItsOwnNotificationIsSafe) {
    ASSERT_TRUE(store);
    std::shared_ptr<HistoryManager> held = store;
    // Shared with the listener, which may still be returning from set_value when the test ends.
    auto testLetGo = std::make_shared<std::promise<void>>();
    auto storeGone = std::make_shared<std::promise<void>>();
    auto letGo = testLetGo->get_future().share();
    auto listener = std::make_shared<HookListener>([&held, letGo, storeGone](const std::shared_ptr<HistoryItem>&) {
        // Holds the notification thread until both events are committed and the test has reset its
        // own reference. Without the wait, held might not be the last reference, and the store
        // would be destroyed on the test's thread instead.
        letGo.wait();
        held.reset();  // the last reference: the store is destroyed on its own notification thread
        storeGone->set_value();
    });
    store->addListener(listener);
    add(*store, call(1));
    add(*store, call(2));
    store.reset();
    auto gone = storeGone->get_future();
    testLetGo->set_value();
    // The hook uses held through a reference to this function's local variable, so the test must
    // not return before the hook has reset it.
    gone.wait();

    // The second notification went with the store.
    EXPECT_EQ(listener->notes("added").size(), 1u);
}

TEST_F(HistoryManagerNotificationsTest, UninitializeDeliversWhatWasCommittedThenIgnoresCalls) {
    ASSERT_TRUE(store);
    auto listener = std::make_shared<RecordingListener>();
    store->addListener(listener);
    const long long id = add(*store, call(1));
    store->uninitialize();
    // No flush is needed here, since uninitialize() delivers what is queued before it returns.
    EXPECT_EQ(listener->summary(), "added:" + std::to_string(id));
    EXPECT_EQ(listener->notes("closed").size(), 1u);

    mivo::logging::LogCapture capture;
    auto ignored = call(2);
    store->addEvent(ignored, true);
    store->markEventsRead(idList({id}));
    // A closed store answers with null, which callers can tell apart from the empty list of an
    // open store without events.
    EXPECT_FALSE(store->getCallHistoryItems());
    EXPECT_FALSE(store->getRecentChatHistoryItemByRemoteParticipant("bob@example.com"));
    store->uninitialize();  // closing again is quiet: a stop followed by the final clean-up does it
    EXPECT_EQ(ignored->getId(), 0);
    // The four are the add, the marking and the two reads. The repeated uninitialize() adds none.
    EXPECT_EQ(storeLines(capture, MIVO_LOG_WARNING).size(), 4u);

    store->initialize();
    EXPECT_EQ(idsOf(store->getCallHistoryItems()), std::vector<long long>{id});
    store->flush();
    // Unchanged by the reopening: the call refused while the store was closed is not made up for
    // later, and the opening itself is noted outside the summary.
    EXPECT_EQ(listener->summary(), "added:" + std::to_string(id));
    EXPECT_EQ(listener->notes("opened").size(), 1u);
}

TEST_F(HistoryManagerNotificationsTest, InitializeOnAnOpenStoreKeepsIt) {
    ASSERT_TRUE(store);
    const long long id = add(*store, call(1));
    // Two calls in a row on an open store must neither lose the event nor change its id.
    store->initialize();
    store->initialize();
    EXPECT_EQ(idsOf(store->getCallHistoryItems()), std::vector<long long>{id});
}

} // namespace
} // namespace storetest
