// One whole-list publication asks the client's services once per distinct question, and lets the
// list it replaced go only after the observers were told.
#include "PluginHost.h"
#include "PublicationTestSupport.h"

#include "ServicesFramework/InProcessContactService.h"
#include "ServicesFramework/SimpleContact.h"
#include "services/impl/CommunicationHistoryItemImpl.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace MivoUnified;
using publicationtest::ItemList;
using publicationtest::makeRecord;
using publicationtest::ParticipantFields;
using publicationtest::Peer;
using testsupport::PluginHost;
using testsupport::PluginHostOptions;

namespace {

using Records = std::vector<std::shared_ptr<mivo::HistoryItem>>;

// The participants differ in what they can be looked up by: a jid, a plain number, a SIP address
// in the number field, or nothing but a display name.
const ParticipantFields kAlice{.jid = "alice@example.com"};
const ParticipantFields kBob{.jid = "bob@example.com", .displayName = "Bob"};
const ParticipantFields kByNumber{.number = "5550101", .displayName = "Pat"};
const ParticipantFields kBySipUri{.number = "sip:lee@example.com", .displayName = "Lee"};
const ParticipantFields kByName{.displayName = "Robin"};
// Shares its number and display name with kByNumber but adds a jid that no contact in these tests
// has.
const ParticipantFields kUnknownJidWithNumber{.jid = "nobody@example.com", .number = "5550101", .displayName = "Pat"};

/// Records of calls whose participants repeat, within one record and across records.
Records repeatingRecords() {
    // Repeats occur across records and within one: kBob is in the first and second record and
    // twice in the fourth, which makes four times in three records.
    const std::vector<std::vector<ParticipantFields>> remotes = {
        {kBob, kByNumber},
        {kByNumber, kBySipUri, kBob},
        {kByName, kUnknownJidWithNumber},
        {kBob, kByName, kBob},
    };
    Records records;
    long long id = 1;
    for (const auto& parties : remotes) {
        // Ids run from 1 to 4 and dates from 100 to 400, so the records are distinct and only
        // their participants repeat. All share the same local side.
        records.push_back(makeRecord(mivo::HistoryMediaTypeAudio, id, 100 * id, parties, &kAlice));
        ++id;
    }
    return records;
}

/// The calls in their order, each repeated call left out after its first time.
std::vector<ServiceCall> firstTimes(const std::vector<ServiceCall>& calls) {
    // Calls A, B, A, C, B become A, B, C. Keeping the order lets the caller compare whole
    // sequences and not just sets of questions.
    std::vector<ServiceCall> first;
    for (const auto& call : calls) {
        if (std::find(first.begin(), first.end(), call) == first.end()) {
            first.push_back(call);
        }
    }
    return first;
}

std::vector<std::string> contactJids(CommunicationHistoryItem& item) {
    std::vector<std::string> jids;
    for (const auto& contact : *item.getRemoteParticipants()) {
        jids.push_back(contact->getContactJid());
    }
    return jids;
}

// Forgets what the three services were asked so far, so that the next reading covers only the step
// that follows.
void clearCalls(PluginHost& host) {
    host.contacts->clearCalls();
    host.telephony->clearCalls();
    host.system->clearCalls();
}

/// Publishes the records as the whole call list, as a read of the store would, and announces it.
ItemList publish(PluginHost& host, const Records& records) {
    // Enters at the adapter's change handler instead of writing to the store. The list is a copy,
    // so the caller's vector is left as it is, but the records in it are shared.
    Peer::onEventsChanged(*host.adapter(), std::make_shared<Records>(records), false);
    host.runAll();
    return host.service()->getCallEvents();
}

// The expected questions are not written down by hand. Items are first built one by one to see
// what each asks, and the publication must then ask the same with the repeats left out.
TEST(PublicationLookups, AWholeListAsksWhatItsItemsWouldAskAloneEachDistinctQuestionOnce) {
    PluginHost host;
    // The only contact added to the service here. The test keeps the pointer in order to read the
    // contact's counter later.
    auto bob = std::make_shared<SimpleContact>(kBob.jid, "Bob");
    host.contacts->addContact(bob);
    // Gives translated numbers a visible difference: 5550101 becomes +15550101.
    host.telephony->setNumberTranslator([](const std::string& number) { return "+1" + number; });
    host.inject();
    host.start();
    const Records records = repeatingRecords();

    // Built one by one, each item asks for itself.
    clearCalls(host);
    std::vector<std::vector<std::string>> aloneJids;
    for (const auto& record : records) {
        CommunicationHistoryItemImpl item(record, host.factory, true);
        aloneJids.push_back(contactJids(item));
    }
    // Copies, taken before clearCalls below wipes the services' own lists.
    const auto aloneContactCalls = host.contacts->calls();
    const auto aloneTelephonyCalls = host.telephony->calls();

    clearCalls(host);
    // Building the items alone has already raised this counter, so only the difference belongs to
    // the publication.
    const int bobToldBefore = bob->addedToHistoryItemCount();
    const ItemList published = publish(host, records);

    // Order counts as well: each question has to come at the place where it was first asked by the
    // single items.
    EXPECT_EQ(host.contacts->calls(), firstTimes(aloneContactCalls));
    EXPECT_EQ(host.telephony->calls(), firstTimes(aloneTelephonyCalls));
    EXPECT_EQ(host.system->callsOf("isExtendedJidLookup").size(), 1u);
    ASSERT_EQ(published->size(), records.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
        SCOPED_TRACE(i);
        // Sharing the answers must not change the result, so every published item needs the same
        // contacts in the same order as its counterpart built alone.
        EXPECT_EQ(contactJids(*published->at(i)), aloneJids[i]);
    }
    // Told once per item and matched participant, as when built alone: four times in three items.
    EXPECT_EQ(bob->addedToHistoryItemCount() - bobToldBefore, 4);
}

// Answers may be shared within one publication but not carried into the next. The test publishes
// the same record three times, the first time without a contact service.
TEST(PublicationLookups, EachPublicationAsksAgainAndFindsAServiceRegisteredSinceTheLast) {
    PluginHostOptions options;
    options.contactService = false;
    PluginHost host(options);
    host.inject();
    host.start();
    const Records records = {makeRecord(mivo::HistoryMediaTypeAudio, 1, 100, {kBob})};

    const ItemList withoutService = publish(host, records);
    ASSERT_EQ(withoutService->size(), 1u);
    // The item is still published when its participant cannot be matched; only its contact list is
    // empty.
    EXPECT_TRUE(withoutService->front()->getRemoteParticipants()->empty());

    auto contacts = std::make_shared<InProcessContactService>();
    contacts->addContact(std::make_shared<SimpleContact>(kBob.jid, "Bob"));
    // Registered after the host has started and already published once, so the next publication
    // has to look the service up again to find it.
    host.factory->getServiceRegistry().addItem<ContactService>(77, contacts);
    const ItemList withService = publish(host, records);
    ASSERT_EQ(withService->size(), 1u);
    EXPECT_EQ(contactJids(*withService->front()), std::vector<std::string>{kBob.jid});

    // And a third publication asks the service again rather than reusing the second one's answers.
    publish(host, records);
    // The service was present for two publications with one question each. Reused answers would
    // leave the count at 1.
    EXPECT_EQ(contacts->callsOf("getContactByJid").size(), 2u);
}

// Weak pointers watch the replaced list, its item and the item's record without keeping them
// alive. All must exist during the notification and be gone afterwards.
TEST(PublicationLookups, TheReplacedListLivesUntilTheObserversWereTold) {
    PluginHost host;
    host.inject();
    host.start();
    ItemList first = publish(host, {makeRecord(mivo::HistoryMediaTypeAudio, 1, 100, {kBob})});
    ASSERT_EQ(first->size(), 1u);
    const std::weak_ptr<CommunicationHistoryItem> replacedItem = first->front();
    const std::weak_ptr<mivo::HistoryItem> replacedRecord =
        std::dynamic_pointer_cast<CommunicationHistoryItemImpl>(first->front())->getHistoryItem();
    const std::weak_ptr<std::vector<std::shared_ptr<CommunicationHistoryItem>>> replacedList = first;
    // Drops the test's own reference, which would otherwise keep the list alive and make the
    // expiry checks at the end fail.
    first.reset();

    bool aliveWhenTold = false;
    auto connection = host.service()->getCommunicationHistoryServiceNotifiers()->getCallEventsNotifier()->connect(
        [&](bool, ItemList, ItemList) {
            // Has to be read inside the callback, as only there can the moment of the notification
            // be observed. The flag starts as false, so a callback that never ran fails the test
            // too.
            aliveWhenTold = !replacedItem.expired() && !replacedList.expired();
        });
    // Replaces the first list. The call returns after the queued work has run, so the old objects
    // have to be released between the notification and this return.
    publish(host, {makeRecord(mivo::HistoryMediaTypeAudio, 2, 200, {kBob})});

    EXPECT_TRUE(aliveWhenTold);
    EXPECT_TRUE(replacedItem.expired());
    EXPECT_TRUE(replacedRecord.expired());
    EXPECT_TRUE(replacedList.expired());
}

} // namespace
