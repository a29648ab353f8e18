/*
 * Builds history records with predictable contents, passes them to a store and turns what comes
 * back into values a test can compare. participant() and participants() supply event(), which
 * call() and chat() fix to one media type; add() then stores the record and returns its id.
 * RecordingListener turns each callback into a Note under a mutex, and its readers work on copies,
 * so a test may query it while notifications still arrive. runSql() bypasses the store and works
 * on the database file itself.
 */
#pragma once
// What the store tests share: records with every field set, a listener that records what it is
// told (and on which thread), reading the store's own log lines, and SQL run on a history file.
#include "mivocommunicationhistory/HistoryEventListener.h"
#include "mivocommunicationhistory/HistoryManager.h"
#include "mivologger/LogCapture.h"
#include "mivologger/MivoLogger.h"

#include "TestFiles.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace storetest {

using mivo::HistoryEventListener;
using mivo::HistoryIdList;
using mivo::HistoryItem;
using mivo::HistoryItemList;
using mivo::HistoryManager;
using mivo::HistoryParticipant;
using mivo::HistoryParticipantList;

// storeLines() compares this with the logger name of each record. If it differs from the name the
// store logs under, the result is an empty list, not an error.
inline constexpr char kStoreLogger[] = "mivocommunicationhistory";

inline std::shared_ptr<HistoryParticipant> participant(const std::string& jid, const std::string& number = "",
                                                       const std::string& lineId = "") {
    auto p = std::make_shared<HistoryParticipant>();
    p->setJid(jid);
    p->setDisplayName("Name of " + jid);
    p->setNameFromConversation("Conversation name of " + jid);
    p->setNumberFromConversation(number);
    p->setHuntGroup("hunt-" + jid);
    p->setLineID(lineId);
    p->setPhoneType(mivo::HistoryPhoneTypeMobile);
    return p;
}

inline std::shared_ptr<HistoryParticipantList> participants(std::initializer_list<std::shared_ptr<HistoryParticipant>> list) {
    return std::make_shared<HistoryParticipantList>(list);
}

/// An event of the media type at the date, with a local participant and one remote participant.
inline std::shared_ptr<HistoryItem> event(int mediaType, std::int64_t date, const std::string& remoteJid = "bob@example.com") {
    // The id and the read, conference and deleted flags are not set here and keep the defaults of
    // a new HistoryItem.
    auto item = std::make_shared<HistoryItem>();
    item->setDate(date);
    item->setDuration(60);
    item->setCallType(mivo::HistoryCallTypeReceived);
    item->setMediaType(mediaType);
    item->setProtocolType(mivo::HistoryProtocolTypeSoftPhone);
    item->setLocalParticipant(participant("alice@example.com", "2001"));
    item->setRemoteParticipants(participants({participant(remoteJid, "+15550100")}));
    return item;
}

// Differs from chat() only in the media type, so a test that mixes both sees no other difference
// for the same date and jid.
inline std::shared_ptr<HistoryItem> call(std::int64_t date, const std::string& remoteJid = "bob@example.com") {
    return event(mivo::HistoryMediaTypeAudio, date, remoteJid);
}

inline std::shared_ptr<HistoryItem> chat(std::int64_t date, const std::string& remoteJid = "bob@example.com") {
    return event(mivo::HistoryMediaTypeChat, date, remoteJid);
}

/// Adds the event and gives the id the store set on it.
inline long long add(HistoryManager& store, const std::shared_ptr<HistoryItem>& item) {
    store.addEvent(item, true);
    // Read from the caller's own object, so the id has to be set by the time addEvent() returns.
    return item->getId();
}

// Keeps the order of the list. A null list gives an empty vector, so a test that must tell null
// from empty has to check the pointer itself.
inline std::vector<long long> idsOf(const std::shared_ptr<HistoryItemList>& items) {
    std::vector<long long> ids;
    if (items) {
        for (const auto& item : *items) {
            ids.push_back(item->getId());
        }
    }
    return ids;
}

