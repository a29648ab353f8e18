#pragma once
// The per-user history store: one SQLite file per user (WAL journal, synchronous=FULL).
//
// Contract for callers:
// - Ids are assigned by the store: 64-bit, increasing, never reused (also after purges and
//   reopening). addEvent sets the id on the record it was given.
// - getCallHistoryItems gives the call events (media types 1 and 2), getRecentChatHistoryItems
//   the chat events (5), newest first (by date, then id), soft-deleted ones included with their
//   flag set. Records handed out are the caller's own copies.
// - setMaxEvents(n) caps calls and chats each on their own. When a write or a lower cap goes past
//   it, soft-deleted events go first, then the oldest (by date, then id), in the same transaction,
//   reported with onEventsPurged (calls and chats separately, with the chat flag).
// - Every change is reported to the listeners (onEventAdded, onEventModified with the event as now
//   stored, onEventsPurged with the ids actually removed, onLocalNumberUpdated), on the store's own
//   notification thread, in commit order; unknown ids are ignored without error.
// - Once a write returns, it is durable (it survives a crash of the process and, with the default
//   synchronous=FULL, a power loss).
// - After uninitialize every call does nothing (with a warning); initialize reopens.
// - A file that is not a database or fails the integrity check at open is renamed aside to
//   "<name>.corrupt-<time>" (with its -wal/-shm) and a fresh store is made in its place.
//
// Thread use: any thread may call; calls are serialised inside the store.
#include "MivoExport.h"
#include "mivocommunicationhistory/HistoryEventListener.h"
#include "mivocommunicationhistory/HistoryItem.h"
#include "support/Listenable.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace mivo {

/// Event ids are signed 64-bit, spelled long long throughout the plug-in and the store.
using HistoryIdList = std::vector<long long>;

class MIVO_EXPORT HistoryManager : public Listenable<HistoryEventListener> {
public:
    /// Opens (creating if needed) the store file at the path. Empty when no file can be made
    /// there at all, with an error logged.
    static std::shared_ptr<HistoryManager> getFileSystemInstance(const std::string& path);

    ~HistoryManager() override;

    virtual void initialize();
    virtual void markEventsRead(std::shared_ptr<HistoryIdList> ids);
    virtual void markEventsUnread(std::shared_ptr<HistoryIdList> ids);
    virtual void deleteEvents(std::shared_ptr<HistoryIdList> ids);
    virtual void undeleteEvents(std::shared_ptr<HistoryIdList> ids);
    virtual void purgeEvents(std::shared_ptr<HistoryIdList> ids, bool chat);
    virtual void purgeDeletedEvents();
    virtual std::shared_ptr<HistoryItemList> getCallHistoryItems();
    virtual std::shared_ptr<HistoryItemList> getRecentChatHistoryItems();
    virtual void setMaxEvents(int maxEvents);

    /// Stores the record and sets its id; the flag asks for listeners to be told (always true here).
    void addEvent(std::shared_ptr<HistoryItem> item, bool notify);
    /// Replaces the stored event with the record's id by the record.
    void updateEvent(std::shared_ptr<HistoryItem> item);

    void addLocalParticipant(long long eventId, std::shared_ptr<HistoryParticipant> participant);
    void updateLocalParticipant(long long eventId, std::shared_ptr<HistoryParticipant> participant);
    void removeLocalParticipant(long long eventId);
    void addRemoteParticipant(long long eventId, std::shared_ptr<HistoryParticipant> participant);
    /// Replaces the remote participant with the same jid.
    void updateRemoteParticipant(long long eventId, std::shared_ptr<HistoryParticipant> participant);
    /// Replaces the remote participant with that number.
    void updateRemoteParticipantByNumber(long long eventId, std::shared_ptr<HistoryParticipant> participant,
                                         const std::string& number);
    /// Removes the remote participant with the participant's jid.
    void removeRemoteParticipant(long long eventId, std::shared_ptr<HistoryParticipant> participant);
    void removeRemoteParticipantByNumber(long long eventId, const std::string& number);

    /// Gives the line id to stored local participants that lack one; reports onLocalNumberUpdated.
    void updateLocalLineID(unsigned int lineId);

    /// The chat event whose first remote participant has this jid, or empty.
    std::shared_ptr<HistoryItem> getRecentChatHistoryItemByRemoteParticipant(const std::string& jid);

    /// Closes the file (after delivering what was committed).
    void uninitialize();

    /// Blocks until every change committed so far has been delivered to the listeners.
    void flush();

    /// The path of the file.
    std::string getPath() const;

    struct Impl;

protected:
    explicit HistoryManager(std::unique_ptr<Impl> impl);

private:
    std::unique_ptr<Impl> m_impl;
};

} // namespace mivo
