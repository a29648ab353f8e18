// Recent chats noted through the service object: one stored event per conversation.
#include "PluginHost.h"
#include "RecordingTestSupport.h"

#include "featuresets/adapters/CommunicationServiceAdapter/CommunicationHistoryAdapter.h"
#include "mivologger/LogCapture.h"
#include "services/impl/CommunicationHistoryServiceImpl.h"

#include <gtest/gtest.h>

#include <string>

using namespace MivoUnified;
using testsupport::contactList;
using testsupport::makeContact;
using testsupport::PluginHost;
using testsupport::remoteJids;

namespace {

// Notes chats through the service object of a PluginHost, lets the queued tasks run, then reads
// the store back and compares what it kept. Each test makes its own host, so no stored chat passes
// from one test to another; the contacts below are shared and merely read. Whether start() comes
// before or after the chats decides whether they are stored at once or held until the store opens.
const auto kBob = makeContact("bob@example.com", "Bob");
const auto kCarol = makeContact("carol@example.com", "Carol");
const auto kDave = makeContact("dave@example.com", "Dave");

/// The stored chats as (first remote jid, date, remote jids), newest first.
struct StoredChat {
    std::int64_t date;
    std::vector<std::string> remotes;
    bool operator==(const StoredChat&) const = default;
};

// Keeps the order in which the store returns its records, so a comparison with an expected list
// checks the newest-first order as well as the content.
std::vector<StoredChat> storedChats(mivo::HistoryManager& store) {
    std::vector<StoredChat> chats;
    const auto records = store.getRecentChatHistoryItems();
    for (const auto& record : *records) {
        chats.push_back({record->getDate(), remoteJids(*record)});
    }
    return chats;
}

std::ostream& operator<<(std::ostream& out, const StoredChat& chat) {
    out << "{" << chat.date << ":";
    for (const auto& jid : chat.remotes) {
        out << " " << jid;
    }
    return out << "}";
}

TEST(RecordingChat, KeepsOneEventPerConversation) {
    struct Step {
        const char* name;
        ContactList contacts;
        std::int64_t date;
        std::vector<StoredChat> expected;  ///< newest first
    };
    // The steps share one store, so each expected list builds on the step before and the order
    // matters. Bob with Carol at 200 meets the chat Bob began at 100: that one is re-dated and
    // Carol is not added. Carol, Bob and Dave at 300 make a second entry, and the refused or empty
    // lists leave both as they were.
    const Step steps[] = {
        {"a new conversation", contactList({kBob}), 100, {{100, {"bob@example.com"}}}},
        {"the same party later: the date moves, the participants stay", contactList({kBob, kCarol}), 200,
         {{200, {"bob@example.com"}}}},
        {"time 0 changes nothing", contactList({kBob}), 0, {{200, {"bob@example.com"}}}},
        {"three contacts: a conversation of its own, known by its first party", contactList({kCarol, kBob, kDave}), 300,
         {{300, {"carol@example.com", "bob@example.com", "dave@example.com"}}, {200, {"bob@example.com"}}}},
        {"a missing list is refused", nullptr, 400,
         {{300, {"carol@example.com", "bob@example.com", "dave@example.com"}}, {200, {"bob@example.com"}}}},
        {"an empty list stores nothing", contactList({}), 500,
         {{300, {"carol@example.com", "bob@example.com", "dave@example.com"}}, {200, {"bob@example.com"}}}},
    };
    PluginHost host;
    host.inject();
    host.start();

    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        host.service()->AddRecentChatsEvent(step.contacts, step.date);
        host.runAll();
        EXPECT_EQ(storedChats(*host.store()), step.expected);
    }
    EXPECT_TRUE(host.store()->getCallHistoryItems()->empty());
}

TEST(RecordingChat, StoresTheSignedInUserAsLocalSideAndOnlyTheJidOfRemoteParties) {
    PluginHost host;
    host.inject();
    host.start();

    host.service()->AddRecentChatsEvent(contactList({kBob, makeContact("", "Nobody")}), 100);
    host.runAll();

    auto record = testsupport::recordAt(*host.store(), 100, true);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->getMediaType(), mivo::HistoryMediaTypeChat);
    ASSERT_TRUE(record->getLocalParticipant());
    EXPECT_EQ(record->getLocalParticipant()->getJid(), PluginHost::kLocalUser);
    EXPECT_EQ(record->getLocalParticipant()->getDisplayName(), PluginHost::kLocalUserName);
    ASSERT_EQ(record->getRemoteParticipants()->size(), 2u);
    // Comparing whole participants shows that the display name "Bob" was not stored with the jid.
    mivo::HistoryParticipant onlyBobsJid;
    onlyBobsJid.setJid("bob@example.com");
    EXPECT_EQ(*record->getRemoteParticipants()->at(0), onlyBobsJid);
    // A contact without jid gives a participant with no field set.
    EXPECT_EQ(*record->getRemoteParticipants()->at(1), mivo::HistoryParticipant());
}

TEST(RecordingChat, ChatsNotedBeforeStartAreStoredInOrderOnceTheStoreIsOpen) {
    PluginHost host;
    host.inject();

    host.service()->AddRecentChatsEvent(contactList({kBob}), 100);
    host.service()->AddRecentChatsEvent(contactList({kCarol}), 50);
    host.service()->AddRecentChatsEvent(contactList({kBob}), 300);
    host.runAll();
    host.start();

    // Bob's second chat at 300 is merged into his first, so no record dated 100 is left to look
    // for.
    auto bob = testsupport::recordAt(*host.store(), 300, true);
    auto carol = testsupport::recordAt(*host.store(), 50, true);
    ASSERT_TRUE(bob && carol);
    // Ids show the storing order. Bob was noted first and has the lower id, although Carol's date
    // of 50 is earlier; storing by date would turn this round.
    EXPECT_LT(bob->getId(), carol->getId());
    EXPECT_EQ(host.store()->getRecentChatHistoryItems()->size(), 2u);
}

TEST(RecordingChat, RecordsNothingWithoutASignedInUser) {
    mivo::logging::LogCapture log;
    PluginHost host;
    host.inject();
    host.start();
    // The user goes after the start, when the store is already open, so the chat is refused while
    // being recorded and not held for later.
    host.contacts->setClientUser(nullptr);

    host.service()->AddRecentChatsEvent(contactList({kBob}), 100);
    host.runAll();

    EXPECT_EQ(log.withMessage("Client user is NULL").size(), 1u);
    EXPECT_TRUE(host.store()->getRecentChatHistoryItems()->empty());
}

} // namespace