inline std::shared_ptr<HistoryIdList> idList(std::initializer_list<long long> ids) {
    return std::make_shared<HistoryIdList>(ids);
}

/// Every field of two records, participants included.
inline void expectSameEvent(const HistoryItem& actual, const HistoryItem& expected) {
    EXPECT_EQ(actual.getId(), expected.getId());
    EXPECT_EQ(actual.getDate(), expected.getDate());
    EXPECT_EQ(actual.getDuration(), expected.getDuration());
    EXPECT_EQ(actual.getCallType(), expected.getCallType());
    EXPECT_EQ(actual.getMediaType(), expected.getMediaType());
    EXPECT_EQ(actual.getProtocolType(), expected.getProtocolType());
    EXPECT_EQ(actual.IsRead(), expected.IsRead());
    EXPECT_EQ(actual.IsConf(), expected.IsConf());
    EXPECT_EQ(actual.IsDeleted(), expected.IsDeleted());
    // Both must be set or both null. ASSERT leaves this helper on a mismatch, which keeps the
    // dereference below from hitting a null pointer; the calling test itself carries on.
    ASSERT_EQ(actual.getLocalParticipant() != nullptr, expected.getLocalParticipant() != nullptr);
    if (expected.getLocalParticipant()) {
        EXPECT_EQ(*actual.getLocalParticipant(), *expected.getLocalParticipant());
    }
    ASSERT_EQ(actual.getRemoteParticipants() != nullptr, expected.getRemoteParticipants() != nullptr);
    if (expected.getRemoteParticipants()) {
        const auto& a = *actual.getRemoteParticipants();
        const auto& e = *expected.getRemoteParticipants();
        // The sizes must match before the loop indexes both lists by the position in the expected
        // one.
        ASSERT_EQ(a.size(), e.size());
        for (std::size_t i = 0; i < e.size(); ++i) {
            // Compared by value and by position: the same participants in another order count as a
            // difference.
            EXPECT_EQ(*a[i], *e[i]) << "remote participant " << i;
        }
    }
}

/// One notification as a listener received it.
struct Note {
    std::string what;  ///< "added", "modified", "purged", "local", "opened", "closed", "deleted", ...
    // For "closed" this holds the reason instead; it stays 0 for "purged", "local" and "opened".
    long long id = 0;  ///< the event id, where there is one
    std::vector<long long> ids;  ///< purged ids
    // Filled from the callback for "purged", "deleted" and "undeleted" only; an added chat still
    // has false here.
    bool chat = false;
    // Set for "added" and "modified" only. It is the delivered pointer, not a snapshot, so later
    // changes to that record show here too.
    std::shared_ptr<HistoryItem> item;
    std::thread::id thread;
};

/// Records every notification. Any thread.
class RecordingListener : public HistoryEventListener {
public:
    // The id is read at delivery, so the note keeps it even if the record changes later.
    void onEventAdded(std::shared_ptr<HistoryItem> item) override { note("added", item->getId(), {}, false, item); }
    void onEventModified(std::shared_ptr<HistoryItem> item) override {
        note("modified", item->getId(), {}, false, item);
    }
    void onEventsPurged(std::vector<long long> ids, bool chat) override { note("purged", 0, ids, chat); }
    void onLocalNumberUpdated() override { note("local"); }
    void onStoreOpened(std::shared_ptr<HistoryItem>) override { note("opened"); }
    // The callback passes an integer; any non-zero value is recorded as true.
    void onEventDeleted(long long id, std::int32_t chat) override { note("deleted", id, {}, chat != 0); }
    void onEventUndeleted(long long id, std::int32_t chat) override { note("undeleted", id, {}, chat != 0); }
    void onStoreClosed(std::int32_t reason, std::shared_ptr<HistoryItem>) override { note("closed", reason); }

