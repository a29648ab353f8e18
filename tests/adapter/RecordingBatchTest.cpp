// Recordings queued back to back: written in one store batch, with the outcome of running them one by one.
#include "FaultVfs.h"
#include "PluginHost.h"
#include "RecordingTestSupport.h"

#include "featuresets/adapters/CommunicationServiceAdapter/CommunicationHistoryAdapter.h"
#include "services/impl/CommunicationHistoryServiceImpl.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace MivoUnified;
using faultvfs::FaultVfs;
using faultvfs::Op;
using testsupport::contactList;
using testsupport::idList;
using testsupport::makeContact;
using testsupport::PluginHost;
using testsupport::ServiceObserverRecorder;

namespace {

constexpr auto kWork = PhoneNumberTypeEnum::PhoneNumberWork;
constexpr auto kNoProtocol = CommunicationHistoryCallProtocolTypeEnum::CallProtocolUnknown;
constexpr auto kPlaced = CommunicationHistoryCallTypeEnum::CallTypePlaced;
// Set before start(), this selects the history file, which is how the two runs below get separate
// stores on one host.
constexpr wchar_t kLocalUserKey[] = L"LocalClientUserJID";

// Only queues the call; nothing is written until the background dispatcher runs. Everything but
// the date is fixed, so rows can be told apart by date and id.
void recordCall(PluginHost& host, std::int64_t date) {
    host.service()->AddCallHistoryEvent(contactList({makeContact("bob@example.com", "Bob")}), date, date + 5, 30,
                                        kPlaced, false, "5551234", "", kWork, kNoProtocol);
}

// The jid also serves as the display name. It identifies the conversation: recording the same jid
// again moves the date of the existing chat.
void recordChat(PluginHost& host, const std::string& jid, std::int64_t date) {
    host.adapter()->AddRecentChatsEvent(contactList({makeContact(jid, jid)}), date);
}

/// A stored or published event as the user sees it.
struct Row {
    long long id;
    std::int64_t date;
    bool read;
    bool deleted;
    bool operator==(const Row&) const = default;
};

// Makes failed comparisons readable in the test output: a call with id 1 and date 100 that was
// read prints as {1 @100 read}.
std::ostream& operator<<(std::ostream& out, const Row& row) {
    return out << "{" << row.id << " @" << row.date << (row.read ? " read" : "") << (row.deleted ? " deleted" : "")
               << "}";
}

std::vector<Row> storedRows(const std::shared_ptr<mivo::HistoryItemList>& records) {
    std::vector<Row> rows;
    for (const auto& record : *records) {
        rows.push_back({record->getId(), record->getDate(), record->IsRead(), record->IsDeleted()});
    }
    return rows;
}

std::vector<Row> publishedRows(const CommunicationHistoryItemList& items) {
    std::vector<Row> rows;
    for (const auto& item : *items) {
        rows.push_back({item->getEventId(), item->getDatetime(), item->getIsRead(), item->getIsDeleted()});
    }
    return rows;
}

/// The ids of each delta an observer heard: "+1 +2 -3" per delta.
std::vector<std::string> deltaIds(const std::vector<ServiceObserverRecorder::Delta>& deltas) {
    // Expects both vectors of a delta to be non-null. An item that was replaced appears on both
    // sides, as "+1 -1 ", and a delta without items still gives an empty entry, so the number of
    // deltas is compared as well.
    std::vector<std::string> texts;
    for (const auto& delta : deltas) {
        std::string text;
        for (const auto& item : *delta.added) {
            text += "+" + std::to_string(item->getEventId()) + " ";
        }
        for (const auto& item : *delta.removed) {
            text += "-" + std::to_string(item->getEventId()) + " ";
        }
        texts.push_back(text);
    }
    return texts;
}

TEST(RecordingBatch, RecordingsQueuedBackToBackShareOneCommitAndStopAtAnyOtherTask) {
    auto& vfs = FaultVfs::instance();
    vfs.reset();
    // Has to come before start(), so that the store opens its file through the counting file
    // system. It is undone at the end, after stop(), when the store no longer needs it.
    vfs.makeDefault(true);
    PluginHost host;
    host.inject();
    host.start();
    auto recorder = std::make_shared<ServiceObserverRecorder>();
    recorder->attach(host.service());

    recordCall(host, 100);
    long long syncs = vfs.count(Op::Sync);
    host.runAll();
    // The cost of one commit is measured and not assumed, because the number of syncs depends on
    // the database and its settings. It must be above zero, or the comparison below would prove
    // nothing.
    const long long syncsOfOneRecording = vfs.count(Op::Sync) - syncs;
    ASSERT_GT(syncsOfOneRecording, 0);

    for (std::int64_t date : {101, 102, 103}) {
        recordCall(host, date);
    }
    // Id 1 is the call recorded for the measurement. This command splits the queue: three
    // recordings before it, two behind it.
    host.adapter()->MarkEventsUnread(idList({1}));
    recordCall(host, 104);
    recordChat(host, "carol@example.com", 105);
    syncs = vfs.count(Op::Sync);
    // A single runNext() handles three queued tasks: the first recording takes the recordings
    // directly behind it into its batch and leaves the rest of the queue in order.
    ASSERT_TRUE(host.background->runNext());
    EXPECT_EQ(vfs.count(Op::Sync) - syncs, syncsOfOneRecording) << "three recordings, one commit";
    EXPECT_EQ(host.background->pendingTaskNames(),
              (std::vector<std::string>{"CommunicationHistoryAdapter::MarkEventsUnread",
                                        "CommunicationHistoryAdapter::AddCallHistoryEvent",
                                        "CommunicationHistoryAdapter::AddRecentChatsEvent"}))
        << "the batch stops at the first task that is no recording";
    host.runAll();
    // The batch shares a commit but not its notifications: +2, +3 and +4 arrive as separate
    // deltas. "+1 -1" is the unread mark replacing item 1, and +5 is the call queued after it.
    EXPECT_EQ(deltaIds(recorder->callDeltas()),
              (std::vector<std::string>{"+1 ", "+2 ", "+3 ", "+4 ", "+1 -1 ", "+5 "}));
    // The chat gets id 6 after the five calls, so calls and chats draw their ids from one
    // sequence.
    EXPECT_EQ(storedRows(host.store()->getRecentChatHistoryItems()), (std::vector<Row>{{6, 105, false, false}}));
    host.stop();
    vfs.makeDefault(false);
}

/// One script of public operations; `settle` runs between the operations that are to run alone.
void runScript(PluginHost& host, const std::function<void()>& settle) {
    auto& adapter = *host.adapter();
    // More events are recorded below than this cap allows, so old ones have to be dropped along
    // the way, and batching must not change which ones.
    adapter.SetMaxEvents(4);
    settle();
    for (std::int64_t date : {1, 2, 3}) {
        recordCall(host, date);
        settle();
    }
    recordChat(host, "carol@example.com", 4);
    settle();
    adapter.MarkEventsUnread(idList({1}));
    settle();
    for (std::int64_t date : {5, 6}) {
        recordCall(host, date);
        settle();
    }
    adapter.DeleteEvents(idList({2}));
    settle();
    // A lower cap in the middle of a run of recordings: the soft-deleted call goes first.
    recordCall(host, 7);
    settle();
    // Falls between two recordings, dates 7 and 8. A batch reaching across it would apply the
    // wrong cap to one of them.
    adapter.SetMaxEvents(3);
    settle();
    recordCall(host, 8);
    settle();
    // The same conversation again moves its date; a new one is added.
    recordChat(host, "carol@example.com", 9);
    settle();
    recordChat(host, "dave@example.com", 10);
    settle();
    recordCall(host, 11);
    settle();
}

TEST(RecordingBatch, AQueueOfRecordingsAndCommandsEndsAsRunningThemOneByOne) {
    PluginHost host;
    host.inject();
    struct Outcome {
        std::vector<Row> storedCalls, storedChats, publishedCalls, publishedChats;
        std::vector<std::string> callDeltas, chatDeltas;
    };
    // The user has to be set before start(), since start() opens that user's history file. The
    // outcome is copied into plain rows and strings before stop(), so nothing in it refers to the
    // closed store.
    const auto run = [&host](const wchar_t* user, const std::function<void()>& settle) {
        host.config->setValue(kLocalUserKey, user);
        host.start();
        auto recorder = std::make_shared<ServiceObserverRecorder>();
        recorder->attach(host.service());
        runScript(host, settle);
        // In the queued run this is where the background work happens; in the other run each
        // operation has already been drained by its own settle().
        host.runAll();
        Outcome outcome{storedRows(host.store()->getCallHistoryItems()),
                        storedRows(host.store()->getRecentChatHistoryItems()),
                        publishedRows(host.service()->getCallEvents()),
                        publishedRows(host.service()->getChatEvents()),
                        deltaIds(recorder->callDeltas()),
                        deltaIds(recorder->chatDeltas())};
        host.stop();
        return outcome;
    };
    // Each operation alone on the background dispatcher, then everything queued at once, each in
    // a history file of its own (fresh, so the ids match).
    const Outcome oneByOne = run(L"one.by.one@example.com", [&host] { host.runAll(); });
    const Outcome queued = run(L"all.queued@example.com", [] {});

    // Two runs that both stored nothing would compare equal, so at least one stored call is
    // required first.
    ASSERT_FALSE(oneByOne.storedCalls.empty());
    EXPECT_EQ(queued.storedCalls, oneByOne.storedCalls);
    EXPECT_EQ(queued.storedChats, oneByOne.storedChats);
    EXPECT_EQ(queued.publishedCalls, oneByOne.publishedCalls);
    EXPECT_EQ(queued.publishedChats, oneByOne.publishedChats);
    // Compared as ordered sequences: merging, splitting or reordering notifications in a batch
    // would fail even with equal final lists.
    EXPECT_EQ(queued.callDeltas, oneByOne.callDeltas);
    EXPECT_EQ(queued.chatDeltas, oneByOne.chatDeltas);
}

} // namespace
