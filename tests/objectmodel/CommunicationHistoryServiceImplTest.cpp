// The published service object: its lists, forwarding to the feature set with widened ids, its observers and notifiers.
#include "services/impl/CommunicationHistoryServiceImpl.h"

#include "NerraCoreUtils/FunctionTask.h"
#include "ServicesFramework/ManualDispatcher.h"
#include "ServicesFramework/SimpleContact.h"
#include "ServicesFramework/UnifiedFactory.h"
#include "objectmodel/CommunicationHistoryItemBaseImpl.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace MivoUnified;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Must equal the id under which the service looks for its feature set. With another one the
// service would find nothing and its forwarding calls would end without effect.
constexpr unsigned int kCallHistoryFeatureSetId = 1400;

/// Writes each call it receives as one line of text: the operation and its arguments.
class RecordingFeatureSet : public CallHistoryFeatureSet {
public:
    void MarkEventsRead(EventIdList ids) override { recordIds("MarkEventsRead", ids); }
    void MarkEventsUnread(EventIdList ids) override { recordIds("MarkEventsUnread", ids); }
    void DeleteEvents(EventIdList ids) override { recordIds("DeleteEvents", ids); }
    void PurgeEvents(EventIdList ids) override { recordIds("PurgeEvents", ids); }
    void PurgeDeletedEvents() override { calls.push_back("PurgeDeletedEvents"); }
    void UndeleteEvents(EventIdList ids) override { recordIds("UndeleteEvents", ids); }
    void RequestEvents() override { calls.push_back("RequestEvents"); }
    void SetMaxEvents(int maxEvents) override { calls.push_back("SetMaxEvents " + std::to_string(maxEvents)); }
    void UpdateLineID(unsigned int lineId) override { calls.push_back("UpdateLineID " + std::to_string(lineId)); }
    void AddCallHistoryEvent(ContactList contacts, std::int64_t t1, std::int64_t t2, std::int64_t t3,
                             CommunicationHistoryCallType callType, bool media, std::string number,
                             std::string huntGroup, PhoneNumberType phoneNumberType,
                             CommunicationHistoryCallProtocolType protocolType) override {
        // Kept as the pointer that came in, because the line of text cannot show whether it is the
        // caller's own list.
        lastContacts = contacts;
        std::ostringstream line;
        // The flag and the enumerations are streamed as numbers: a placed call with media gives
        // type=3 media=1. An empty hunt group leaves nothing after "hunt=".
        line << "AddCallHistoryEvent " << t1 << ' ' << t2 << ' ' << t3 << " type=" << callType << " media=" << media
             << " number=" << number << " hunt=" << huntGroup << " phone=" << phoneNumberType
             << " protocol=" << protocolType;
        calls.push_back(line.str());
    }
    void AddCallHistoryEventSpecLine(ContactList contacts, std::int64_t t1, std::int64_t t2, std::int64_t t3,
                                     CommunicationHistoryCallType callType, bool media, std::string number,
                                     std::string huntGroup, PhoneNumberType phoneNumberType,
                                     CommunicationHistoryCallProtocolType protocolType, unsigned int lineId) override {
        lastContacts = contacts;
        std::ostringstream line;
        // The operation's name starts the line and the line id ends it, so a call that went to the
        // variant without a line cannot pass for this one.
        line << "AddCallHistoryEventSpecLine " << t1 << ' ' << t2 << ' ' << t3 << " type=" << callType
             << " media=" << media << " number=" << number << " hunt=" << huntGroup << " phone=" << phoneNumberType
             << " protocol=" << protocolType << " line=" << lineId;
        calls.push_back(line.str());
    }
    void AddRecentChatsEvent(ContactList contacts, std::int64_t date) override {
        lastContacts = contacts;
        calls.push_back("AddRecentChatsEvent " + std::to_string(date));
    }
    void RequestRecentChatEvents() override { calls.push_back("RequestRecentChatEvents"); }
    void DeleteRecentChatEvents(EventIdList ids) override { recordIds("DeleteRecentChatEvents", ids); }

