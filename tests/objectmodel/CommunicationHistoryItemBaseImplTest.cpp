// The item's generated properties: defaults, silent setters, fire operations, and the notifier set.
#include "objectmodel/CommunicationHistoryItemBaseImpl.h"

#include "ServicesFramework/SimpleContact.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace MivoUnified;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

using Contacts = PropertyList<Contact>;

/// Records the name of every property callback it hears, in order.
class RecordingItemObserver : public CommunicationHistoryItemObserver {
public:
    // These two are not in the property list. They are recorded so that a stray call breaks the
    // exact comparisons of calls.
    void OnInfoChanged() override { calls.push_back("Info"); }
    void OnGuidChanged() override { calls.push_back("Guid"); }
// The included file names each property through OM_SCALAR or OM_LIST, so the definitions in force
// decide what comes out of it, here one override per property. A property added there gets its
// callback here without an edit.
#define OM_SCALAR(Name, Type, Param, Initial) \
    void On##Name##Changed() override { calls.push_back(#Name); }
// Every list property stores into the same two fields, which hold contacts. A list of elements
// that do not convert to that type would need fields of its own.
#define OM_LIST(Name, Element)                                                                 \
    void On##Name##Changed(PropertyList<Element> added, PropertyList<Element> removed) override { \
        calls.push_back(#Name);                                                                \
        lastAdded = added;                                                                     \
        lastRemoved = removed;                                                                 \
    }
#include "objectmodel/CommunicationHistoryItemProperties.def"

    // Kept in order of arrival. The tests compare the whole vector, so an extra or repeated call
    // fails just as a missing one does.
    std::vector<std::string> calls;
    Contacts lastAdded;
    Contacts lastRemoved;
};

