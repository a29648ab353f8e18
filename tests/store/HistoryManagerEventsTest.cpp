// Events in a real history file: persistence, ids, list order, copies, flags, purges, the cap,
// replacing events and the recent-chat lookup.
#include "StoreTestSupport.h"
#include "TempDirectory.h"

#include <gtest/gtest.h>

#include <ctime>

namespace storetest {
namespace {

using mivo::HistoryMediaTypeAudio;
using mivo::HistoryMediaTypeChat;
using mivo::HistoryMediaTypeVideo;

// Gives a test its own directory with a real history file, a store open on it and one recording
// listener. Because the file outlives the store object, a test can close the store, let go of it
// and assign open() to store again to see what the file kept. Expected event lists are compared
// through heard(), which waits for the deliveries first.
class HistoryManagerEventsTest : public ::testing::Test {
protected:
    // Runs first as the initializer of store, so path and listener must be constructed by then;
    // tests call it again to reopen. It uses EXPECT_TRUE because the ASSERT_ macros return without
    // a value and cannot stand in a function that returns one, hence the separate null check
    // before the pointer is used.
    std::shared_ptr<HistoryManager> open() {
        auto opened = HistoryManager::getFileSystemInstance(path);
        EXPECT_TRUE(opened);
        if (opened) {
            opened->initialize();
            // The same listener joins each store opened on the file, so its notes add up across a
            // reopen until they are cleared.
            opened->addListener(listener);
        }
        return opened;
    }

    /// Forgets what the listener heard so far, once it has all been delivered.
    void forgetHeard() {
        // The flush must come before the clear: listeners are told on another thread, and a
        // delivery still on its way would otherwise land after the clear and count as part of the
        // step under test.
        store->flush();
        listener->clear();
    }

    /// What the listener heard, once everything committed has been delivered.
    std::string heard() {
        // Without this wait the summary could miss events that are committed but not yet
        // delivered, and comparisons would depend on timing.
        store->flush();
        return listener->summary();
    }

