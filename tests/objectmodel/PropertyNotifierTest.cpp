// Property notifiers: who owns a connection, disconnecting and connecting during a fire, copies and moves.
#include "objectmodel/PropertyNotifierImpl.h"

#include "ServicesFramework/Contact.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace MivoUnified;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

using Handle = std::weak_ptr<PropertyNotifierConnection>;
using ContactNotifier = PropertyListNotifierImpl<Contact>;

TEST(PropertyNotifierTest, ListOwnsTheConnectionAndDisconnectExpiresTheHandle) {
    auto notifier = std::make_shared<PropertyNotifierImpl>();
    int calls = 0;
    // Only a weak handle is kept here, so the connection outlives this statement only because the
    // notifier's list holds a shared pointer to it.
    const Handle handle = notifier->connect([&] { ++calls; });

    ASSERT_FALSE(handle.expired());
    EXPECT_TRUE(handle.lock()->connected());
    EXPECT_FALSE(notifier->isEmpty());
    notifier->fire();
    EXPECT_EQ(calls, 1);

    // The shared pointer from lock() is a temporary that keeps the connection alive while
    // disconnect() takes it off the list. It dies at the end of the statement, which is why the
    // handle has already expired on the next line.
    handle.lock()->disconnect();
    EXPECT_TRUE(handle.expired());
    EXPECT_TRUE(notifier->isEmpty());
    notifier->fire();
    EXPECT_EQ(calls, 1);
}

TEST(PropertyNotifierTest, KeptConnectionReportsDisconnectedAndIsNeverCalledAgain) {
    auto notifier = std::make_shared<PropertyNotifierImpl>();
    int calls = 0;
    const Handle handle = notifier->connect([&] { ++calls; });
    // The strong reference lets the connection object outlive its removal from the list, so its
    // flag can still be read after disconnect().
    const auto kept = handle.lock();

    kept->disconnect();
    EXPECT_FALSE(kept->connected());
    EXPECT_TRUE(notifier->isEmpty());
    notifier->fire();
    EXPECT_EQ(calls, 0);
}

TEST(PropertyNotifierTest, DroppingTheNotifierExpiresHandlesAndLeavesKeptConnectionsHarmless) {
    auto notifier = std::make_shared<ContactNotifier>();
    const Handle dropped = notifier->connect([](bool, ContactNotifier::List, ContactNotifier::List) {});
    const auto kept = notifier->connect([](bool, ContactNotifier::List, ContactNotifier::List) {}).lock();

    // Dropping the notifier must free its list even though one connection is still held. If a
    // connection owned its list, the kept one would keep the other alive and its handle would not
    // expire.
    notifier.reset();
    EXPECT_TRUE(dropped.expired());
    ASSERT_TRUE(kept);
    kept->disconnect();  // the list is gone: only the flag changes
    EXPECT_FALSE(kept->connected());
}

TEST(PropertyNotifierTest, EmptyCallbackIsRefusedWithAnExpiredHandle) {
    auto scalar = std::make_shared<PropertyNotifierImpl>();
    auto list = std::make_shared<ContactNotifier>();

    // A default-constructed callback has no target to call. It is turned away at connect(), which
    // answers with an expired handle and adds nothing to the list, so the later fires have no
    // empty callback to invoke.
    EXPECT_TRUE(scalar->connect(PropertyNotifierImpl::Callback()).expired());
    EXPECT_TRUE(list->connect(ContactNotifier::Callback()).expired());
    EXPECT_TRUE(scalar->isEmpty());
    EXPECT_TRUE(list->isEmpty());
    scalar->fire();
    list->fireReset();
}

TEST(PropertyNotifierTest, ConnectionNotOwnedBySharedPointerCannotConnect) {
    auto list = std::make_shared<PropertyNotifierImpl::ConnectionList>();
    // This connection lives on the stack, while the list stores shared pointers. connect() has to
    // obtain one to the connection itself, and that throws std::bad_weak_ptr when no shared
    // pointer owns the object.
    PropertyNotifierImpl::Connection unowned([] {}, list);

    EXPECT_THROW(unowned.connect(), std::bad_weak_ptr);
    // The failed connect() must leave no half-made state: the flag stays false and the list gets
    // no entry, so nothing refers to the stack object after it is gone.
    EXPECT_FALSE(unowned.connected());
    EXPECT_THAT(*list, IsEmpty());
}

TEST(PropertyNotifierTest, CallbacksRunInConnectionOrderAndDisconnectKeepsTheOthersInOrder) {
    auto notifier = std::make_shared<PropertyNotifierImpl>();
    std::vector<std::string> calls;
    const Handle first = notifier->connect([&] { calls.push_back("first"); });
    notifier->connect([&] { calls.push_back("second"); });
    notifier->connect([&] { calls.push_back("third"); });

    notifier->fire();
    EXPECT_THAT(calls, ElementsAre("first", "second", "third"));

    calls.clear();
    // Removal must close the gap without reordering. Moving the last entry into the freed place,
    // as the observer fan-out does with expired entries, would give "third", "second" here.
    first.lock()->disconnect();
    notifier->fire();
    EXPECT_THAT(calls, ElementsAre("second", "third"));
}