    std::vector<std::string> calls;
    // The pointer of the last id operation, which lets a test tell the caller's list from a new
    // one with the same ids.
    EventIdList lastIds;
    // Set by the operations that take contacts and left alone by the others, so a test that reuses
    // the object has to clear it first.
    ContactList lastContacts;

private:
    // Null and empty give different lines: null adds the word, while an empty list leaves the bare
    // operation name. The ids 5 and -1 passed to MarkEventsRead give "MarkEventsRead 5 -1".
    void recordIds(const std::string& operation, const EventIdList& ids) {
        // Stored before the null check, so a null list replaces the previous one as well.
        lastIds = ids;
        std::string line = operation;
        if (!ids) {
            calls.push_back(line + " null");
            return;
        }
        for (const long long id : *ids) {
            line += ' ' + std::to_string(id);
        }
        calls.push_back(line);
    }
};

/// Records what the service tells its observers.
class RecordingServiceObserver : public CommunicationHistoryServiceObserver {
public:
    void OnInfoChanged() override {}
    void OnGuidChanged() override {}
    void OnBulkUpdateInProgressChanged() override {}
    // The lists are kept as the pointers received, so a test can tell the fired list from an equal
    // one, and null from empty.
    void OnCallEventsChanged(CommunicationHistoryItemList added, CommunicationHistoryItemList removed) override {
        callChanges.push_back({added, removed});
    }
    void OnChatEventsChanged(CommunicationHistoryItemList added, CommunicationHistoryItemList removed) override {
        chatChanges.push_back({added, removed});
    }
    void OnPowerEventChanged() override { ++powerEvents; }

    struct Change {
        CommunicationHistoryItemList added;
        CommunicationHistoryItemList removed;
    };
    std::vector<Change> callChanges;
    std::vector<Change> chatChanges;
    int powerEvents = 0;
};

/// One list-notifier callback.
struct Delivery {
    // True for a change of the whole service, where both lists are null, and false for a fired
    // list change. The observer callbacks carry no such flag.
    bool reset;
    CommunicationHistoryItemList added;
    CommunicationHistoryItemList removed;
};

/// A real factory whose services dispatcher the test runs by hand, and the service made from it.
class CommunicationHistoryServiceImplTest : public ::testing::Test {
protected:
    // Registering a second feature set under the same id makes the service use the newer one from
    // its next call on.
    void registerFeatureSet(const std::shared_ptr<RecordingFeatureSet>& featureSet) {
        factory->getFeatureSetRegistry().addItem<CallHistoryFeatureSet>(kCallHistoryFeatureSetId, featureSet);
    }

    // Each call builds a new vector with new items, and a count of 0 gives an empty vector, not
    // null. Two results therefore differ as pointers, which the identity checks rely on. It is
    // static so that lambdas without a capture can call it.
    static CommunicationHistoryItemList itemsOf(std::size_t count) {
        auto items = std::make_shared<std::vector<std::shared_ptr<CommunicationHistoryItem>>>();
        for (std::size_t i = 0; i < count; ++i) {
            items->push_back(std::make_shared<CommunicationHistoryItemBaseImpl>(nullptr));
        }
        return items;
    }

    /// Connects to a list notifier, keeping every callback it hears in `deliveries`.
    static void record(const std::shared_ptr<PropertyListNotifier<CommunicationHistoryItem>>& notifier,
                       std::vector<Delivery>& deliveries) {
        // The callback refers to the caller's vector, which has to stay alive for as long as the
        // notifier can fire.
        notifier->connect([&deliveries](bool reset, CommunicationHistoryItemList added,
                                        CommunicationHistoryItemList removed) {
            deliveries.push_back({reset, added, removed});
        });
    }

