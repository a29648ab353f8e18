#pragma once
// The per-user history store: one SQLite file per user (WAL journal, synchronous=FULL).
//
// Contract for callers:
// - Ids are assigned by the store: 64-bit, increasing, never reused (also after purges and
//   reopening). addEvent sets the id on the record it was given.
// - getCallHistoryItems gives the call events (media types 1 and 2), getRecentChatHistoryItems
//   the chat events (5), newest first (by date, then id), soft-deleted ones included with their
//   flag set. Events of other media types are stored and returned by neither. Every record handed
//   out (by a getter, the chat lookup or a notification) is made for that caller: the store keeps
//   no hold of it and never changes it, and changing it changes neither the stored event nor
//   another caller's record. The records of one whole-list read share their memory (one arena,
//   given back with the last of them) and their participants as read (copied on first write; see
//   HistoryItem.h). The list getters and the chat lookup give an empty pointer (not an empty list)
//   when the store cannot be read (closed, poisoned, failing).
// - setMaxEvents(n) caps calls and chats each on their own (and the other media types as a third
//   group). When a write or a lower cap goes past it, soft-deleted events go first, then the
//   oldest (by date, then id), in the same transaction, reported with onEventsPurged (calls and
//   chats separately, with the chat flag). 0 means no cap (the default of a new manager); a
//   negative number is ignored with a warning. The cap is not kept in the file.
// - Every change is reported to the listeners (onEventAdded, onEventModified with the event as now
//   stored, onEventsPurged with the ids actually removed, onLocalNumberUpdated), in commit order and
//   only once the commit holding it is durable; unknown ids are ignored without error. Listeners
//   that only queue work (HistoryEventListener::onlyQueuesWork) are called on the committing
//   thread (always that one) before the call that committed returns; the others on the store's
//   own thread. Commits of the store's own (a retry that opens the file) and other processes'
//   commits it finds are delivered there.
//   A listener hears of the changes committed while it is registered and not yet removed when they
//   are delivered. Each listener gets its own copy of a record. Every commit has a number, larger
//   than any before it in the process (commitBeingDelivered, readCallHistoryItems).
// - When a write returns, and when it is durable:
//     outside a batch: it returns once its transaction has committed, and it is then durable (it
//     survives a crash of the process and, with synchronous=FULL, a power loss);
//     inside runBatch: it returns once it is done in the batch's open transaction: an added
//     record has its id, and the store's later calls on that thread see the change, but nothing
//     is durable and no listener has heard of it. The whole batch commits (one transaction, one
//     sync) when runBatch returns; only then are its changes durable and reported. A failed
//     commit keeps none of them: each is logged, added records get the id 0 back, nothing is
//     reported.
// - After uninitialize every call does nothing (with a warning); initialize reopens.
// - Opening for writing decides from the file before anything is written: a symbolic link at the
//   path (or in the place of its -wal/-shm) is refused and left as it is; a file of a newer
//   schema, or another program's database (whatever its user_version), is refused and left byte
//   for byte as it was, without side files (getFileSystemInstance then gives empty). A file that
//   is not a database or fails the integrity check is renamed aside to
//   "<name>.corrupt-<UTC time>" (with its -wal/-shm) and a fresh store is made in its place; the
//   fresh store's ids go on after the highest id the damaged file still tells. Corruption found
//   later is kept aside the same way and makes every call fail (with an error) until initialize
//   opens a fresh store in its place. Making and migrating the schema is done under the write
//   lock, so processes opening one file at once all get a store.
// - States of a store opened for writing (getOpenStatus tells which):
//     Open        usable;
//     ReadOnly    the file may not be written now: it is read (reads are served), every write is
//                 refused with an error line, and no side file is made that would keep it so;
//     Unavailable busy, I/O, full disk, unreadable: every call fails with an error line;
//     Closed      after uninitialize.
//   ReadOnly and Unavailable are left by the next call that finds the file usable, and by the
//   store's own retry, which tries again after 1 s, then waits twice as long each time up to a
//   minute (no call needed, never a spin). Each opening (of either kind) is reported to the
//   listeners with onStoreOpened, so they can read the lists anew. A cap set while the store
//   could not be written applies at the first opening for writing.
// - Before each write the store checks that its open file is still the one at its path. When it
//   was removed, moved or replaced, the directory is made again, a file is opened at the path,
//   every event the old file held is carried over with its id (an id taken there gets a new one),
//   one warning is logged, onStoreOpened is reported, and only then is the write done: no write
//   is acknowledged into a file nobody can open again. uninitialize carries over the same way. A
//   caller that means to remove the history (a reset of user data) calls discard first. A store
//   that has had its file open makes its directory again when it opens once more.
// - Changes that other connections (other processes) commit to the file are told to the
//   listeners as if this store had made them (added, modified, purged; a reset empties the file),
//   found by PRAGMA data_version at the store's next call and by a watch of the file within a
//   fraction of a second. A store whose file another process reset goes on in the file made at
//   the path afterwards. A store opened for inspection opens the file again when a writer has
//   changed what it opened.
// - Busy, I/O, full-disk and read-only errors fail only the call at hand and never move a file,
//   with one exception: a recording (addEvent) that meets the file locked by another connection
//   is kept in memory, in order behind those kept before it (at most 1,000), and written by the
//   store's own retry or the next recording once the lock frees; one warning per wait. Until then
//   its record keeps the id 0 and nobody hears of it.
// - An event added (or moved into a list) is never the one its list's cap removes: the cap takes
//   the oldest of the others. A date more than a day ahead is stored as given, with one warning.
//
// Threads. Any thread may call; calls are serialised inside the store. The store has one thread
// of its own, made with it:
//
//   caller threads                                   store thread (one per manager)
//   call ─ lock ─ BEGIN ─ rows ─ COMMIT ─ unlock ─┬─► notifications to listeners that may block
//        └─ relays (onlyQueuesWork), this thread ◄┘   delayed tasks: open retry, retry of kept
//                                                     recordings, idle checkpoint, the watch's
//                                                     looks for other processes' commits (each
//                                                     takes the lock like a call, on a steppable
//                                                     clock; the wait also polls the watch's
//                                                     inotify descriptor)
//
// Other processes' commits are published like the store's own, from the store thread: relays
// (onlyQueuesWork) hear of them there.
// Order holds because every commit is handed on under the lock, and each way out delivers in
// that order. No wait for a delivery is made under the lock (flush, uninitialize and discard in a
// batch wait once it has committed). The last reference may be let go on any thread, the store
// thread included (from a listener or a delayed task's relay).
#include "MivoExport.h"
#include "mivocommunicationhistory/HistoryEventListener.h"
#include "mivocommunicationhistory/HistoryItem.h"
#include "mivocommunicationhistory/HistoryOpenMode.h"
#include "mivocommunicationhistory/HistoryQueries.h"
#include "support/Listenable.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace mivo {

