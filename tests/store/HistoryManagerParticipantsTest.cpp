// The participants of stored events: local and remote, by jid and by number, and line ids.
#include "StoreTestSupport.h"
#include "TempDirectory.h"

#include <gtest/gtest.h>

#include <functional>

namespace storetest {
namespace {

/// Jids of the event's remote participants, in order, with the number after a slash.
std::string remotesOf(const HistoryItem& item) {
    std::string text;
    if (!item.getRemoteParticipants()) {
        return "none";
    }
    for (const auto& p : *item.getRemoteParticipants()) {
        text += (text.empty() ? "" : " ") + p->getJid() + "/" + p->GetNumber();
    }
    return text;
}

std::string localOf(const HistoryItem& item) {
    const auto local = item.getLocalParticipant();
    return local ? local->getJid() + "/" + local->GetNumber() : "none";
}

TEST(HistoryManagerParticipants, OperationsChangeTheStoredEventAndReportIt) {
    struct Case {
        const char* name;
        // Gets the id of the event just stored, so a row can aim at it or, as the unknown-id row
        // does with id + 100, at an event that is not there.
        std::function<void(HistoryManager&, long long id)> change;
        std::string local;    ///< the local participant afterwards
        std::string remotes;  ///< the remote participants afterwards
        bool reported;        ///< onEventModified (with the event as now stored)
    };
    const Case cases[] = {
        {"add local replaces the one there",
         [](HistoryManager& s, long long id) { s.addLocalParticipant(id, participant("zoe@example.com", "9")); },
         "zoe@example.com/9", "bob@example.com/1 carol@example.com/2", true},
        {"update local",
         [](HistoryManager& s, long long id) { s.updateLocalParticipant(id, participant("alice@example.com", "7")); },
         "alice@example.com/7", "bob@example.com/1 carol@example.com/2", true},
        {"remove local", [](HistoryManager& s, long long id) { s.removeLocalParticipant(id); }, "none",
         "bob@example.com/1 carol@example.com/2", true},
        {"add remote appends",
         [](HistoryManager& s, long long id) { s.addRemoteParticipant(id, participant("dave@example.com", "3")); },
         "alice@example.com/2001", "bob@example.com/1 carol@example.com/2 dave@example.com/3", true},
        {"update remote matches by jid",
         [](HistoryManager& s, long long id) { s.updateRemoteParticipant(id, participant("carol@example.com", "8")); },
         "alice@example.com/2001", "bob@example.com/1 carol@example.com/8", true},
        {"update remote with an unknown jid",
         [](HistoryManager& s, long long id) { s.updateRemoteParticipant(id, participant("nobody@example.com")); },
         "alice@example.com/2001", "bob@example.com/1 carol@example.com/2", false},
        {"update remote by number",
         [](HistoryManager& s, long long id) {
             // The last argument is the number to look for, and the participant is what replaces
             // the match. Number "1" finds bob, whose place at the front is taken by frank with
             // the new number "5", so the order of the list is kept.
             s.updateRemoteParticipantByNumber(id, participant("frank@example.com", "5"), "1");
         },
         "alice@example.com/2001", "frank@example.com/5 carol@example.com/2", true},
        {"remove remote by the participant's jid",
         [](HistoryManager& s, long long id) { s.removeRemoteParticipant(id, participant("bob@example.com", "x")); },
         "alice@example.com/2001", "carol@example.com/2", true},
        {"remove remote by number", [](HistoryManager& s, long long id) { s.removeRemoteParticipantByNumber(id, "2"); },
         "alice@example.com/2001", "bob@example.com/1", true},
        // An empty key names nobody, although the participants of a chat may lack numbers.
        {"remove by an empty number", [](HistoryManager& s, long long id) { s.removeRemoteParticipantByNumber(id, ""); },
         "alice@example.com/2001", "bob@example.com/1 carol@example.com/2", false},
        {"unknown event id",
         [](HistoryManager& s, long long id) { s.addRemoteParticipant(id + 100, participant("dave@example.com")); },
         "alice@example.com/2001", "bob@example.com/1 carol@example.com/2", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::TempDirectory dir;
        // A new directory and store for the row, so no row sees what an earlier one changed.
        auto store = HistoryManager::getFileSystemInstance(dir.file("history.db"));
        ASSERT_TRUE(store);
        auto item = call(10);
        // The numbers "1" and "2" are the keys that the by-number rows search for, so changing
        // them here means changing those rows too.
        item->setRemoteParticipants(participants({participant("bob@example.com", "1"), participant("carol@example.com", "2")}));
        const long long id = add(*store, item);
        auto listener = std::make_shared<RecordingListener>();
        // Added after the event is stored, so that what it records comes from the operation under
        // test.
        store->addListener(listener);

        c.change(*store, id);
        // Comes before the listener's notes are read, so a notification still on its way is not
        // missed or wrongly taken as absent.
        store->flush();

        // Read back through the store, not from the item the test still holds, so the checks see
        // what was stored. The event is the only call, hence front().
        const auto stored = store->getCallHistoryItems()->front();
        EXPECT_EQ(localOf(*stored), c.local);
        EXPECT_EQ(remotesOf(*stored), c.remotes);
        const auto modified = listener->notes("modified");
        // An operation that matched nobody must report nothing, not an unchanged event. The
        // assertion also guards the front() below, which needs a non-empty list.
        ASSERT_EQ(modified.size(), c.reported ? 1u : 0u);
        if (c.reported) {
            expectSameEvent(*modified.front().item, *stored);
        }
    }
}

TEST(HistoryManagerParticipants, RecentChatLookupFollowsAChangedFirstParticipant) {
    testsupport::TempDirectory dir;
    auto store = HistoryManager::getFileSystemInstance(dir.file("history.db"));
    ASSERT_TRUE(store);
    auto item = chat(10, "bob@example.com");
    // Carol is second at first, so a lookup that goes by the first remote participant reaches this
    // chat through bob only.
    item->getRemoteParticipants()->push_back(participant("carol@example.com"));
    const long long id = add(*store, item);

    store->removeRemoteParticipant(id, participant("bob@example.com"));

    // With bob gone carol moves to the front. The old key must stop matching and the new one must
    // give the same event, not a copy with another id.
    EXPECT_FALSE(store->getRecentChatHistoryItemByRemoteParticipant("bob@example.com"));
    ASSERT_TRUE(store->getRecentChatHistoryItemByRemoteParticipant("carol@example.com"));
    EXPECT_EQ(store->getRecentChatHistoryItemByRemoteParticipant("carol@example.com")->getId(), id);
}

TEST(HistoryManagerParticipants, LineIdGoesToLocalParticipantsOfCallsThatLackOne) {
    testsupport::TempDirectory dir;
    auto store = HistoryManager::getFileSystemInstance(dir.file("history.db"));
    ASSERT_TRUE(store);
    const long long lacking = add(*store, call(1));
    auto withLine = call(2);
    // A line id already present has to survive both updates below.
    withLine->getLocalParticipant()->setLineID("3");
    const long long hasOne = add(*store, withLine);
    auto noLocal = call(3);
    // A call with no local participant has nowhere to put a line id, and the update must not make
    // one up.
    noLocal->setLocalParticipant(nullptr);
    add(*store, noLocal);
    add(*store, chat(4));
    auto listener = std::make_shared<RecordingListener>();
    store->addListener(listener);

    // The value is above 2147483647, the largest signed 32-bit integer, so it wraps: 4000000000 -
    // 4294967296 = -294967296.
    store->updateLocalLineID(4000000000u);
    store->updateLocalLineID(9);  // nothing lacks a line id any more
    store->flush();

    // Two updates give one notification: the second finds nothing to fill and stays silent.
    EXPECT_EQ(listener->summary(), "local");
    const auto calls = store->getCallHistoryItems();
    for (const auto& stored : *calls) {
        const auto local = stored->getLocalParticipant();
        if (stored->getId() == lacking) {
            // The signed 32-bit form of 4000000000: the form in which published items read it.
            EXPECT_EQ(local->getLineID(), "-294967296");
        } else if (stored->getId() == hasOne) {
            EXPECT_EQ(local->getLineID(), "3");
        } else {
            EXPECT_FALSE(local);
        }
    }
    // The chat has a local participant without a line id as well, but the update covers calls
    // only, so it stays empty.
    EXPECT_EQ(store->getRecentChatHistoryItems()->front()->getLocalParticipant()->getLineID(), "");
}

} // namespace
} // namespace storetest