    // The three members are built in this order because each needs the one before: the factory
    // takes the dispatcher for both its arguments, and the service takes the factory. GoogleTest
    // makes a new fixture for each test, so registrations, lists and queued tasks do not carry
    // over.
    std::shared_ptr<Processing::ManualDispatcher> dispatcher = std::make_shared<Processing::ManualDispatcher>("services");
    std::shared_ptr<UnifiedFactory> factory = std::make_shared<UnifiedFactory>(dispatcher, dispatcher);
    std::shared_ptr<CommunicationHistoryServiceImpl> service = std::make_shared<CommunicationHistoryServiceImpl>(factory);
};

TEST_F(CommunicationHistoryServiceImplTest, NewServiceHasTwoEmptyListsAndNoPowerEvent) {
    ASSERT_NE(service->getCallEvents(), nullptr);
    ASSERT_NE(service->getChatEvents(), nullptr);
    EXPECT_THAT(*service->getCallEvents(), IsEmpty());
    EXPECT_THAT(*service->getChatEvents(), IsEmpty());
    // Two empty vectors would compare equal, so the pointers are compared: with one shared vector,
    // call events would turn up among the chats.
    EXPECT_NE(service->getCallEvents(), service->getChatEvents());
    EXPECT_EQ(service->getPowerEvent(), 0);
    EXPECT_FALSE(service->getBulkUpdateInProgress());
    // The text begins with the name of the base class, although the object is a
    // CommunicationHistoryServiceImpl.
    EXPECT_THAT(service->toString(), ::testing::StartsWith("CommunicationHistoryServiceBaseImpl"));
}