/// Event ids are signed 64-bit, spelled long long throughout the plug-in and the store.
using HistoryIdList = std::vector<long long>;

/// A whole list as read, and the commit it is up to date with: it holds every change of the
/// commits numbered up to `commit` and none of a later one.
struct HistoryListRead {
    std::shared_ptr<HistoryItemList> items;  ///< empty when the store cannot be read
    std::uint64_t commit = 0;
};

class HistoryManager;
namespace internal {
struct OpenOptions;
std::shared_ptr<HistoryManager> openStore(const std::string& path, HistoryOpenMode mode, const OpenOptions& options,
                                          HistoryOpenStatus& status);
} // namespace internal

class MIVO_EXPORT HistoryManager : public Listenable<HistoryEventListener> {
public:
    /// Opens (creating if needed) the store file at the path for reading and writing. Empty when
    /// no file can be made there at all, with an error logged.
    static std::shared_ptr<HistoryManager> getFileSystemInstance(const std::string& path);
    /// The same in the given mode. ReadOnly opens an existing file for inspection and changes
    /// nothing on disk: no file or directory is created, nothing is migrated, recovered, capped or
    /// moved, the journal mode stays, no side file is left that was not there, and no link is
    /// followed. Its reads work (also on an older schema, read without migrating, and on a WAL
    /// file whose -wal holds rows not yet copied into the file); every write, setMaxEvents
    /// included, is refused with an error line. Empty, with one error line, when the file cannot
    /// be read (missing, damaged, newer, foreign, a link, unreadable, busy).
    static std::shared_ptr<HistoryManager> getFileSystemInstance(const std::string& path, HistoryOpenMode mode);
    /// The same, and `status` says how the opening went (also when the result is empty).
    static std::shared_ptr<HistoryManager> getFileSystemInstance(const std::string& path, HistoryOpenMode mode,
                                                                 HistoryOpenStatus& status);