/// Connects to the notifiers of the named properties (every property when `only` is empty) and
/// logs each callback as the property's name, with " reset" for a list reset. Only the notifiers
/// of those properties are asked for.
void connectNotifiers(CommunicationHistoryItemNotifiers& notifiers, std::vector<std::string>& log,
                      const std::set<std::string>& only = {}) {
    const auto wanted = [&](const std::string& name) { return only.empty() || only.contains(name); };
// Defining the macros again with other bodies requires that the earlier definitions are gone, so
// the included file has to undefine both. The callbacks refer to the caller's log, which must live
// as long as the notifiers can fire.
#define OM_SCALAR(Name, Type, Param, Initial) \
    if (wanted(#Name)) {                      \
        notifiers.get##Name##Notifier()->connect([&log] { log.push_back(#Name); }); \
    }
// The name becomes a string literal that is joined to the one next to it, so a reset of
// RemoteParticipants is logged as "RemoteParticipants reset".
#define OM_LIST(Name, Element)                                                                                 \
    if (wanted(#Name)) {                                                                                       \
        notifiers.get##Name##Notifier()->connect([&log](bool reset, PropertyList<Element>, PropertyList<Element>) { \
            log.push_back(reset ? #Name " reset" : #Name);                                                     \
        });                                                                                                    \
    }
#include "objectmodel/CommunicationHistoryItemProperties.def"
}

// The constructor's one argument is null, so whatever the tests do with an item has to work
// without it.
std::shared_ptr<CommunicationHistoryItemBaseImpl> makeItem() {
    return std::make_shared<CommunicationHistoryItemBaseImpl>(nullptr);
}

TEST(CommunicationHistoryItemBaseImplTest, NewItemHoldsZeroesEmptyTextsAndAnEmptyParticipantVector) {
    const auto item = makeItem();

    EXPECT_EQ(item->getEventId(), 0);
    EXPECT_EQ(item->getCallType(), 0);
    EXPECT_EQ(item->getMediaType(), 0);
    EXPECT_EQ(item->getDatetime(), 0);
    EXPECT_EQ(item->getDuration(), 0);
    EXPECT_FALSE(item->getIsConference());
    EXPECT_FALSE(item->getIsRead());
    EXPECT_FALSE(item->getIsDeleted());
    EXPECT_EQ(item->getLocalParticipant(), nullptr);
    // An assertion that ends the test, because the next line dereferences the pointer.
    ASSERT_NE(item->getRemoteParticipants(), nullptr);
    EXPECT_THAT(*item->getRemoteParticipants(), IsEmpty());
    EXPECT_EQ(item->getDialedNumber(), "");
    EXPECT_EQ(item->getHuntGroup(), "");
    EXPECT_EQ(item->getCallProtocolType(), 0);
    EXPECT_EQ(item->getLineID(), 0U);
    // Only the start is compared; what follows the class name is left open.
    EXPECT_THAT(item->toString(), ::testing::StartsWith("CommunicationHistoryItemBaseImpl"));
}

TEST(CommunicationHistoryItemBaseImplTest, SetterTellsNobodyAndFireTellsEachLiveObserverOnce) {
    const auto item = makeItem();
    auto first = std::make_shared<RecordingItemObserver>();
    auto second = std::make_shared<RecordingItemObserver>();
    auto gone = std::make_shared<RecordingItemObserver>();
    for (const auto& observer : {first, second, gone}) {
        item->addObserver(std::weak_ptr<CommunicationHistoryItemObserver>(observer));
    }
    // The item was handed a weak pointer, so this observer ends here while its registration may
    // remain. The fire below has to pass over the dead entry.
    gone.reset();
    std::vector<std::string> notified;
    // Duration is connected as well, so that a fire of IsRead that strayed to it would show in the
    // log.
    connectNotifiers(*item->getCommunicationHistoryItemNotifiers(), notified, {"IsRead", "Duration"});

    // Setting and telling are separate steps. The new value can be read at once, but whoever wants
    // listeners to hear of it must call the fire operation afterwards.
    item->setIsRead(true);
    EXPECT_TRUE(item->getIsRead());
    EXPECT_THAT(first->calls, IsEmpty());
    EXPECT_THAT(notified, IsEmpty());

    item->fireIsRead();
    EXPECT_THAT(first->calls, ElementsAre("IsRead"));
    EXPECT_THAT(second->calls, ElementsAre("IsRead"));
    EXPECT_THAT(notified, ElementsAre("IsRead"));
}

TEST(CommunicationHistoryItemBaseImplTest, EachFireReachesOnlyItsOwnCallbackAndNotifier) {
    using Fire = std::function<void(CommunicationHistoryItemBaseImpl&)>;
    // Generated from the property list, so each entry pairs a name with the fire operation of that
    // name. The list properties are fired with null for both lists, and the call still has to
    // arrive.
    const std::vector<std::pair<std::string, Fire>> fires = {
#define OM_SCALAR(Name, Type, Param, Initial) {#Name, [](CommunicationHistoryItemBaseImpl& item) { item.fire##Name(); }},
#define OM_LIST(Name, Element) {#Name, [](CommunicationHistoryItemBaseImpl& item) { item.fire##Name(nullptr, nullptr); }},
#include "objectmodel/CommunicationHistoryItemProperties.def"
    };
    // Without this count a table that came out empty would pass, as the loop would check nothing.
    // It has to change together with the property list.
    ASSERT_EQ(fires.size(), 14U);
    for (const auto& [name, fire] : fires) {
        SCOPED_TRACE(name);
        // A new item, observer and log for each property, so that what they hold comes from this
        // one fire.
        const auto item = makeItem();
        const auto observer = std::make_shared<RecordingItemObserver>();
        item->addObserver(std::weak_ptr<CommunicationHistoryItemObserver>(observer));
        std::vector<std::string> notified;
        // Connected to every notifier, so a fire that also reaches a wrong one adds a second
        // entry.
        connectNotifiers(*item->getCommunicationHistoryItemNotifiers(), notified);

        fire(*item);

        EXPECT_THAT(observer->calls, ElementsAre(name));
        // For the list property this also shows that a fire is no reset, since the log would then
        // read "RemoteParticipants reset".
        EXPECT_THAT(notified, ElementsAre(name));
    }
}

TEST(CommunicationHistoryItemBaseImplTest, RemoteParticipantChangeReachesObserversAndNotifierAsGiven) {
    const auto item = makeItem();
    const auto observer = std::make_shared<RecordingItemObserver>();
    item->addObserver(std::weak_ptr<CommunicationHistoryItemObserver>(observer));
    // Each argument is collected in a vector, so the one-element comparisons below also show that
    // there was just one delivery.
    std::vector<bool> resets;
    std::vector<Contacts> addedSeen;
    std::vector<Contacts> removedSeen;
    item->getCommunicationHistoryItemNotifiers()->getRemoteParticipantsNotifier()->connect(
        [&](bool reset, Contacts added, Contacts removed) {
            resets.push_back(reset);
            addedSeen.push_back(added);
            removedSeen.push_back(removed);
        });
    const Contacts added = std::make_shared<std::vector<std::shared_ptr<Contact>>>(
        std::vector<std::shared_ptr<Contact>>{std::make_shared<SimpleContact>("bob@example.com", "Bob")});
    const Contacts removed = std::make_shared<std::vector<std::shared_ptr<Contact>>>();

    item->fireRemoteParticipants(added, removed);

    EXPECT_THAT(resets, ElementsAre(false));
    // Shared pointers are compared here, so the listener must get the very vector that was fired;
    // an equal copy would fail.
    EXPECT_THAT(addedSeen, ElementsAre(added));
    EXPECT_THAT(removedSeen, ElementsAre(removed));
    EXPECT_EQ(observer->lastAdded, added);
    EXPECT_EQ(observer->lastRemoved, removed);
}

TEST(CommunicationHistoryItemBaseImplTest, WholeItemChangeVisitsTheRequestedNotifiersInPropertyOrder) {
    struct Case {
        const char* name;
        std::set<std::string> requested;  // empty: every notifier
        std::vector<std::string> expected;
    };
    // The set sorts HuntGroup before RemoteParticipants, yet RemoteParticipants is expected first:
    // the order of the property list decides. The list property is told as a reset and the scalars
    // as plain changes.
    const std::vector<Case> cases = {
        {"two requested", {"HuntGroup", "RemoteParticipants"}, {"RemoteParticipants reset", "HuntGroup"}},
        {"all requested",
         {},
         {"EventId", "CallType", "MediaType", "Datetime", "Duration", "IsConference", "IsRead", "IsDeleted",
          "LocalParticipant", "RemoteParticipants reset", "DialedNumber", "HuntGroup", "CallProtocolType", "LineID"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto item = makeItem();
        std::vector<std::string> notified;
        connectNotifiers(*item->getCommunicationHistoryItemNotifiers(), notified, c.requested);

        item->notifyInfoChanged();  // the framework's whole-object change

        EXPECT_EQ(notified, c.expected);
    }
}

TEST(CommunicationHistoryItemBaseImplTest, NotifierSetIsMadeOnceAndRegisteredOnce) {
    const auto item = makeItem();
    const auto typed = item->getCommunicationHistoryItemNotifiers();
    ASSERT_NE(typed, nullptr);
    EXPECT_EQ(item->getCommunicationHistoryItemNotifiers(), typed);
    // The getter of the base type must lead to the same object, or clients that come through it
    // would connect to a second set. The cast gives null for another type, which fails against the
    // pointer already known to be set.
    EXPECT_EQ(std::dynamic_pointer_cast<CommunicationHistoryItemNotifiers>(item->getUnifiedBusinessObjectNotifiers()),
              typed);
    EXPECT_EQ(typed->getIsReadNotifier(), typed->getIsReadNotifier());

    int calls = 0;
    typed->getIsReadNotifier()->connect([&] { ++calls; });
    item->fireIsRead();
    // The getters ran several times before this fire. Had each call registered the set again, the
    // count would be above one.
    EXPECT_EQ(calls, 1);
}

TEST(CommunicationHistoryItemBaseImplTest, NullRemoteParticipantsAreStoredAsAnEmptyVector) {
    const auto item = makeItem();
    const Contacts participants = std::make_shared<std::vector<std::shared_ptr<Contact>>>(
        std::vector<std::shared_ptr<Contact>>{std::make_shared<SimpleContact>("bob@example.com", "Bob")});
    item->setRemoteParticipants(participants);
    EXPECT_EQ(item->getRemoteParticipants(), participants);  // shared, not copied

    item->setRemoteParticipants(nullptr);
    // The null was turned into a vector, so a reader can walk the list without a null check, as on
    // a new item.
    ASSERT_NE(item->getRemoteParticipants(), nullptr);
    EXPECT_THAT(*item->getRemoteParticipants(), IsEmpty());
}

} // namespace
