// The store's event operations: adding, changing, flagging, purging and listing events, and the
// per-kind cap.
#include "HistoryManagerImpl.h"

#include "HistoryNotifications.h"
#include "StoreLogSource.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <type_traits>

namespace mivo {
namespace {

using ImplScope = logging::LogScope<"mivo::HistoryManager::Impl">;
using internal::EventKind;
using internal::kindOfMediaType;
using Database = HistoryManager::Impl::Database;
using Batch = HistoryManager::Impl::Batch;

// Call and Other both give false, so notices about events of kind Other carry the same flag as
// those about calls.
bool isChat(EventKind kind) { return kind == EventKind::Chat; }

/// Applies `change` to each listed event in one write; each event it changed is reported as now
/// stored, followed by what `extra` makes of its id and list (when given).
template <class Change, class Extra = std::nullptr_t>
void changeFlag(HistoryManager::Impl& impl, const char* function, const std::shared_ptr<HistoryIdList>& ids,
                Change&& change, Extra&& extra = nullptr) {
    // A null list ends here with a warning, while an empty one goes on to a write that changes
    // nothing.
    if (!ids) {
        MIVO_LOG(kStoreLog, MIVO_LOG_WARNING, function, "No id list was given; nothing is changed");
        return;
    }
    impl.write(function, [&](Database& db, Batch& batch) {
        impl.mutex.assertHeld();  // write runs its body under the store's mutex
        for (const long long id : *ids) {
            // `change` tells whether it altered the event. An id for which it returns false gets
            // no notice, and the loop goes on with the next one.
            if (!change(db, id)) {
                continue;
            }
            // The row is read back after the change, so the notice carries its new state. A null
            // result means it could not be loaded, and then `extra` is skipped too, since the
            // media type that picks the list is unknown.
            const auto stored = impl.reportModified(db, id, batch);
            // Decided at compile time: without an `extra` its type is nullptr_t, which cannot be
            // called, so the branch must not be instantiated for the read and unread flags.
            if constexpr (!std::is_same_v<std::decay_t<Extra>, std::nullptr_t>) {
                if (stored) {
                    batch.push_back(extra(id, isChat(kindOfMediaType(stored->getMediaType()))));
                }
            }
        }
    });
}

} // namespace

// Brings one kind back to the cap inside the caller's write. `kept` is the id that must survive
// the purge, such as the event just inserted. The removed ids go out in a single notice, not one
// per row.
void HistoryManager::Impl::enforceCap(Database& db, EventKind kind, Batch& batch, long long kept) {
    // A cap of zero switches the limit off; setMaxEvents turns down negative values but lets zero
    // through.
    if (maxEvents <= 0) {
        return;
    }
    // The count includes a row the caller has just inserted. With a cap of 100 and 103 chats,
    // excess is 3 and three ids are asked for; at exactly 100 nothing happens.
    const long long excess = db.countEvents(kind) - maxEvents;
    if (excess <= 0) {
        return;
    }
    // The ids are needed twice, first to delete the rows and then for the notice, so they are
    // moved away only after the loop.
    auto ids = db.firstToPurge(kind, excess, kept);
    for (const long long id : ids) {
        db.deleteEvent(id, isChat(kind));
    }
    batch.push_back(internal::notify::eventsPurged(std::move(ids), isChat(kind)));
}

// The cap counts for each kind separately, not for the store as a whole: with a cap of 100 the
// three kinds together may hold 300 events.
void HistoryManager::Impl::enforceCaps(Database& db, Batch& batch) {
    for (const EventKind kind : {EventKind::Call, EventKind::Chat, EventKind::Other}) {
        enforceCap(db, kind, batch);
    }
}

// Only logs; the date is neither corrected nor refused. It must be in seconds since the epoch,
// because it is compared with the system clock in that unit.
void HistoryManager::Impl::noteFutureDate(const char* function, std::int64_t date) {
    constexpr std::int64_t kDay = 24 * 60 * 60;
    const std::int64_t now =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    // One day is 86400 seconds, and a date exactly that far ahead still passes without a warning.
    // The flag keeps a run of such events from filling the log with the same line.
    if (futureDateLogged || date <= now + kDay) {
        return;
    }
    futureDateLogged = true;
    MIVO_LOG(kStoreLog, MIVO_LOG_WARNING, function,
             "An event of history store " << path << " is dated more than a day ahead (" << date
                                          << "); it is stored as given, and the cap never removes the event "
                                             "being added");
}

// Adds the notice to the caller's batch and returns the same object, which lets changeFlag read
// the media type without a second load. If there is no row, nothing is reported and the result is
// null.
std::shared_ptr<HistoryItem> HistoryManager::Impl::reportModified(Database& db, long long id, Batch& batch) {
    auto stored = db.loadEvent(id);
    if (stored) {
        batch.push_back(internal::notify::eventModified(stored));
    }
    return stored;
}

void HistoryManager::addEvent(std::shared_ptr<HistoryItem> item, bool notify) {
    constexpr const char* kFunction = ManagerScope::function<"addEvent">;
    if (!item) {
        MIVO_LOG(kStoreLog, MIVO_LOG_WARNING, kFunction, "No record was given; nothing is stored");
        return;
    }
    m_impl->addRecording(kFunction, item, notify);
}

// Shared by addRecording and writeHeldRecordings. Recordings kept earlier go in first, then
// `item`, so the order of arrival is preserved. Returns the id of `item`, or 0 when it is null and
// only the kept ones are written.
long long HistoryManager::Impl::insertRecordings(Database& db, Batch& notes, HistoryItem* item, bool notify) {
    // Runs once per recording, so the cap is applied after each insert and not once at the end.
    // The notice of the new event therefore comes before that of the events it pushed out.
    const auto insert = [&](HistoryItem& record, bool tell) REQUIRES(mutex) {
        noteFutureDate(ManagerScope::function<"addEvent">, record.getDate());
        const long long id = db.insertEvent(record);
        if (tell) {
            // The row as written, not read back: it holds exactly what was bound.
            notes.push_back(internal::notify::eventAdded(internal::storedRecordOf(record, id)));
        }
        // An acknowledged event must be seen: the cap takes the oldest of the others, also when
        // the new one is older than all of them (a clock behind, or a full list dated ahead).
        enforceCap(db, kindOfMediaType(record.getMediaType()), notes, id);
        return id;
    };
    // The entries stay in the list here; heldWritten drops them afterwards. A write that fails
    // midway thus loses none of them. The id is set on the store's own copy, not on the object the
    // caller passed in.
    for (const auto& [held, tell] : heldRecordings) {
        held->setId(insert(*held, tell));
    }
    return item != nullptr ? insert(*item, notify) : 0;
}

// Completes a write that included kept recordings: drops as many from the front as the body
// counted, then resets the retry. Must run under the store's mutex, as it changes the shared list.
void HistoryManager::Impl::heldWritten(const char* function, std::size_t written) {
    // Ordinary writes with nothing kept come through here as well and must neither log nor touch
    // the retry.
    if (written == 0) {
        return;
    }
    MIVO_LOG(kStoreLog, MIVO_LOG_INFO, function,
             "The history store " << path << " may be written again; the " << written
                                  << " recordings kept meanwhile are stored");
    heldRecordings.erase(heldRecordings.begin(), heldRecordings.begin() + static_cast<std::ptrdiff_t>(written));
    heldRetry->reset();
}

// Separates a lock held by someone else, which is worth waiting out, from other errors. An
// exception that is not a DatabaseError is never busy.
bool HistoryManager::Impl::isBusy(const std::exception& error) {
    const auto* databaseError = dynamic_cast<const internal::DatabaseError*>(&error);
    if (databaseError == nullptr) {
        return false;
    }
    // SQLite puts the primary code in the low byte of an extended one. SQLITE_BUSY_SNAPSHOT is
    // 517, and 517 & 0xff gives 5, which is SQLITE_BUSY.
    const int primary = databaseError->resultCode() & 0xff;
    return primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
}

// Stores a recording, or keeps a copy while another program locks the file. The body, the
// completion step and the busy step are handed to writeCore as lambdas and share `id`, `written`
// and `kept` with this frame.
void HistoryManager::Impl::addRecording(const char* function, const std::shared_ptr<HistoryItem>& item, bool notify) {
    long long id = 0;
    std::size_t written = 0;
    bool kept = false;
    const auto body = [&](Database& db, Batch& notes) REQUIRES(mutex) {
        // Counted inside the body, because the lock taken further down is released before
        // writeCore runs and the list may have changed in between.
        written = heldRecordings.size();
        id = insertRecordings(db, notes, item.get(), notify);
    };
    const auto done = [&]() REQUIRES(mutex) { heldWritten(function, written); };
    const auto busy = [&]() REQUIRES(mutex) {
        // Kept in order, behind those kept already; nothing of it is acknowledged (its id stays 0).
        if (heldRecordings.size() >= mostHeld()) {
            MIVO_LOG(kStoreLog, MIVO_LOG_ERROR, function,
                     "The history store " << path << " is locked by another program and " << heldRecordings.size()
                                          << " recordings wait already; this one is not stored");
            return;
        }
        if (heldRecordings.empty()) {
            MIVO_LOG(kStoreLog, MIVO_LOG_WARNING, function,
                     "The history store " << path
                                          << " is locked by another program; recordings are kept in order and "
                                             "stored once it is free");
        }
        // A copy is kept, so later changes the caller makes to its object do not reach the waiting
        // recording. The notify choice is stored with it for the later insert.
        heldRecordings.emplace_back(std::make_shared<HistoryItem>(*item), notify);
        kept = true;
        heldRetry->schedule();
    };
    {
        // Declared before the lock and so destroyed after it: delivery happens only once the mutex
        // has been released. Swapping the two lines would break that.
        const DeliverAfterUnlock deliver(*this);
        const StoreLock lock(*this);
        // With a bound of 10, a recording that finds 1 to 9 waiting is queued at once, while one
        // that finds 0 or 10 goes on to try the file.
        if (!heldRecordings.empty() && heldRecordings.size() < mostHeld()) {
            // Recordings wait for the lock already: this one goes behind them without a wait of its
            // own; the store's retry writes them all. Once the bound is reached a recording tries
            // the file itself (all kept ones go first), and is refused if it is still locked.
            busy();
            return;
        }
    }
    const WriteOutcome outcome = writeCore(function, body, done, &busy);
    // The caller's item gets an id only if its row was written; a kept recording leaves here with
    // the item untouched.
    if (outcome != WriteOutcome::Done || kept) {
        return;
    }
    item->setId(id);
    // Asked before `batch` is read, since only the thread that owns the batch holds the mutex at
    // this point.
    if (!batchIsMine()) {
        return;
    }
    // The batch's thread holds the store's mutex from the batch's start to its commit.
    mutex.assertHeld();
    if (batch) {
        // Taken back should the batch not commit.
        batch->added.push_back(item);
    }
}

// Writes what waits, without a new recording. On success heldWritten empties the list; if the file
// is still locked, only the retry is scheduled again and the recordings stay where they are.
void HistoryManager::Impl::writeHeldRecordings() {
    std::size_t written = 0;
    const auto body = [&](Database& db, Batch& notes) REQUIRES(mutex) {
        written = heldRecordings.size();
        (void)insertRecordings(db, notes, nullptr, false);
    };
    const auto done = [&]() REQUIRES(mutex) { heldWritten(ImplScope::function<"writeHeldRecordings">, written); };
    const auto busy = [&]() REQUIRES(mutex) { heldRetry->schedule(); };
    {
        const StoreLock lock(*this);
        // A cheap way out when nothing waits. Should the list be emptied after this lock is
        // released, the body counts 0 and heldWritten does nothing.
        if (heldRecordings.empty()) {
            return;
        }
    }
    if (writeCore(ImplScope::function<"writeHeldRecordings">, body, done, &busy) == WriteOutcome::Failed) {
        // Not usable for another reason (closed, read-only, I/O): they stay kept, tried again later.
        const StoreLock lock(*this);
        // A closed store gets no further retry, and an empty list needs none.
        if (!heldRecordings.empty() && state != State::Closed) {
            heldRetry->schedule();
        }
    }
}

// Replaces a stored event by the id in `item`. An id that is not stored is ignored without a
// notice; it does not create an event.
void HistoryManager::updateEvent(std::shared_ptr<HistoryItem> item) {
    constexpr const char* kFunction = ManagerScope::function<"updateEvent">;
    if (!item) {
        MIVO_LOG(kStoreLog, MIVO_LOG_WARNING, kFunction, "No record was given; nothing is changed");
        return;
    }
    m_impl->write(kFunction, [&](Database& db, Batch& batch) {
        m_impl->mutex.assertHeld();  // write runs its body under the store's mutex
        const long long id = item->getId();
        // Loaded before the replacement, because the old media type is gone from the row
        // afterwards and is needed to tell which list the event leaves.
        const auto before = db.loadEvent(id);
        if (!before) {
            return;
        }
        m_impl->noteFutureDate(kFunction, item->getDate());
        db.replaceEvent(*item);
        const EventKind oldKind = kindOfMediaType(before->getMediaType());
        const EventKind newKind = kindOfMediaType(item->getMediaType());
        // Within one kind a single notice of change is enough. Otherwise the purge notice below is
        // only for the lists: the row itself is not deleted, it just shows up under the other
        // kind.
        if (oldKind == newKind) {
            m_impl->reportModified(db, id, batch);
            return;
        }
        // A new media type moves the event to another list: it leaves the old one and joins the
        // new one, so both published lists follow.
        batch.push_back(internal::notify::eventsPurged({id}, isChat(oldKind)));
        if (auto event = db.loadEvent(id)) {
            batch.push_back(internal::notify::eventAdded(std::move(event)));
        }
        // Only the new kind has grown, so only that one is checked, and the moved event itself is
        // spared even if it is the oldest there.
        m_impl->enforceCap(db, newKind, batch, id);
    });
}

void HistoryManager::markEventsRead(std::shared_ptr<HistoryIdList> ids) {
    changeFlag(*m_impl, ManagerScope::function<"markEventsRead">, ids,
               [](Database& db, long long id) { return db.setRead(id, true); });
}

void HistoryManager::markEventsUnread(std::shared_ptr<HistoryIdList> ids) {
    changeFlag(*m_impl, ManagerScope::function<"markEventsUnread">, ids,
               [](Database& db, long long id) { return db.setRead(id, false); });
}

// Sets a flag and leaves the row in place, so undeleteEvents can bring the event back until it is
// purged. Each changed event yields two notices, first the modified one and then the deleted one.
void HistoryManager::deleteEvents(std::shared_ptr<HistoryIdList> ids) {
    changeFlag(
        *m_impl, ManagerScope::function<"deleteEvents">, ids,
        [](Database& db, long long id) { return db.setDeleted(id, true); },
        [](long long id, bool chat) { return internal::notify::eventDeleted(id, chat); });
}

void HistoryManager::undeleteEvents(std::shared_ptr<HistoryIdList> ids) {
    changeFlag(
        *m_impl, ManagerScope::function<"undeleteEvents">, ids,
        [](Database& db, long long id) { return db.setDeleted(id, false); },
        [](long long id, bool chat) { return internal::notify::eventUndeleted(id, chat); });
}

// Removes rows for good. `chat` is the caller's statement of which list the ids belong to; it goes
// both to the delete and into the notice, so one call cannot mix chats and calls.
void HistoryManager::purgeEvents(std::shared_ptr<HistoryIdList> ids, bool chat) {
    constexpr const char* kFunction = ManagerScope::function<"purgeEvents">;
    if (!ids) {
        MIVO_LOG(kStoreLog, MIVO_LOG_WARNING, kFunction, "No id list was given; nothing is purged");
        return;
    }
    m_impl->write(kFunction, [&](Database& db, Batch& batch) {
        m_impl->mutex.assertHeld();  // write runs its body under the store's mutex
        std::vector<long long> removed;
        for (const long long id : *ids) {
            // Only ids whose row was really removed are reported, and if there are none, no notice
            // goes out.
            if (db.deleteEvent(id, chat)) {
                removed.push_back(id);
            }
        }
        if (!removed.empty()) {
            batch.push_back(internal::notify::eventsPurged(std::move(removed), chat));
        }
    });
}

void HistoryManager::purgeDeletedEvents() {
    m_impl->write(ManagerScope::function<"purgeDeletedEvents">, [&](Database& db, Batch& batch) {
        std::vector<long long> calls;
        std::vector<long long> chats;
        // A notice speaks for one list only, so the ids are sorted by kind while they are removed.
        // Events of kind Other go with the calls.
        for (const auto& [id, kind] : db.deletedEvents()) {
            db.deleteEvent(id, isChat(kind));
            (isChat(kind) ? chats : calls).push_back(id);
        }
        if (!calls.empty()) {
            batch.push_back(internal::notify::eventsPurged(std::move(calls), false));
        }
        if (!chats.empty()) {
            batch.push_back(internal::notify::eventsPurged(std::move(chats), true));
        }
    });
}

std::shared_ptr<HistoryItemList> HistoryManager::getCallHistoryItems() {
    return m_impl->read(ManagerScope::function<"getCallHistoryItems">, std::shared_ptr<HistoryItemList>(),
                        [](Database& db) { return db.listEvents(EventKind::Call); });
}

std::shared_ptr<HistoryItemList> HistoryManager::getRecentChatHistoryItems() {
    return m_impl->read(ManagerScope::function<"getRecentChatHistoryItems">, std::shared_ptr<HistoryItemList>(),
                        [](Database& db) { return db.listEvents(EventKind::Chat); });
}

// Takes the list and the last commit number in one read, so the caller gets them as a pair instead
// of from two separate calls. It logs under the name getCallHistoryItems.
HistoryListRead HistoryManager::readCallHistoryItems() {
    return m_impl->read(ManagerScope::function<"getCallHistoryItems">, HistoryListRead{}, [](Database& db) {
        return HistoryListRead{db.listEvents(EventKind::Call), internal::lastCommitNumber()};
    });
}

HistoryListRead HistoryManager::readRecentChatHistoryItems() {
    return m_impl->read(ManagerScope::function<"getRecentChatHistoryItems">, HistoryListRead{}, [](Database& db) {
        return HistoryListRead{db.listEvents(EventKind::Chat), internal::lastCommitNumber()};
    });
}

std::shared_ptr<HistoryItem> HistoryManager::getRecentChatHistoryItemByRemoteParticipant(const std::string& jid) {
    return m_impl->read(ManagerScope::function<"getRecentChatHistoryItemByRemoteParticipant">,
                        std::shared_ptr<HistoryItem>(), [&](Database& db) { return db.findChatByFirstRemoteJid(jid); });
}

void HistoryManager::setMaxEvents(int maxEvents) {
    constexpr const char* kFunction = ManagerScope::function<"setMaxEvents">;
    // Zero passes this check and lifts the cap, since enforceCap returns at once for it.
    if (maxEvents < 0) {
        MIVO_LOG(kStoreLog, MIVO_LOG_WARNING, kFunction,
                 "A cap of " << maxEvents << " events is not a cap; the cap stays as it was");
        return;
    }
    {
        const HistoryManager::Impl::DeliverAfterUnlock deliver(*m_impl);
        const HistoryManager::Impl::StoreLock lock(*m_impl);
        // When the store takes the cap for later, there is nothing to write now. The block ends
        // before the write below, so this lock is not held when it starts.
        if (m_impl->keepCapForLater(maxEvents)) {
            return;
        }
    }
    m_impl->write(kFunction, [&](Database& db, Batch& batch) {
        m_impl->mutex.assertHeld();  // write runs its body under the store's mutex
        const int previous = m_impl->maxEvents;
        // The cap holds from here on even if this purge fails: the next write enforces it.
        m_impl->maxEvents = maxEvents;
        // Both published lists depend on the same cap, so each gets its own notice, and setting
        // the same value again sends none.
        if (previous != maxEvents) {
            batch.push_back(internal::notify::maxEventsChanged(previous, maxEvents, false));
            batch.push_back(internal::notify::maxEventsChanged(previous, maxEvents, true));
        }
        // Runs even if the value did not change. Going from 100 to 50 with 80 calls and 60 chats
        // removes 30 calls and 10 chats.
        m_impl->enforceCaps(db, batch);
    });
}

} // namespace mivo