TEST_F(CommunicationHistoryServiceImplTest, EveryOperationIsForwardedToTheFeatureSet) {
    const auto featureSet = std::make_shared<RecordingFeatureSet>();
    registerFeatureSet(featureSet);
    // The one contact list that all cases pass, so that the loop can check its identity.
    const ContactList contacts = std::make_shared<std::vector<std::shared_ptr<Contact>>>(
        std::vector<std::shared_ptr<Contact>>{std::make_shared<SimpleContact>("bob@example.com", "Bob")});
    // Builds the 32-bit list the event operations take. The feature set receives 64-bit ids, so
    // the service has to convert on the way.
    const auto ids = [](std::vector<std::int32_t> values) {
        return std::make_shared<std::vector<std::int32_t>>(std::move(values));
    };
    // These values appear as numbers in the expected lines: the call type as 3, the phone number
    // type as 2 and the protocol as 2.
    constexpr auto placed = CommunicationHistoryCallTypeEnum::CallTypePlaced;
    constexpr auto mobile = PhoneNumberTypeEnum::PhoneNumberMobile;
    constexpr auto softPhone = CommunicationHistoryCallProtocolTypeEnum::CallProtocolSoftPhone;
    struct Case {
        std::function<void(CommunicationHistoryService&)> call;
        std::string expected;
    };
    // Edge values expose a wrong conversion. The smallest 32-bit id must stay negative when
    // widened, the line id 4000000000 does not fit a signed 32-bit integer, and the chat id 1LL <<
    // 40, which is 1099511627776, would be lost if it were narrowed. An empty id list is still
    // forwarded and gives the bare operation name.
    const std::vector<Case> cases = {
        // 32-bit ids are widened with their sign.
        {[&](auto& s) { s.MarkEventsRead(ids({5, -1})); }, "MarkEventsRead 5 -1"},
        {[&](auto& s) { s.MarkEventsUnread(ids({std::numeric_limits<std::int32_t>::min()})); },
         "MarkEventsUnread -2147483648"},
        {[&](auto& s) { s.DeleteEvents(ids({std::numeric_limits<std::int32_t>::max(), 0})); },
         "DeleteEvents 2147483647 0"},
        {[&](auto& s) { s.PurgeEvents(ids({3})); }, "PurgeEvents 3"},
        {[&](auto& s) { s.PurgeDeletedEvents(); }, "PurgeDeletedEvents"},
        {[&](auto& s) { s.UndeleteEvents(ids({})); }, "UndeleteEvents"},
        {[&](auto& s) { s.RequestEvents(); }, "RequestEvents"},
        {[&](auto& s) { s.SetMaxEvents(-7); }, "SetMaxEvents -7"},
        {[&](auto& s) { s.RequestRecentChatEvents(); }, "RequestRecentChatEvents"},
        {[&](auto& s) { s.UpdateLineID(4000000000U); }, "UpdateLineID 4000000000"},
        {[&](auto& s) { s.AddCallHistoryEvent(contacts, 1, 2, 3, placed, true, "555", "sales", mobile, softPhone); },
         "AddCallHistoryEvent 1 2 3 type=3 media=1 number=555 hunt=sales phone=2 protocol=2"},
        // The short overloads fill in no hunt group, phone number type 4 and protocol type 0.
        {[&](auto& s) { s.AddCallHistoryEvent(contacts, 1, 2, 3, placed, true, "555", "sales", mobile); },
         "AddCallHistoryEvent 1 2 3 type=3 media=1 number=555 hunt=sales phone=2 protocol=0"},
        {[&](auto& s) { s.AddCallHistoryEvent(contacts, 1, 2, 3, placed, false, "555", mobile); },
         "AddCallHistoryEvent 1 2 3 type=3 media=0 number=555 hunt= phone=2 protocol=0"},
        {[&](auto& s) { s.AddCallHistoryEvent(contacts, 1, 2, 3, placed, false, "555"); },
         "AddCallHistoryEvent 1 2 3 type=3 media=0 number=555 hunt= phone=4 protocol=0"},
        {[&](auto& s) {
             s.AddCallHistoryEventSpecLine(contacts, 1, 2, 3, placed, true, "555", "sales", mobile, softPhone, 9);
         },
         "AddCallHistoryEventSpecLine 1 2 3 type=3 media=1 number=555 hunt=sales phone=2 protocol=2 line=9"},
        {[&](auto& s) { s.AddRecentChatsEvent(contacts, -12); }, "AddRecentChatsEvent -12"},
        {[&](auto& s) { s.DeleteRecentChatEvents(std::make_shared<std::vector<long long>>(1, 1LL << 40)); },
         "DeleteRecentChatEvents 1099511627776"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        // One feature set serves all cases, so its traces are cleared to leave only those of the
        // call below.
        featureSet->calls.clear();
        featureSet->lastContacts = nullptr;

        c.call(*service);

        // Comparing the whole vector also shows that one service call leads to exactly one feature
        // set call.
        EXPECT_THAT(featureSet->calls, ElementsAre(c.expected));
        // Operations without contacts leave this null, and then there is nothing to compare.
        if (featureSet->lastContacts) {
            EXPECT_EQ(featureSet->lastContacts, contacts);  // the caller's list itself
        }
    }
}

TEST_F(CommunicationHistoryServiceImplTest, IdListsAreWidenedIntoANewVectorExceptTheChatOnesPassedAsTheyAre) {
    const auto featureSet = std::make_shared<RecordingFeatureSet>();
    registerFeatureSet(featureSet);
    const auto narrow = std::make_shared<std::vector<std::int32_t>>(std::vector<std::int32_t>{5, -1});
    const auto wide = std::make_shared<std::vector<long long>>(std::vector<long long>{5, -1});

    // A vector of 32-bit ids cannot be passed as a vector of long long, so the service must build
    // a second one. The chat ids already have the wide type and need no copy.
    service->MarkEventsRead(narrow);
    ASSERT_NE(featureSet->lastIds, nullptr);
    EXPECT_THAT(*featureSet->lastIds, ElementsAre(5LL, -1LL));
    // The caller's own list keeps its values, since the widened ids go into another vector.
    EXPECT_THAT(*narrow, ElementsAre(5, -1));

    service->DeleteRecentChatEvents(wide);
    // Compared as pointers, so a copy with the same ids would fail.
    EXPECT_EQ(featureSet->lastIds, wide);
}

TEST_F(CommunicationHistoryServiceImplTest, FeatureSetIsLookedUpOnEveryCallAndItsAbsenceIsHarmless) {
    const auto ids = std::make_shared<std::vector<std::int32_t>>(1, 5);
    // Nothing registered: every forwarding operation ends quietly.
    service->MarkEventsRead(ids);
    service->PurgeDeletedEvents();
    service->SetMaxEvents(10);
    service->AddCallHistoryEvent(nullptr, 1, 2, 3, CommunicationHistoryCallTypeEnum::CallTypeMissed, false, "555");
    service->AddRecentChatsEvent(nullptr, 1);
    service->DeleteRecentChatEvents(nullptr);

    // Registered only after the calls above and on the same service. The next request must reach
    // it, so the earlier misses may not be remembered.
    const auto first = std::make_shared<RecordingFeatureSet>();
    registerFeatureSet(first);
    service->RequestEvents();
    const auto second = std::make_shared<RecordingFeatureSet>();
    // Had the service kept the pointer it found first, the first feature set would now get a
    // second call and this one none.
    registerFeatureSet(second);
    service->RequestEvents();

    EXPECT_THAT(first->calls, ElementsAre("RequestEvents"));
    EXPECT_THAT(second->calls, ElementsAre("RequestEvents"));
}

TEST_F(CommunicationHistoryServiceImplTest, NullIdListIsHandedOnAsNull) {
    const auto featureSet = std::make_shared<RecordingFeatureSet>();
    registerFeatureSet(featureSet);

    // The feature set has to be able to tell null from an empty list, so the service may neither
    // drop the call nor put an empty vector in place of the null. An empty list would arrive as
    // the bare operation name.
    service->MarkEventsRead(nullptr);
    service->MarkEventsUnread(nullptr);
    service->DeleteEvents(nullptr);
    service->PurgeEvents(nullptr);
    service->UndeleteEvents(nullptr);

    EXPECT_THAT(featureSet->calls, ElementsAre("MarkEventsRead null", "MarkEventsUnread null", "DeleteEvents null",
                                               "PurgeEvents null", "UndeleteEvents null"));
}

TEST_F(CommunicationHistoryServiceImplTest, NoServiceOperationNeedsAFactory) {
    // Without a factory there is no way to a feature set, so the forwarded calls have to end
    // quietly, just as they do when none is registered.
    const auto orphan = std::make_shared<CommunicationHistoryServiceImpl>(nullptr);
    orphan->MarkEventsRead(std::make_shared<std::vector<std::int32_t>>(1, 5));
    orphan->RequestEvents();
    // Works on the service's own list and needs no feature set.
    orphan->DeleteAllCallEvents();
    EXPECT_THAT(*orphan->getCallEvents(), IsEmpty());
}

TEST_F(CommunicationHistoryServiceImplTest, ClientOnTheCallListHearsAChangeFiredFromTheServicesDispatcher) {
    const auto observer = std::make_shared<RecordingServiceObserver>();
    service->addObserver(std::weak_ptr<CommunicationHistoryServiceObserver>(observer));
    std::vector<Delivery> deliveries;
    record(service->getCommunicationHistoryServiceNotifiers()->getCallEventsNotifier(), deliveries);
    // Two different vectors, so that added and removed arriving in each other's place would fail
    // the identity checks below. The empty one must come through as given and not turn into null.
    const auto added = itemsOf(0);
    const auto removed = itemsOf(2);

    service->setCallEvents(itemsOf(1));  // replacing the list tells nobody
    // The task owns shared pointers to the service and both lists, so they live until it has run.
    // Queueing alone must deliver nothing, which the two checks that follow confirm.
    dispatcher->enqueue(std::make_shared<NerraCoreUtils::FunctionTask>(
                            [service = service, added, removed] { service->onCallEventsChanged(added, removed); },
                            "Calling CommunicationHistoryServiceImpl::onCallEventsChanged"),
                        false);
    EXPECT_THAT(deliveries, IsEmpty());
    EXPECT_THAT(observer->callChanges, IsEmpty());

    // The queued task runs within this call, so the checks below need not wait for another thread.
    dispatcher->runUntilIdle();

    // The size is asserted before the element is read; it also shows that the list replaced
    // earlier did not add a delivery of its own.
    ASSERT_EQ(deliveries.size(), 1U);
    EXPECT_FALSE(deliveries[0].reset);
    EXPECT_EQ(deliveries[0].added, added);
    EXPECT_EQ(deliveries[0].removed, removed);
    ASSERT_EQ(observer->callChanges.size(), 1U);
    EXPECT_EQ(observer->callChanges[0].added, added);
    EXPECT_EQ(observer->callChanges[0].removed, removed);
}

TEST_F(CommunicationHistoryServiceImplTest, EachChangeReachesOnlyItsOwnObserverCallbackAndNotifier) {
    // The three numbers are the expected counts for one fired change. They apply to the observer
    // and to the notifiers alike, because a change is told once on each path.
    struct Case {
        const char* name;
        std::function<void(CommunicationHistoryServiceImpl&)> fire;
        std::size_t callChanges;
        std::size_t chatChanges;
        int powerEvents;
    };
    // The first case passes null as the removed list, and the change still has to be delivered.
    const std::vector<Case> cases = {
        {"call list", [](auto& s) { s.onCallEventsChanged(itemsOf(1), nullptr); }, 1, 0, 0},
        {"chat list", [](auto& s) { s.onChatEventsChanged(itemsOf(1), itemsOf(1)); }, 0, 1, 0},
        {"power event", [](auto& s) { s.firePowerEvent(); }, 0, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A service of its own for each case, so that no observer or notifier connection from an
        // earlier case adds to the counts.
        const auto fresh = std::make_shared<CommunicationHistoryServiceImpl>(factory);
        const auto observer = std::make_shared<RecordingServiceObserver>();
        fresh->addObserver(std::weak_ptr<CommunicationHistoryServiceObserver>(observer));
        const auto notifiers = fresh->getCommunicationHistoryServiceNotifiers();
        std::vector<Delivery> calls;
        std::vector<Delivery> chats;
        int powers = 0;
        // All three notifiers are connected in every case, so that a change reaching the wrong one
        // raises a count expected to be zero.
        record(notifiers->getCallEventsNotifier(), calls);
        record(notifiers->getChatEventsNotifier(), chats);
        notifiers->getPowerEventNotifier()->connect([&] { ++powers; });

        c.fire(*fresh);

        EXPECT_EQ(observer->callChanges.size(), c.callChanges);
        EXPECT_EQ(observer->chatChanges.size(), c.chatChanges);
        EXPECT_EQ(observer->powerEvents, c.powerEvents);
        EXPECT_EQ(calls.size(), c.callChanges);
        EXPECT_EQ(chats.size(), c.chatChanges);
        EXPECT_EQ(powers, c.powerEvents);
    }
}

TEST_F(CommunicationHistoryServiceImplTest, WholeServiceChangeResetsBothListsThenFiresThePowerEvent) {
    const auto notifiers = service->getCommunicationHistoryServiceNotifiers();
    std::vector<std::string> order;
    std::vector<Delivery> deliveries;
    // Both notifiers have the same type, so one loop can connect them, and each callback reports
    // under the name paired with its notifier.
    for (const auto& [name, notifier] : {std::pair{"calls", notifiers->getCallEventsNotifier()},
                                         std::pair{"chats", notifiers->getChatEventsNotifier()}}) {
        // The name is copied into the callback, because the pair it comes from is gone when the
        // loop ends, long before the callback runs.
        notifier->connect([&, name = std::string(name)](bool reset, CommunicationHistoryItemList added,
                                                        CommunicationHistoryItemList removed) {
            order.push_back(name);
            deliveries.push_back({reset, added, removed});
        });
    }
    // Writes into the same vector as the list callbacks, which makes the order among all three
    // visible.
    notifiers->getPowerEventNotifier()->connect([&] { order.push_back("power"); });

    service->notifyInfoChanged();  // the framework's whole-object change

    EXPECT_THAT(order, ElementsAre("calls", "chats", "power"));
    // The order check above already shows one entry for each list, so this loop cannot pass just
    // because there were no deliveries.
    for (const auto& delivery : deliveries) {
        EXPECT_TRUE(delivery.reset);
        // A reset brings no lists, so a client must check the flag before it uses them and has to
        // read the current content from the service.
        EXPECT_EQ(delivery.added, nullptr);
        EXPECT_EQ(delivery.removed, nullptr);
    }
}

TEST_F(CommunicationHistoryServiceImplTest, AllNotifierSetGettersGiveTheOneSet) {
    const auto typed = service->getCommunicationHistoryServiceNotifiers();
    ASSERT_NE(typed, nullptr);
    EXPECT_EQ(service->getCommunicationHistoryServiceNotifiers(), typed);
    // The two general getters return the set under base types. The cast back gives null for a set
    // of another kind, which fails against the pointer already known to be set.
    EXPECT_EQ(std::dynamic_pointer_cast<CommunicationHistoryServiceNotifiers>(service->getUnifiedServiceNotifiers()),
              typed);
    EXPECT_EQ(std::dynamic_pointer_cast<CommunicationHistoryServiceNotifiers>(
                  service->getUnifiedBusinessObjectNotifiers()),
              typed);
    // The individual notifiers must stay the same too, or clients that connected through an
    // earlier call would miss later changes.
    EXPECT_EQ(typed->getCallEventsNotifier(), typed->getCallEventsNotifier());
}

TEST_F(CommunicationHistoryServiceImplTest, DeleteAllCallEventsEmptiesTheVectorClientsHoldAndTellsNobody) {
    service->setCallEvents(itemsOf(2));
    // A second owner of the vector, in the position of a client. Emptying in place shows through
    // this pointer, while putting a new list in the service would not.
    const auto held = service->getCallEvents();
    const auto chats = itemsOf(1);
    // The chat list is filled as well, so that deleting too much would show.
    service->setChatEvents(chats);
    const auto observer = std::make_shared<RecordingServiceObserver>();
    service->addObserver(std::weak_ptr<CommunicationHistoryServiceObserver>(observer));
    std::vector<Delivery> deliveries;
    record(service->getCommunicationHistoryServiceNotifiers()->getCallEventsNotifier(), deliveries);
    // Watches one item without owning it. It expires only when the last owner lets go, so it shows
    // that the service keeps no other reference to a deleted call event.
    std::weak_ptr<CommunicationHistoryItem> released = held->front();

    service->DeleteAllCallEvents();

    EXPECT_EQ(service->getCallEvents(), held);  // the same vector, now empty
    EXPECT_THAT(*held, IsEmpty());
    EXPECT_TRUE(released.expired());
    // Neither the pointer nor the size of the chat list may change.
    EXPECT_EQ(service->getChatEvents(), chats);
    EXPECT_EQ(chats->size(), 1U);
    // Clients see the shared vector become empty but hear nothing of it. Code that wants them told
    // has to fire the change itself.
    EXPECT_THAT(deliveries, IsEmpty());
    EXPECT_THAT(observer->callChanges, IsEmpty());
}

TEST_F(CommunicationHistoryServiceImplTest, NullListIsStoredAsAnEmptyVector) {
    service->setCallEvents(nullptr);
    service->setChatEvents(nullptr);

    // Null went in and a vector must come out, so clients can walk either list without a null
    // check.
    ASSERT_NE(service->getCallEvents(), nullptr);
    ASSERT_NE(service->getChatEvents(), nullptr);
    EXPECT_THAT(*service->getCallEvents(), IsEmpty());
    // The stored list is a real empty vector, so emptying it again is allowed and changes nothing.
    service->DeleteAllCallEvents();
    EXPECT_THAT(*service->getCallEvents(), IsEmpty());
}

} // namespace
