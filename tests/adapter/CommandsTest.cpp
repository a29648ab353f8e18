// Event management commands on the adapter, checked in the store.
#include "PluginHost.h"
#include "RecordingTestSupport.h"

#include "NerraCoreUtils/FileUtils.h"
#include "featuresets/adapters/CommunicationServiceAdapter/CommunicationHistoryAdapter.h"
#include "mivologger/LogCapture.h"
#include "objectmodel/CommunicationHistoryItemBaseImpl.h"
#include "services/impl/CommunicationHistoryServiceImpl.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>

using namespace MivoUnified;
using testsupport::contactList;
using testsupport::idList;
using testsupport::makeContact;
using testsupport::PluginHost;

namespace {

constexpr auto kMissed = CommunicationHistoryCallTypeEnum::CallTypeMissed;

/// Records a missed (so unread) call with Bob at this date.
void recordMissedCall(PluginHost& host, std::int64_t date) {
    host.adapter()->AddCallHistoryEvent(contactList({makeContact("bob@example.com", "Bob")}), date, date, 30, kMissed,
                                        false, "5551234", "", PhoneNumberTypeEnum::PhoneNumberWork,
                                        CommunicationHistoryCallProtocolTypeEnum::CallProtocolUnknown);
}

/// The state of a stored call as a letter pair: read (R) or unread (U), deleted (D) or not (-).
using CallStates = std::map<std::int64_t, std::string>;

CallStates callStates(mivo::HistoryManager& store) {
    CallStates states;
    const auto records = store.getCallHistoryItems();
    for (const auto& record : *records) {
        states[record->getDate()] = std::string(record->IsRead() ? "R" : "U") + (record->IsDeleted() ? "D" : "-");
    }
    return states;
}

std::int64_t idAt(PluginHost& host, std::int64_t date) {
    auto record = testsupport::recordAt(*host.store(), date);
    return record ? record->getId() : -1;
}

TEST(Commands, EventCommandsChangeTheStoredCalls) {
    PluginHost host;
    host.inject();
    host.start();
    for (std::int64_t date : {100, 200, 300}) {
        recordMissedCall(host, date);
    }
    host.runAll();
    const long long a = idAt(host, 100);
    const long long b = idAt(host, 200);
    const long long c = idAt(host, 300);
    auto adapter = host.adapter();

    struct Step {
        const char* name;
        std::function<void()> command;
        CallStates expected;
    };
    const Step steps[] = {
        {"mark read", [&] { adapter->MarkEventsRead(idList({a, b})); }, {{100, "R-"}, {200, "R-"}, {300, "U-"}}},
        {"mark unread", [&] { adapter->MarkEventsUnread(idList({b})); }, {{100, "R-"}, {200, "U-"}, {300, "U-"}}},
        {"an empty id list changes nothing", [&] { adapter->MarkEventsRead(idList({})); },
         {{100, "R-"}, {200, "U-"}, {300, "U-"}}},
        {"delete", [&] { adapter->DeleteEvents(idList({a, c})); }, {{100, "RD"}, {200, "U-"}, {300, "UD"}}},
        {"undelete", [&] { adapter->UndeleteEvents(idList({c})); }, {{100, "RD"}, {200, "U-"}, {300, "U-"}}},
        {"purge the deleted ones", [&] { adapter->PurgeDeletedEvents(); }, {{200, "U-"}, {300, "U-"}}},
        {"purge", [&] { adapter->PurgeEvents(idList({b})); }, {{300, "U-"}}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.command();
        host.runAll();
        EXPECT_EQ(callStates(*host.store()), step.expected);
    }
}

TEST(Commands, ACommandWithoutIdListIsRefused) {
    mivo::logging::LogCapture log;
    PluginHost host;
    host.inject();
    host.start();
    auto adapter = host.adapter();

    const std::function<void(EventIdList)> commands[] = {
        [&](EventIdList ids) { adapter->MarkEventsRead(ids); },   [&](EventIdList ids) { adapter->MarkEventsUnread(ids); },
        [&](EventIdList ids) { adapter->DeleteEvents(ids); },     [&](EventIdList ids) { adapter->UndeleteEvents(ids); },
        [&](EventIdList ids) { adapter->PurgeEvents(ids); },      [&](EventIdList ids) { adapter->DeleteRecentChatEvents(ids); },
    };
    for (const auto& command : commands) {
        command(nullptr);
    }

    EXPECT_EQ(log.withMessage("Event id list is NULL").size(), std::size(commands));
    EXPECT_EQ(host.background->pendingCount(), 0u);
}

// A command is not held back for the store: before the first start there is none yet, after a
// stop the store is closed. Either way the stored call (unread, with a local side) stays as it was.
void expectCommandsLostUntilTheNextStart(PluginHost& host, long long id) {
    auto adapter = host.adapter();
    adapter->MarkEventsRead(idList({id}));
    adapter->DeleteEvents(idList({id}));
    adapter->PurgeEvents(idList({id}));
    adapter->RemoveLocalParticipant(id);
    host.runAll();
    host.start();

    EXPECT_EQ(callStates(*host.store()), (CallStates{{100, "U-"}}));
    auto record = testsupport::recordAt(*host.store(), 100);
    ASSERT_TRUE(record);
    EXPECT_TRUE(record->getLocalParticipant());
}

TEST(Commands, CommandsBeforeTheFirstStartAreLost) {
    PluginHost host;
    long long id = 0;
    {
        // A history file left by an earlier run of the client.
        const std::string path = host.historyFileOf(PluginHost::kLocalUser);
        ASSERT_TRUE(NerraCoreUtils::FileUtils::createParentDirectory(path));
        auto store = mivo::HistoryManager::getFileSystemInstance(path);
        ASSERT_TRUE(store);
        store->initialize();
        auto record = std::make_shared<mivo::HistoryItem>();
        record->setDate(100);
        record->setMediaType(mivo::HistoryMediaTypeAudio);
        auto local = std::make_shared<mivo::HistoryParticipant>();
        local->setJid(PluginHost::kLocalUser);
        record->setLocalParticipant(local);
        store->addEvent(record, true);
        id = record->getId();
        store->uninitialize();
    }
    host.inject();

    expectCommandsLostUntilTheNextStart(host, id);
}

TEST(Commands, CommandsAfterAStopReachTheClosedStore) {
    PluginHost host;
    host.inject();
    host.start();
    recordMissedCall(host, 100);
    host.runAll();
    const long long id = idAt(host, 100);
    host.stop();

    expectCommandsLostUntilTheNextStart(host, id);
}

// The store opened at start is capped at 250; a cap set before that is not kept.
TEST(Commands, SetMaxEventsAppliesToTheStoreOpenAtTheTime) {
    PluginHost host;
    host.inject();
    host.adapter()->SetMaxEvents(1);
    host.runAll();
    host.start();

    for (std::int64_t date : {100, 200, 300}) {
        recordMissedCall(host, date);
    }
    host.runAll();
    EXPECT_EQ(host.store()->getCallHistoryItems()->size(), 3u);

    host.adapter()->SetMaxEvents(2);
    host.runAll();
    EXPECT_EQ(callStates(*host.store()), (CallStates{{200, "U-"}, {300, "U-"}}));
}

// Both purge the same way, for chats and for calls respectively: given the same ids, each removes
// only the events of its own kind, and the published lists follow.
TEST(Commands, DeleteRecentChatEventsAndPurgeEventsRemoveTheirOwnKind) {
    PluginHost host;
    host.inject();
    host.start();
    recordMissedCall(host, 100);
    host.service()->AddRecentChatsEvent(contactList({makeContact("bob@example.com", "Bob")}), 200);
    host.runAll();
    auto chat = testsupport::recordAt(*host.store(), 200, true);
    ASSERT_TRUE(chat);
    const auto bothIds = [&] { return idList({idAt(host, 100), chat->getId()}); };
    auto adapter = host.adapter();
    ASSERT_EQ(host.service()->getChatEvents()->size(), 1u);

    // The ids count as they were at the call: a caller that reuses its vector right after (before
    // the background runs the removal) changes nothing of it.
    auto reused = bothIds();
    adapter->DeleteRecentChatEvents(reused);
    reused->clear();
    host.runAll();
    EXPECT_TRUE(host.store()->getRecentChatHistoryItems()->empty());
    EXPECT_TRUE(host.service()->getChatEvents()->empty());
    EXPECT_EQ(host.store()->getCallHistoryItems()->size(), 1u);
    EXPECT_EQ(host.service()->getCallEvents()->size(), 1u);

    host.service()->AddRecentChatsEvent(contactList({makeContact("bob@example.com", "Bob")}), 200);
    host.runAll();
    chat = testsupport::recordAt(*host.store(), 200, true);
    ASSERT_TRUE(chat);
    adapter->PurgeEvents(bothIds());
    host.runAll();
    EXPECT_TRUE(host.store()->getCallHistoryItems()->empty());
    EXPECT_TRUE(host.service()->getCallEvents()->empty());
    EXPECT_EQ(host.store()->getRecentChatHistoryItems()->size(), 1u);
    EXPECT_EQ(host.service()->getChatEvents()->size(), 1u);
}

// Only items the plug-in made carry a stored record; the store gets that record.
TEST(Commands, AddEventAndUpdateEventStoreThePluginsOwnItems) {
    PluginHost host;
    host.inject();
    host.start();
    recordMissedCall(host, 100);
    host.runAll();
    const long long original = idAt(host, 100);
    auto published = host.service()->getCallEvents();
    ASSERT_EQ(published->size(), 1u);
    auto item = published->front();
    auto adapter = host.adapter();

    adapter->AddEvent(std::make_shared<CommunicationHistoryItemBaseImpl>(host.factory));
    adapter->AddEvent(nullptr);
    host.runAll();
    EXPECT_EQ(host.store()->getCallHistoryItems()->size(), 1u);

    adapter->AddEvent(item);
    host.runAll();
    // A second event from the item's record; the item still stands for the first.
    EXPECT_EQ(testsupport::recordsAt(*host.store(), 100).size(), 2u);
    EXPECT_EQ(item->getEventId(), static_cast<std::int32_t>(original));

    auto settable = std::dynamic_pointer_cast<CommunicationHistoryItemBaseImpl>(item);
    settable->setIsRead(true);
    adapter->UpdateEvent(item);
    adapter->UpdateEvent(std::make_shared<CommunicationHistoryItemBaseImpl>(host.factory));
    // The update stores the item as it was at the call, not as it is when the task runs.
    settable->setIsRead(false);
    host.runAll();
    std::map<long long, bool> readById;
    for (const auto& record : testsupport::recordsAt(*host.store(), 100)) {
        readById[record->getId()] = record->IsRead();
    }
    ASSERT_EQ(readById.size(), 2u);
    for (const auto& [id, read] : readById) {
        EXPECT_EQ(read, id == original) << "event " << id;
    }
}

} // namespace