    // Returns a copy made under the lock, so callers can loop over it while other threads keep
    // adding notes.
    std::vector<Note> notes() const {
        std::lock_guard lock(m_mutex);
        return m_notes;
    }
    /// The notes of one kind.
    std::vector<Note> notes(const std::string& what) const {
        std::vector<Note> selected;
        // notes() takes the lock itself. Holding m_mutex here as well would lock a non-recursive
        // mutex twice on one thread.
        for (auto& n : notes()) {
            if (n.what == what) {
                selected.push_back(n);
            }
        }
        return selected;
    }
    /// "added:3 purged:1,2" style summary of the main notifications, in delivery order.
    std::string summary() const {
        // An added event 3 followed by a chat purge of 1 and 2 gives "added:3 purged(chat):1,2";
        // "local" appears without a suffix. Opened, closed, deleted and undeleted notes are left
        // out, so they cannot disturb an expected text.
        std::string text;
        for (const auto& n : notes()) {
            if (n.what != "added" && n.what != "modified" && n.what != "purged" && n.what != "local") {
                continue;
            }
            text += (text.empty() ? "" : " ") + n.what;
            if (n.what == "added" || n.what == "modified") {
                text += ":" + std::to_string(n.id);
            }
            if (n.what == "purged") {
                text += n.chat ? "(chat):" : ":";
                for (std::size_t i = 0; i < n.ids.size(); ++i) {
                    text += (i ? "," : "") + std::to_string(n.ids[i]);
                }
            }
        }
        return text;
    }
    // Notifications that arrive after this still get recorded, so a test should have waited for
    // the earlier ones before clearing.
    void clear() {
        std::lock_guard lock(m_mutex);
        m_notes.clear();
    }

private:
    void note(const std::string& what, long long id = 0, std::vector<long long> ids = {}, bool chat = false,
              std::shared_ptr<HistoryItem> item = nullptr) {
        Note n;
        n.what = what;
        n.id = id;
        n.ids = std::move(ids);
        n.chat = chat;
        n.item = std::move(item);
        // Taken inside the callback, so it names the thread that delivered the notification.
        n.thread = std::this_thread::get_id();
        // Locked only for the append, once the note is complete. The order of the list is thus the
        // order in which callbacks got the lock.
        std::lock_guard lock(m_mutex);
        m_notes.push_back(std::move(n));
    }

    // Mutable so that the const readers can lock it.
    mutable std::mutex m_mutex;
    std::vector<Note> m_notes;  ///< guarded by m_mutex
};

/// The tables and indexes of schema version 1 as earlier releases made them (no version set).
inline constexpr char kVersion1Schema[] =
    "CREATE TABLE events (id INTEGER PRIMARY KEY AUTOINCREMENT, kind INTEGER NOT NULL, date INTEGER NOT NULL, "
    "duration INTEGER NOT NULL, call_type INTEGER NOT NULL, media_type INTEGER NOT NULL, "
    "protocol_type INTEGER NOT NULL, is_read INTEGER NOT NULL, is_conf INTEGER NOT NULL, "
    "is_deleted INTEGER NOT NULL, local_participant BLOB, remote_participants BLOB, first_remote_jid BLOB);"
    "CREATE INDEX events_by_kind_and_date ON events (kind, date, id);"
    "CREATE INDEX chats_by_first_remote_jid ON events (first_remote_jid, date, id) WHERE kind = 2;";

/// Runs one SQL text on the file with a connection of the test's own (also beside an open store).
inline void runSql(const std::string& path, const std::string& sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    // Waits up to 5000 ms for a lock held by another connection, such as an open store, instead of
    // failing at once as busy.
    sqlite3_busy_timeout(db, 5000);
    // The text may hold several statements; execution stops at the first that fails. EXPECT rather
    // than ASSERT lets the close below run after a failure.
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);
}

/// The store's log lines of one level.
inline std::vector<mivo::logging::LogRecord> storeLines(const mivo::logging::LogCapture& capture, int level) {
    std::vector<mivo::logging::LogRecord> lines;
    for (auto& record : capture.records()) {
        // Matches the level exactly, so more severe lines are not included and need a call of
        // their own.
        if (record.logger == kStoreLogger && record.level == level) {
            lines.push_back(record);
        }
    }
    return lines;
}

using testsupport::readFile;
using testsupport::writeFile;

} // namespace storetest