    ~HistoryManager() override;

    /// Opens the file again when it is not open (after uninitialize, corruption or a failed open);
    /// nothing else.
    virtual void initialize();
    virtual void markEventsRead(std::shared_ptr<HistoryIdList> ids);
    virtual void markEventsUnread(std::shared_ptr<HistoryIdList> ids);
    virtual void deleteEvents(std::shared_ptr<HistoryIdList> ids);
    virtual void undeleteEvents(std::shared_ptr<HistoryIdList> ids);
    /// Removes the events with these ids that are chats (chat true) or are not (chat false).
    virtual void purgeEvents(std::shared_ptr<HistoryIdList> ids, bool chat);
    virtual void purgeDeletedEvents();
    virtual std::shared_ptr<HistoryItemList> getCallHistoryItems();
    virtual std::shared_ptr<HistoryItemList> getRecentChatHistoryItems();
    virtual void setMaxEvents(int maxEvents);

    /// The same reads as the two above, with the number of the last commit they hold: a
    /// notification of a commit numbered up to it is already in the list.
    HistoryListRead readCallHistoryItems();
    HistoryListRead readRecentChatHistoryItems();

    // Reads for hosts that show a large history a page at a time (HistoryManagerQueries.cpp). Each
    // takes the store's lock for its own run only, like the list getters, and costs what it gives,
    // not the size of the history: pages come from the store's order of each list. Records are
    // made for the caller as by the getters. Empty (a null pointer or nullopt) when the store
    // cannot be read.

    /// Up to `count` events of the call list (`chat` false) or the chat list, newest first, the
    /// first of them the one listed next after `after`.
    std::shared_ptr<HistoryItemList> readPage(bool chat, const HistoryPosition& after, std::size_t count);
    /// The stored event with this id, whatever its list (null when there is none).
    std::optional<std::shared_ptr<HistoryItem>> readEvent(long long id);
    /// The events of the list counted by media type, call type and flags, in that order (one
    /// pass over the list).
    std::optional<std::vector<HistoryTally>> tallyEvents(bool chat);
    /// The sizes of both lists and the unread missed calls, each counted by SQLite from an index.
    std::optional<HistoryCounts> countEvents();
    /// Copies the history as it is now into a new file at `path`, through SQLite's online backup:
    /// one consistent snapshot (with what the journal holds), the file made with mode 0600 and
    /// no link followed. Nothing is left at `path` when it fails; false (logged) then, and when
    /// something is at `path` already.
    [[nodiscard]] bool backupTo(const std::string& path);