    // The order of these four members matters. They are initialized from top to bottom, and open()
    // reads path and listener; they are destroyed from bottom to top, so the fixture lets go of
    // the store before the listener and the directory.
    testsupport::TempDirectory dir;
    std::string path = dir.file("history.db");
    std::shared_ptr<RecordingListener> listener = std::make_shared<RecordingListener>();
    std::shared_ptr<HistoryManager> store = open();
};

/// A record whose every field differs from its default, with awkward texts.
std::shared_ptr<HistoryItem> richCall() {
    auto item = std::make_shared<HistoryItem>();
    // Negative and too large for 32 bits, so a column or conversion that is narrower or unsigned
    // would change it.
    item->setDate(-1234567890123LL);
    // Above 4294967295, the largest unsigned 32-bit value, so a cut to 32 bits would show.
    item->setDuration(9000000000LL);
    item->setCallType(mivo::HistoryCallTypeForwarded);
    item->setMediaType(HistoryMediaTypeVideo);
    item->setProtocolType(mivo::HistoryProtocolTypeDeskPhone);
    item->setIsRead(true);
    item->setIsConf(true);
    item->setIsDeleted(true);
    auto local = participant("alice@example.com", "2001", "17");
    local->setPhoneType(-3);  // out of range values survive unchanged
    item->setLocalParticipant(local);
    // The length is given because a plain C string would end at the zero byte and leave only
    // "carol". The 18 bytes are 5 for the name, 1 for the zero and 12 for "@example.com".
    auto withZeroByte = participant(std::string("carol\0@example.com", 18), "+1 555 0199");
    withZeroByte->setDisplayName("Zoë \xF0\x9F\x93\x9E");
    auto bare = std::make_shared<HistoryParticipant>();  // every text empty
    // Three participants with different contents, so that a lost, merged or reordered entry of the
    // list shows in the comparison.
    item->setRemoteParticipants(participants({participant("bob@example.com", "+15550100"), withZeroByte, bare}));
    return item;
}

TEST_F(HistoryManagerEventsTest, EveryFieldSurvivesCloseAndReopen) {
    // Three shapes of participants go through the file: a full set, null for both the local one
    // and the remote list, and a remote list that exists but is empty.
    const auto rich = richCall();
    auto noParticipants = chat(5);
    noParticipants->setLocalParticipant(nullptr);
    noParticipants->setRemoteParticipants(nullptr);
    auto emptyRemoteList = chat(6);
    emptyRemoteList->setRemoteParticipants(participants({}));
    add(*store, rich);
    add(*store, noParticipants);
    add(*store, emptyRemoteList);
    // Closing and letting go of the store before the next open means the records compared below
    // come from the file and not from the object that wrote them.
    store->uninitialize();
    store.reset();

    store = open();
    const auto calls = store->getCallHistoryItems();
    ASSERT_TRUE(calls);
    // Only the rich record is here, since its media type is video; the other two are chats and are
    // checked in the other list.
    ASSERT_EQ(calls->size(), 1u);
    expectSameEvent(*calls->front(), *rich);
    const auto chats = store->getRecentChatHistoryItems();
    ASSERT_TRUE(chats);
    ASSERT_EQ(chats->size(), 2u);
    // Newest first: the empty list has date 6 and the record without participants date 5, the
    // reverse of the order in which they were added.
    expectSameEvent(*chats->at(0), *emptyRemoteList);
    expectSameEvent(*chats->at(1), *noParticipants);
}

// Purges the events with the highest ids, the case in which a plain SQLite rowid would be handed
// out again: with ids 1, 2 and 3 and the last two purged, the largest left is 1 and the next would
// be 2. The store must go on above 3.
TEST_F(HistoryManagerEventsTest, IdsIncreaseAndAreNeverReusedAfterPurgeAndReopen) {
    const long long first = add(*store, call(1));
    const long long second = add(*store, call(2));
    const long long third = add(*store, call(3));
    EXPECT_GT(first, 0);
    EXPECT_LT(first, second);
    EXPECT_LT(second, third);

    store->purgeEvents(idList({second, third}), false);
    EXPECT_GT(add(*store, call(4)), third);
    const long long newest = store->getCallHistoryItems()->front()->getId();
    // The newest event goes just before the close, so after the reopen no event in the file
    // carries the highest id given out. The next id must still be above it, which the remaining
    // events alone could not tell.
    store->purgeEvents(idList({newest}), false);
    store->uninitialize();
    store.reset();

    store = open();
    EXPECT_GT(add(*store, call(5)), newest);
}

// Events are added out of date order, so neither the order of adding nor the id alone gives the
// expected lists. Two audio events share date 20 to show how a tie is settled.
TEST_F(HistoryManagerEventsTest, ListsAreNewestFirstAndHoldOnlyTheirMediaTypes) {
    const long long audio = add(*store, event(HistoryMediaTypeAudio, 20));
    const long long video = add(*store, event(HistoryMediaTypeVideo, 30));
    const long long sameDateLater = add(*store, event(HistoryMediaTypeAudio, 20));
    const long long older = add(*store, event(HistoryMediaTypeAudio, 10));
    const long long chatA = add(*store, chat(5));
    const long long chatB = add(*store, chat(50));
    // These media types belong to neither list. Their date of 100 is later than the others, so a
    // wrongly listed one would stand at the front.
    for (int other : {0, 3, 4, 7}) {
        add(*store, event(other, 100));
    }
    store->deleteEvents(idList({audio}));

    // By date this is 30, 20, 20, 10. Of the two events of date 20 the one with the higher id
    // comes first, and the soft-deleted one keeps its place at index 2.
    EXPECT_EQ(idsOf(store->getCallHistoryItems()), (std::vector<long long>{video, sameDateLater, audio, older}));
    EXPECT_EQ(idsOf(store->getRecentChatHistoryItems()), (std::vector<long long>{chatB, chatA}));
    // The deleted one is listed with its flag.
    EXPECT_TRUE(store->getCallHistoryItems()->at(2)->IsDeleted());
}

TEST_F(HistoryManagerEventsTest, RecordsAreCopiesOnBothSides) {
    auto given = call(10);
    const long long id = add(*store, given);
    // Changes the caller's record after it was stored, both directly and through its nested
    // participant. A store that kept the pointer, or copied only the outer record, would hand
    // these changes back below.
    given->setDate(99);
    given->getRemoteParticipants()->front()->setJid("changed@example.com");

    // The same from the other side: a record that was read is changed at three depths, in its own
    // flag, in its local participant and in the list of remote ones.
    auto listed = store->getCallHistoryItems()->front();
    listed->setIsRead(true);
    listed->getLocalParticipant()->setLineID("5");
    listed->getRemoteParticipants()->clear();

    // A fresh read must show what was stored at first, whichever of the two copies was changed
    // since.
    const auto again = store->getCallHistoryItems()->front();
    EXPECT_EQ(again->getId(), id);
    EXPECT_EQ(again->getDate(), 10);
    EXPECT_FALSE(again->IsRead());
    EXPECT_EQ(again->getLocalParticipant()->getLineID(), "");
    ASSERT_EQ(again->getRemoteParticipants()->size(), 1u);
    EXPECT_EQ(again->getRemoteParticipants()->front()->getJid(), "bob@example.com");
}

// Reading saves memory by letting equal participants share their texts, which must stay invisible
// to callers. The test checks the sharing, that the objects around the texts are separate, and
// that a setter on one record leaves the others as they were.
TEST_F(HistoryManagerEventsTest, RecordsOfOneReadShareTheTextsOfEqualParticipantsButNoObject) {
    for (std::int64_t date : {10, 20, 30}) {
        add(*store, call(date));
    }
    add(*store, call(40, "carol@example.com"));

    const auto listed = store->getCallHistoryItems();
    ASSERT_EQ(listed->size(), 4u);
    const auto& carols = *listed->at(0);  // newest first
    // The list runs 40, 30, 20, 10 by date, so first is the call of date 30, second that of 20,
    // and index 3 that of 10.
    const auto& first = *listed->at(1);
    const auto& second = *listed->at(2);
    // Compares pointers, not contents: the participants are equal, but each record has its own
    // object, and its own list, to change.
    EXPECT_NE(first.getLocalParticipant(), second.getLocalParticipant());
    EXPECT_NE(first.getRemoteParticipants(), second.getRemoteParticipants());
    EXPECT_TRUE(first.getLocalParticipant()->sharesFieldsWith(*second.getLocalParticipant()));
    EXPECT_TRUE(first.getRemoteParticipants()->front()->sharesFieldsWith(*second.getRemoteParticipants()->front()));
    EXPECT_FALSE(carols.getRemoteParticipants()->front()->sharesFieldsWith(*first.getRemoteParticipants()->front()));
    EXPECT_EQ(carols.getRemoteParticipants()->front()->getJid(), "carol@example.com");

    // Changing one record's participant changes no other record of the read.
    first.getLocalParticipant()->setJid("changed@example.com");
    // After the setters on first, second must still show the old values although it shared the
    // texts until then; a setter that wrote into the shared fields would change both records.
    first.getRemoteParticipants()->front()->setPhoneType(mivo::HistoryPhoneTypeFax);
    EXPECT_EQ(second.getLocalParticipant()->getJid(), "alice@example.com");
    EXPECT_EQ(second.getRemoteParticipants()->front()->getPhoneType(), mivo::HistoryPhoneTypeMobile);
    EXPECT_EQ(listed->at(3)->getLocalParticipant()->getJid(), "alice@example.com");
    // Compares by value with a newly made call: reading date 30 again gives the original
    // participant, so the change to first reached nothing that later reads draw on.
    EXPECT_EQ(*store->getCallHistoryItems()->at(1)->getLocalParticipant(), *call(30)->getLocalParticipant());
}

// A flag change is reported only if the stored flag really changes. Three calls name a three
// times, but the middle one finds it already read, so two reports are left; b and the unknown id
// give none.
TEST_F(HistoryManagerEventsTest, ReadFlagsChangeAndOnlyRealChangesAreReported) {
    const long long a = add(*store, call(1));
    const long long b = add(*store, call(2));
    forgetHeard();

    store->markEventsRead(idList({a, 12345}));  // the unknown id is ignored
    store->markEventsRead(idList({a}));         // already read: nothing to report
    store->markEventsUnread(idList({a, b}));    // b was never read
    EXPECT_EQ(heard(), "modified:" + std::to_string(a) + " modified:" + std::to_string(a));
    const auto modified = listener->notes("modified");
    // Each report carries the record as it was after its own change: the first still says read,
    // although the event was unread again by the time the notes are looked at.
    EXPECT_TRUE(modified.at(0).item->IsRead());
    EXPECT_FALSE(modified.at(1).item->IsRead());
    // The last in the list is a, the older of the two calls.
    EXPECT_FALSE(store->getCallHistoryItems()->back()->IsRead());
}

// Follows four events through soft delete, undelete and purge. Only goneCall and goneChat are
// still marked when the purge runs, so these two go; restored was unmarked in time and keptCall
// was never marked.
TEST_F(HistoryManagerEventsTest, SoftDeleteUndeleteAndPurgeOfDeletedEvents) {
    const long long keptCall = add(*store, call(1));
    const long long goneCall = add(*store, call(2));
    const long long goneChat = add(*store, chat(3));
    const long long restored = add(*store, chat(4));
    forgetHeard();

    store->deleteEvents(idList({goneCall, goneChat, restored}));
    store->undeleteEvents(idList({restored, keptCall}));  // keptCall was not deleted
    // Checked before the purge: a soft-deleted call stays in the list with its flag set, here at
    // the front because of its date 2.
    EXPECT_TRUE(store->getCallHistoryItems()->front()->IsDeleted());

    store->purgeDeletedEvents();
    // Three deletes and one real undelete give four "modified" entries, with restored in two of
    // them. Undeleting keptCall adds nothing. The purge then reports calls and chats separately.
    EXPECT_EQ(heard(), "modified:" + std::to_string(goneCall) + " modified:" + std::to_string(goneChat) +
                           " modified:" + std::to_string(restored) + " modified:" + std::to_string(restored) +
                           " purged:" + std::to_string(goneCall) + " purged(chat):" + std::to_string(goneChat));
    // Soft deletes and undeletes also have notes of their own, which the summary above does not
    // show, so they are counted here.
    EXPECT_EQ(listener->notes("deleted").size(), 3u);
    ASSERT_EQ(listener->notes("undeleted").size(), 1u);
    EXPECT_TRUE(listener->notes("undeleted").front().chat);
    EXPECT_EQ(idsOf(store->getCallHistoryItems()), std::vector<long long>{keptCall});
    EXPECT_EQ(idsOf(store->getRecentChatHistoryItems()), std::vector<long long>{restored});
}

TEST_F(HistoryManagerEventsTest, PurgeRemovesOnlyEventsOfTheNamedListAndReportsWhatWent) {
    const long long callId = add(*store, call(1));
    const long long chatId = add(*store, chat(2));
    forgetHeard();

    // The flag names the chat list, so callId is left alone even though its id is given, and 777
    // matches nothing. Only chatId goes.
    store->purgeEvents(idList({callId, chatId, 777}), true);
    store->purgeEvents(idList({}), false);
    // An id given twice is purged and reported once. With the empty request before it, three calls
    // lead to just two reports.
    store->purgeEvents(idList({callId, callId}), false);
    EXPECT_EQ(heard(), "purged(chat):" + std::to_string(chatId) + " purged:" + std::to_string(callId));
    EXPECT_TRUE(store->getCallHistoryItems()->empty());
    EXPECT_TRUE(store->getRecentChatHistoryItems()->empty());
}

// One event of a cap case, short enough to write a whole case in a row or two of the table.
struct Stored {
    bool chat;
    std::int64_t date;
    bool deleted = false;
};

// One row of the cap table. Positions stand in for ids and run on from before into added: with two
// events before and one added, the added one is 3. The lists are written newest first, as the
// store returns them.
struct CapCase {
    const char* name;
    int cap;
    std::vector<Stored> before;  ///< added without a cap, in this order (ids 1, 2, ...)
    std::vector<Stored> added;   ///< added once the cap is set
    std::vector<int> calls;      ///< positions (1-based, over before and added) left in the call list
    std::vector<int> chats;      ///< the same for the chat list
    std::string heard;           ///< what listeners hear once the cap is set (ids are the positions)
};

TEST_F(HistoryManagerEventsTest, CapPurgesDeletedFirstThenOldestPerList) {
    // A year ahead of the clock, so these events sort as newer than whatever the case adds
    // afterwards.
    const std::int64_t ahead = std::time(nullptr) + 365LL * 24 * 60 * 60;
    // Among the other events of a full list, soft-deleted ones go first, then the oldest, with the
    // lower id first at equal dates; the event just written is spared. With two events dated ahead
    // and a cap of 2, adding date 30 purges 1. Adding date 40 then finds 2 (ahead) and 3 (date
    // 30), so 3 goes and 2 and 4 stay. Lowering the cap to 1 over chats 3, 4 and deleted 5 purges
    // 5 before the older 3.
    const CapCase cases[] = {
        {"a write past the cap drops the oldest", 2, {{false, 10}, {false, 20}}, {{false, 30}}, {3, 2}, {}, "added:3 purged:1"},
        {"equal dates go by id", 2, {{false, 10}, {false, 10}}, {{false, 30}}, {3, 2}, {}, "added:3 purged:1"},
        {"soft-deleted events go before older ones", 2, {{false, 10}, {false, 20, true}}, {{false, 30}}, {3, 1}, {},
         "added:3 purged:2"},
        {"a new event older than the rest stays: the oldest of the others goes", 2, {{false, 10}, {false, 20}},
         {{false, 5}}, {2, 3}, {}, "added:3 purged:1"},
        {"a full list dated ahead never pushes out the new event", 2, {{false, ahead}, {false, ahead}},
         {{false, 30}, {false, 40}}, {2, 4}, {}, "added:3 purged:1 added:4 purged:3"},
        {"chats never push out calls", 1, {{false, 10}}, {{true, 20}, {true, 30}}, {1}, {3},
         "added:2 added:3 purged(chat):2"},
        {"lowering the cap purges each list on its own", 1,
         {{false, 10}, {false, 20}, {true, 30}, {true, 40}, {true, 50, true}},
         {},
         {2},
         {4},
         "purged:1 purged(chat):5,3"},
        {"zero lifts the cap", 0, {{false, 10}, {false, 20}}, {{false, 30}}, {3, 2, 1}, {}, "added:3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case has a new file and store, because the expected texts name ids and rely on
        // their starting at 1.
        testsupport::TempDirectory caseDir;
        auto caseStore = HistoryManager::getFileSystemInstance(caseDir.file("cap.db"));
        ASSERT_TRUE(caseStore);
        std::vector<long long> ids;
        auto addStored = [&](const Stored& s) {
            auto item = s.chat ? chat(s.date) : call(s.date);
            // The flag is set before the event is stored, so no separate soft delete adds reports
            // of its own to what is heard.
            item->setIsDeleted(s.deleted);
            ids.push_back(add(*caseStore, item));
        };
        for (const auto& s : c.before) {
            addStored(s);
        }
        // Joins only after the earlier events are stored; the expected text starts with what
        // happens once the cap is set.
        auto caseListener = std::make_shared<RecordingListener>();
        caseStore->addListener(caseListener);
        // Setting the cap purges at once if a list is already too long: the case that lowers it
        // adds nothing afterwards, so its reports come from this call alone.
        caseStore->setMaxEvents(c.cap);
        for (const auto& s : c.added) {
            addStored(s);
        }
        caseStore->flush();

        // Turns 1-based positions into the ids the store really gave, in the same order, so the
        // lists can be compared directly.
        auto positions = [&](const std::vector<int>& list) {
            std::vector<long long> expected;
            for (int position : list) {
                expected.push_back(ids.at(position - 1));
            }
            return expected;
        };
        EXPECT_EQ(idsOf(caseStore->getCallHistoryItems()), positions(c.calls));
        EXPECT_EQ(idsOf(caseStore->getRecentChatHistoryItems()), positions(c.chats));
        EXPECT_EQ(caseListener->summary(), c.heard);
    }
}

TEST_F(HistoryManagerEventsTest, DatesMoreThanADayAheadAreStoredAsGivenWithOneWarning) {
    const std::int64_t now = std::time(nullptr);
    const std::int64_t ahead = now + 3LL * 24 * 60 * 60;
    // Must exist before the first write, since the single warning may come with it.
    mivo::logging::LogCapture capture;
    const long long first = add(*store, call(ahead));
    auto soon = call(now + 60);  // within a day: no warning
    const long long second = add(*store, soon);
    add(*store, chat(ahead + 1));
    // The record has its id from being stored, so the update replaces that event instead of adding
    // one. Moved from a minute ahead to more than three days ahead, it now sorts before the first
    // call.
    soon->setDate(ahead + 2);
    store->updateEvent(soon);
    auto calls = store->getCallHistoryItems();
    EXPECT_EQ(idsOf(calls), (std::vector<long long>{second, first}));
    EXPECT_EQ(calls->front()->getDate(), ahead + 2);
    EXPECT_EQ(calls->back()->getDate(), ahead);
    // An added call, an added chat and an update each carried a date more than a day ahead, yet
    // together they give one warning.
    const auto warnings = storeLines(capture, MIVO_LOG_WARNING);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings.front().message.find("more than a day ahead"), std::string::npos) << warnings.front().message;
}

// The cap of 1 must outlive the call with -5. Were the negative number taken as lifting the cap,
// as zero does, both calls would be listed.
TEST_F(HistoryManagerEventsTest, NegativeCapIsIgnored) {
    store->setMaxEvents(1);
    store->setMaxEvents(-5);
    add(*store, call(1));
    add(*store, call(2));
    EXPECT_EQ(store->getCallHistoryItems()->size(), 1u);
}

// The cap works from how many events each list holds; every way an event joins or leaves a list
// must move that number, or a later write purges too much or too little.
TEST_F(HistoryManagerEventsTest, CapFollowsEveryWayAnEventJoinsOrLeavesAList) {
    store->setMaxEvents(2);
    const long long first = add(*store, call(10));
    const long long second = add(*store, call(20));
    // Brings the calls from two to one, so the third fits under the cap of 2. A number still
    // standing at two would push out the second.
    store->purgeEvents(idList({first}), false);
    const long long third = add(*store, call(30));
    EXPECT_EQ(idsOf(store->getCallHistoryItems()), (std::vector<long long>{third, second}));

    // A chat made a call joins the calls (and pushes out the oldest); the chats have one less.
    const long long chatId = add(*store, chat(40));
    const long long otherChat = add(*store, chat(50));
    auto asCall = call(40);
    asCall->setId(chatId);
    // The calls are now of dates 20, 30 and 40, one too many, so the event of date 20 goes. The
    // chats drop from two to one, which the next added chat tests: with a stale number it would
    // push out otherChat.
    store->updateEvent(asCall);
    EXPECT_EQ(idsOf(store->getCallHistoryItems()), (std::vector<long long>{chatId, third}));
    const long long newChat = add(*store, chat(60));
    EXPECT_EQ(idsOf(store->getRecentChatHistoryItems()), (std::vector<long long>{newChat, otherChat}));

    store->deleteEvents(idList({third}));
    // The soft delete leaves the event in its list; it is this purge that makes room, so the
    // fourth call goes in without pushing out chatId.
    store->purgeDeletedEvents();
    const long long fourth = add(*store, call(70));
    EXPECT_EQ(idsOf(store->getCallHistoryItems()), (std::vector<long long>{fourth, chatId}));

    // After reopening, the numbers come from the file.
    store->uninitialize();
    store->initialize();
    // The cap is not set again: the same object keeps it over the close. The file holds calls of
    // dates 40 and 70, so adding 80 must push out 40; counting from zero would leave three.
    const long long fifth = add(*store, call(80));
    EXPECT_EQ(idsOf(store->getCallHistoryItems()), (std::vector<long long>{fifth, fourth}));
}

TEST_F(HistoryManagerEventsTest, FailedWriteLeavesTheCapCountingWhatIsStored) {
    // With a cap of 2 and both places taken, the next call can only go in if the oldest, of date
    // 13, is purged in the same write.
    store->setMaxEvents(2);
    const long long kept = add(*store, call(13));
    const long long second = add(*store, call(20));
    // The file refuses to lose the event of date 13, so a write that would push it out fails whole.
    runSql(path, "CREATE TRIGGER keep_13 BEFORE DELETE ON events WHEN old.date = 13 "
                 "BEGIN SELECT RAISE(ABORT, 'kept'); END");
    auto refused = call(30);
    store->addEvent(refused, true);
    // A refused event keeps id 0, which tells the caller that nothing was stored. The new row is
    // undone together with the purge that failed.
    EXPECT_EQ(refused->getId(), 0);
    EXPECT_EQ(idsOf(store->getCallHistoryItems()), (std::vector<long long>{second, kept}));

    // Two calls are stored; after one goes there is room for one more without a purge.
    store->purgeEvents(idList({second}), false);
    // Had the failed write been counted, the number would be 3, then 2 after the purge, and this
    // write would try to push out the event of date 13. The trigger would refuse that, and no id
    // above 0 would come back.
    const long long third = add(*store, call(40));
    EXPECT_GT(third, 0);
    EXPECT_EQ(idsOf(store->getCallHistoryItems()), (std::vector<long long>{third, kept}));
}

TEST_F(HistoryManagerEventsTest, CapCountsEventsWrittenByAnotherConnection) {
    store->setMaxEvents(3);
    const long long first = add(*store, call(10));
    forgetHeard();
    // Writes straight to the file, past the store, so its own count of one call is out of date.
    // With these two the list holds exactly the cap of 3.
    runSql(path, "INSERT INTO events (kind, date, duration, call_type, media_type, protocol_type, is_read, "
                 "is_conf, is_deleted) VALUES (1, 20, 0, 1, 1, 1, 0, 0, 0), (1, 30, 0, 1, 1, 1, 0, 0, 0)");
    // Makes four calls, so the oldest must go. A store that counted only its own writes would see
    // two and purge nothing.
    const long long last = add(*store, call(40));
    // The other connection's two events are told as added before the write that caps them.
    EXPECT_EQ(heard(), "added:" + std::to_string(first + 1) + " added:" + std::to_string(first + 2) + " added:" +
                           std::to_string(last) + " purged:" + std::to_string(first));
    const auto calls = store->getCallHistoryItems();
    ASSERT_EQ(calls->size(), 3u);
    EXPECT_EQ(calls->front()->getId(), last);
}

TEST_F(HistoryManagerEventsTest, UpdateReplacesTheStoredEventAndReportsItAsStored) {
    const long long id = add(*store, call(10));
    forgetHeard();
    // Differs from the stored call in its other fields, including participants, so a field the
    // update forgets shows in the comparison.
    auto changed = richCall();
    changed->setId(id);
    store->updateEvent(changed);
    auto unknown = call(1);
    // An id that is not in the file: the update must neither insert the event nor report it, which
    // the single "modified" and the list size of 1 confirm.
    unknown->setId(999);
    store->updateEvent(unknown);

    EXPECT_EQ(heard(), "modified:" + std::to_string(id));
    expectSameEvent(*listener->notes("modified").front().item, *changed);
    expectSameEvent(*store->getCallHistoryItems()->front(), *changed);
    EXPECT_EQ(store->getCallHistoryItems()->size(), 1u);
}

// A change of list is told as a purge from the chats followed by an addition to the calls, not as
// "modified", so a listener that follows only one of the lists stays correct. The id remains the
// same.
TEST_F(HistoryManagerEventsTest, UpdateToAnotherMediaTypeMovesTheEventBetweenLists) {
    const long long id = add(*store, chat(10));
    forgetHeard();
    auto asCall = call(10);
    asCall->setId(id);
    store->updateEvent(asCall);

    EXPECT_EQ(heard(), "purged(chat):" + std::to_string(id) + " added:" + std::to_string(id));
    EXPECT_EQ(idsOf(store->getCallHistoryItems()), std::vector<long long>{id});
    EXPECT_TRUE(store->getRecentChatHistoryItems()->empty());
}

TEST_F(HistoryManagerEventsTest, RecentChatIsFoundByTheExactJidOfItsFirstRemoteParticipant) {
    auto twoParties = chat(10, "bob@example.com");
    // A second participant on the chat, to show that the lookup goes by the first one only.
    twoParties->getRemoteParticipants()->push_back(participant("dave@example.com"));
    const long long bobOld = add(*store, twoParties);
    const long long bobNew = add(*store, chat(20, "bob@example.com"));
    const long long bobDeleted = add(*store, chat(30, "bob@example.com"));
    // This is bob's newest chat; once it is soft-deleted, the lookup must pass over it and find
    // the one of date 20.
    store->deleteEvents(idList({bobDeleted}));
    add(*store, call(40, "erin@example.com"));
    const long long firstEmpty = add(*store, chat(5, ""));

    const auto found = store->getRecentChatHistoryItemByRemoteParticipant("bob@example.com");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->getId(), bobNew);  // the newest that is not deleted
    EXPECT_NE(found->getId(), bobOld);
    EXPECT_FALSE(store->getRecentChatHistoryItemByRemoteParticipant("dave@example.com"));  // not the first
    // The comparison is by exact case: a capital letter is enough for no match.
    EXPECT_FALSE(store->getRecentChatHistoryItemByRemoteParticipant("Bob@example.com"));
    EXPECT_FALSE(store->getRecentChatHistoryItemByRemoteParticipant("erin@example.com"));  // a call
    ASSERT_TRUE(store->getRecentChatHistoryItemByRemoteParticipant(""));
    EXPECT_EQ(store->getRecentChatHistoryItemByRemoteParticipant("")->getId(), firstEmpty);
}

TEST_F(HistoryManagerEventsTest, SqlLookingJidIsStoredVerbatim) {
    // The quote would end a text literal if the jid were pasted into a statement, and the rest
    // would then run as SQL. Handled as a value, it is only text.
    const std::string jid = "x'); DROP TABLE events;--";
    const long long id = add(*store, chat(10, jid));
    store->uninitialize();
    store.reset();

    store = open();
    // The table is still there after reopening, and the lookup, which takes the same text as its
    // argument, finds the event by it.
    const auto found = store->getRecentChatHistoryItemByRemoteParticipant(jid);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->getId(), id);
    EXPECT_EQ(found->getRemoteParticipants()->front()->getJid(), jid);
    EXPECT_EQ(store->getRecentChatHistoryItems()->size(), 1u);
}

TEST_F(HistoryManagerEventsTest, MissingArgumentsChangeNothingAndSayWhy) {
    const long long id = add(*store, call(1));
    forgetHeard();
    // Starts after the earlier deliveries are done, so that the five lines counted below belong to
    // the five calls that follow.
    mivo::logging::LogCapture capture;
    store->addEvent(nullptr, true);
    store->updateEvent(nullptr);
    store->markEventsRead(nullptr);
    store->deleteEvents(nullptr);
    store->purgeEvents(nullptr, false);
    EXPECT_EQ(heard(), "");
    // One warning for each of the five calls with a null argument; none of them reaches the
    // listeners or the stored call.
    EXPECT_EQ(storeLines(capture, MIVO_LOG_WARNING).size(), 5u);
    EXPECT_EQ(idsOf(store->getCallHistoryItems()), std::vector<long long>{id});
}

} // namespace
} // namespace storetest
