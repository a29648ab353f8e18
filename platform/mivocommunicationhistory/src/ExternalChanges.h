#pragma once
// What other connections (other processes, or other stores of this one) changed in the history
// file, as the notifications this store's listeners would have had if the store had made the
// changes itself.
//
// The store keeps a stamp (kind and fingerprint, EventFingerprint.h) of every call and chat its
// listeners know of: taken from the file at the first look after an opening, then followed through
// every notification the store hands on (its own commits' and the ones made here). PRAGMA
// data_version tells, at almost no cost, whether anybody else committed since the last look; only
// then is the file's list of stamps read (one indexed pass, no record decoded) and compared:
//
//   in the file, not known   → onEventAdded (the record as stored)
//   known, not in the file   → onEventsPurged (calls and chats apart)
//   fingerprint differs      → onEventModified; a change of list → purged from one, added to the other
//   more than 1000 of these  → onStoreOpened alone: the listeners read the lists anew
//
// A look runs inside one read (or write) transaction of the store's connection, together with the
// read that follows it, so a whole list read right after a look never holds a change the
// listeners will still be told of. A store opened for inspection with immutable=1 (no writer had
// the file) learns nothing from data_version; the file's stamp (FileStamp) says instead when it
// has to be opened again.
//
// Threads: no lock of its own; used under HistoryManager::Impl::mutex only.
#include "HistoryDatabase.h"
#include "NotificationQueue.h"

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace mivo::internal {

/// What the file system says of a history file and its companions, to tell whether it changed.
struct FileStamp {
    bool exists = false;
    unsigned long long device = 0;
    unsigned long long inode = 0;
    long long size = 0;
    long long modifiedNanoseconds = 0;
    bool walExists = false;
    bool shmExists = false;

    [[nodiscard]] static FileStamp of(const std::string& path);
    friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

class ExternalChanges {
public:
    using Delivery = NotificationQueue::Delivery;

    /// After an opening or a close: nothing is known; the next look notes the file as it is.
    /// `path` and `readOnly` say which file, and whether it was opened for inspection.
    void forget(const std::string& path, bool readOnly);
    /// Inside a transaction of `database`: what other connections changed since the last look,
    /// as deliveries (none when nobody did), to be handed on to the listeners as they are; what
    /// is known is then the file as read here. Throws DatabaseError (nothing is changed then).
    [[nodiscard]] std::vector<Delivery> look(HistoryDatabase& database);
    /// Nobody listens: what is known is dropped (the file's path and stamp stay); the next look
    /// notes the file anew.
    void unfollow();
    /// Follows the notifications of one commit of this store as its listeners are told them.
    void follow(const std::vector<Delivery>& deliveries);
    /// True when a store opened for inspection no longer reads what is at its path: a writer
    /// made or removed the -wal/-shm, or changed a file opened as immutable. Stats the files.
    [[nodiscard]] bool inspectedFileChanged() const;
    /// True once a look has noted the file (the first look after forget does).
    [[nodiscard]] bool knowsFile() const { return m_baseline; }
    /// True once the file was looked at and its listeners know of no event.
    [[nodiscard]] bool knowsNoEvent() const { return m_baseline && m_known.empty(); }

private:
    struct Known {
        EventKind kind = EventKind::Other;
        std::uint64_t fingerprint = 0;
    };
    class Follower;

    std::string m_path;
    bool m_readOnly = false;
    FileStamp m_openedFile;  ///< for inspection: the file as it was opened
    bool m_baseline = false;
    long long m_dataVersion = 0;
    std::unordered_map<long long, Known> m_known;
};

} // namespace mivo::internal