TEST(PropertyNotifierTest, CallbackMayDisconnectDuringAFire) {
    struct Case {
        const char* name;
        std::string disconnecter;  // the connection whose callback disconnects (once)
        std::string target;        // the connection it disconnects
        std::vector<std::string> firstFire;
        std::vector<std::string> secondFire;
    };
    const std::vector<Case> cases = {
        // Not yet reached: its flag is already false when the fire gets there.
        {"later connection", "a", "b", {"a", "c"}, {"a", "c"}},
        // Itself: the fire goes on; the snapshot releases the connection afterwards.
        {"own connection", "b", "b", {"a", "b", "c"}, {"a", "c"}},
        {"earlier connection", "c", "a", {"a", "b", "c"}, {"b", "c"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto notifier = std::make_shared<PropertyNotifierImpl>();
        std::vector<std::string> calls;
        std::map<std::string, Handle> handles;
        // The disconnecting callback may run again in the second fire, when the target's handle
        // has already expired and lock() would return null. In the first case "a" is called in
        // both fires but may disconnect "b" only in the first.
        bool done = false;
        for (const std::string name : {"a", "b", "c"}) {
            // The name is captured by value because the loop variable ends with each iteration.
            // The rest is captured by reference and outlives both fires, and the handles are
            // complete before the first fire, so any target can be looked up.
            handles[name] = notifier->connect([&, name] {
                calls.push_back(name);
                if (name == c.disconnecter && !done) {
                    done = true;
                    handles[c.target].lock()->disconnect();
                }
            });
        }

        notifier->fire();
        EXPECT_EQ(calls, c.firstFire);
        // The handle is checked after the fire has returned, because during it the connection may
        // still be held by the snapshot.
        EXPECT_TRUE(handles[c.target].expired());

        calls.clear();
        notifier->fire();
        EXPECT_EQ(calls, c.secondFire);
    }
}

TEST(PropertyNotifierTest, ConnectionMadeDuringAFireIsFirstCalledByTheNextFire) {
    auto notifier = std::make_shared<PropertyNotifierImpl>();
    std::vector<std::string> calls;
    bool connectedLate = false;
    notifier->connect([&] {
        calls.push_back("early");
        if (!connectedLate) {
            connectedLate = true;
            // Connecting from inside a callback must neither block nor disturb the running fire.
            // The flag limits this to one extra connection; without it, each call of the early
            // callback would add another.
            notifier->connect([&] { calls.push_back("late"); });
        }
    });

    notifier->fire();
    EXPECT_THAT(calls, ElementsAre("early"));

    calls.clear();
    notifier->fire();
    EXPECT_THAT(calls, ElementsAre("early", "late"));
}

TEST(PropertyNotifierTest, CopiesShareOneConnectionList) {
    auto original = std::make_shared<PropertyNotifierImpl>();
    int calls = 0;
    PropertyNotifierImpl copy(*original);
    // The connection is made through the copy and fired through the original, so the count reaches
    // 1 only if both use the same list.
    copy.connect([&] { ++calls; });
    original->fire();
    EXPECT_EQ(calls, 1);

    auto assigned = std::make_shared<PropertyNotifierImpl>();
    *assigned = *original;
    // Assignment replaces the target's own list with the shared one. This fire therefore reaches
    // the callback connected through the copy, and the count goes from 1 to 2.
    assigned->fire();
    EXPECT_EQ(calls, 2);

    auto list = std::make_shared<ContactNotifier>();
    ContactNotifier listCopy(*list);
    listCopy.connect([&](bool, ContactNotifier::List, ContactNotifier::List) { ++calls; });
    list->fireReset();
    EXPECT_EQ(calls, 3);
}

TEST(PropertyNotifierTest, MovedFromNotifierActsAsAnEmptyOne) {
    PropertyNotifierImpl source;
    int calls = 0;
    source.connect([&] { ++calls; });
    PropertyNotifierImpl target(std::move(source));

    // The connection moves along with the list, so the target calls a callback that was connected
    // to the source.
    target.fire();
    EXPECT_EQ(calls, 1);
    // The moved-from notifier has no list: nothing to fire, nothing can connect.
    source.fire();  // NOLINT(bugprone-use-after-move)
    EXPECT_TRUE(source.isEmpty());
    EXPECT_TRUE(source.connect([&] { ++calls; }).expired());
    EXPECT_EQ(calls, 1);
}

TEST(PropertyNotifierTest, ListNotifierPassesItsArgumentsOrAResetThrough) {
    struct Delivery {
        bool reset;
        ContactNotifier::List added;
        ContactNotifier::List removed;
    };
    auto notifier = std::make_shared<ContactNotifier>();
    std::vector<Delivery> deliveries;
    for (int i = 0; i < 2; ++i) {
        // Two connections and two fires make four deliveries. Each fire serves both connections
        // before the next one starts, so entries 0 and 1 come from fire() and entries 2 and 3 from
        // fireReset().
        notifier->connect([&](bool reset, ContactNotifier::List added, ContactNotifier::List removed) {
            deliveries.push_back({reset, added, removed});
        });
    }
    // The vector is empty but not null, which keeps "nothing added" distinct from the null lists a
    // reset delivers.
    const auto added = std::make_shared<std::vector<std::shared_ptr<Contact>>>();

    notifier->fire(added, nullptr);
    notifier->fireReset();

    // This has to stop the test on a wrong count, because the loops below index up to entry 3.
    ASSERT_EQ(deliveries.size(), 4U);
    for (int i : {0, 1}) {
        EXPECT_FALSE(deliveries[i].reset);
        EXPECT_EQ(deliveries[i].added, added);  // the very vector, not a copy
        EXPECT_EQ(deliveries[i].removed, nullptr);
    }
    for (int i : {2, 3}) {
        EXPECT_TRUE(deliveries[i].reset);
        EXPECT_EQ(deliveries[i].added, nullptr);
        EXPECT_EQ(deliveries[i].removed, nullptr);
    }
}

} // namespace