    /// Runs `body` on the calling thread as one batch: every write that `body` makes on this store
    /// from this thread goes into one transaction, committed and synced once, after `body`
    /// returns (see the contract above for when each write returns and is durable). Each write is
    /// still whole or absent: one that fails is undone alone and logged. The file's move check is
    /// made once, at the batch's first write. Other threads' calls wait until the batch has
    /// committed. A batch inside a batch joins it. An exception from `body` ends the batch: what
    /// was written until then commits, and the exception goes on to the caller.
    void runBatch(const std::function<void()>& body);

    /// Asked by a listener while this store calls it: the number of the commit the notification
    /// reports; 0 on a thread that is not delivering one of this store's. A listener that queues
    /// work notes it to compare with HistoryListRead::commit.
    std::uint64_t commitBeingDelivered() const;

    /// Stores the record and sets its id; the flag asks for listeners to be told (always true here).
    void addEvent(std::shared_ptr<HistoryItem> item, bool notify);
    /// Replaces the stored event with the record's id by the record. An event whose new media type
    /// belongs to the other list is reported as purged from the old list and added to the new one.
    void updateEvent(std::shared_ptr<HistoryItem> item);

    // Participant operations change the stored event, report onEventModified with it and
    // onParticipantChanged, and ignore unknown event ids. An event has one local participant:
    // adding and updating it both set it. Matches compare exact bytes and apply to every remote
    // participant that matches; an empty jid or number names nobody (ignored with a warning).
    void addLocalParticipant(long long eventId, std::shared_ptr<HistoryParticipant> participant);
    void updateLocalParticipant(long long eventId, std::shared_ptr<HistoryParticipant> participant);
    void removeLocalParticipant(long long eventId);
    /// Appends to the ordered remote list.
    void addRemoteParticipant(long long eventId, std::shared_ptr<HistoryParticipant> participant);
    /// Replaces the remote participant with the same jid.
    void updateRemoteParticipant(long long eventId, std::shared_ptr<HistoryParticipant> participant);
    /// Replaces the remote participant with that number.
    void updateRemoteParticipantByNumber(long long eventId, std::shared_ptr<HistoryParticipant> participant,
                                         const std::string& number);
    /// Removes the remote participant with the participant's jid.
    void removeRemoteParticipant(long long eventId, std::shared_ptr<HistoryParticipant> participant);
    void removeRemoteParticipantByNumber(long long eventId, const std::string& number);

    /// Gives the line id (in decimal) to the local participants of stored calls that lack one;
    /// reports onLocalNumberUpdated once when it changed any.
    void updateLocalLineID(unsigned int lineId);

    /// The newest chat event that is not soft-deleted and whose first remote participant has
    /// exactly this jid, or empty.
    std::shared_ptr<HistoryItem> getRecentChatHistoryItemByRemoteParticipant(const std::string& jid);

    /// Closes the file (after delivering what was committed).
    void uninitialize();

    /// Closes the file without carrying anything of it over, for a caller about to remove it (a
    /// reset of user data), after delivering what was committed. The file is emptied first, so
    /// that other processes that have it open hear of the reset and carry nothing over either.
    /// The next call opens a fresh file at the path, making its directory again; until then
    /// nothing is made.
    void discard();

    /// Blocks until every change committed so far has been delivered to the listeners, and every
    /// delayed task due by now has run. Returns at once when called on the store's thread itself;
    /// inside a batch, waits when the batch has committed (runBatch returns after the wait).
    /// Listeners that only queue work have heard of every commit by the time the call that made
    /// it returns.
    void flush();

    /// The path of the file.
    std::string getPath() const;

    /// Where the store stands now: open, read-only, or why it is not open. Any thread.
    HistoryOpenStatus getOpenStatus() const;

    struct Impl;

protected:
    explicit HistoryManager(std::unique_ptr<Impl> impl);

private:
    friend std::shared_ptr<HistoryManager> internal::openStore(const std::string& path, HistoryOpenMode mode,
                                                               const internal::OpenOptions& options,
                                                               HistoryOpenStatus& status);

    std::unique_ptr<Impl> m_impl;
};

} // namespace mivo
