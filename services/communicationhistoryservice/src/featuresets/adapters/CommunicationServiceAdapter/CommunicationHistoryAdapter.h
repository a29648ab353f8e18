#pragma once
// The call-history feature set: the one adapter per process that records and changes history in
// the per-user store and publishes it through the service object.
//
// Threads:
//   framework threads ── Start/Stop/Destroy, public operations (caller halves: log, package, queue)
//        │ enqueue
//        ▼
//   background dispatcher ── every ...Impl half; all store calls, under storeLock; recordings
//        │                   queued back to back are written in one store batch (RecordingTask.h)
//        │ store commits ── listener relays (queue only), on this same thread, still under storeLock
//        ▼
//   services dispatcher
//        store-event handlers, whole-list builds (without storeLock: the lists are this thread's),
//        then, as a later task, the service's observer notification; nothing here ever waits for
//        storeLock, which a background batch holds across its sync (onLocalNumberUpdated hands its
//        read to the background dispatcher)
//
//   the store's own thread (one per open store) runs its retries, idle checkpoint and the looks
//   for other processes' commits; a commit of its own (a late opening) and other processes'
//   changes reach the listener there, which relays them the same way. The
//   adapter calls nothing on that thread.
//
// Each handler and Impl half opens with runsOn(background) or runsOn(services): in debug builds a
// call on another thread than that dispatcher's worker is logged as an error (tests fail on it).
//
// The store numbers its commits. A whole-list publication notes up to which commit its read was
// (m_publishedCommit), and a store-event handler skips a change of a commit the list already holds,
// so an event is never published twice, whichever of the read and the relay reaches the services
// dispatcher first. Because the relays are called by the committing thread while it still holds
// storeLock, and the read and the queueing of its publication hold storeLock too, a change made
// after a read is always handled after that read's publication, so none is lost either. Changes
// other processes made reach the listener from the store's own thread instead, outside
// storeLock: a whole list read before such a change whose relay was handled first is older than
// the list shown (m_appliedCommit), so it is not published, and the list is read again.
//
// Locks: m_storeLock guards m_historyManager, every call into the store and the writes of
// m_started (which the services-dispatcher work reads without it);
// m_pendingLock guards m_pendingTasks and m_initializationFinished; m_initializedLock guards
// m_historyManagerInitialized (with m_initializedCondition). Of these, m_storeLock is the only one
// held while another of them is taken; m_pendingLock is held while tasks are enqueued, so the
// dispatcher's own lock is taken under it. Tasks refer to the adapter by plain pointer taken from m_pInstance:
// the adapter is the process-wide singleton and lives until the library unloads.
#include "MivoExport.h"
#include "NerraCoreUtils/Task.h"
#include "ServicesFramework/Contact.h"
#include "ServicesFramework/FeatureSet.h"
#include "ServicesFramework/UnifiedFactory.h"
#include "SystemMonitor/SystemMonitor.h"
#include "featuresets/adapters/CommunicationServiceAdapter/CommunicationHistoryAdapterCommandTable.h"
#include "mivocommunicationhistory/HistoryItem.h"
#include "mivocommunicationhistory/HistoryManager.h"
#include "mivocommunicationhistory/HistoryParticipant.h"
#include "mivologger/MivoLogger.h"
#include "objectmodel/CallHistoryFeatureSet.h"
#include "objectmodel/CommunicationHistoryTypes.h"
#include "support/Condition.h"
#include "support/Mutex.h"
#include "support/ThreadAnnotations.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace MivoUnified {

class CommunicationHistoryItem;
class CommunicationHistoryServiceImpl;
class CommunicationHistoryEventListener;
class CallHistorySystemMonitorObserver;
class CommunicationHistoryServiceResetDataCallback;
class RecordingTask;
/// Test access to the adapter's private members: the tests specialise it once, for a tag of their own.
template <class Tag>
class CommunicationHistoryAdapterTestPeer;

/// The source file every record of the adapter names, whichever of its source files writes it.
inline constexpr char kAdapterSourceFile[] =
    "services/communicationhistoryservice/src/featuresets/adapters/CommunicationServiceAdapter/"
    "CommunicationHistoryAdapter";
/// The adapter's records: its logger ("CommunicationHistoryService-CommunicationHistoryAdapter").
inline constinit mivo::logging::LogSource kAdapterLog{"CommunicationHistoryService-CommunicationHistoryAdapter",
                                                      kAdapterSourceFile};
/// An adapter function's qualified name, composed at compile time:
/// adapterFunction<"MarkEventsRead"> is "MivoUnified::CommunicationHistoryAdapter::MarkEventsRead".
template <mivo::logging::FixedText Function>
inline constexpr const char* adapterFunction =
    mivo::logging::LogScope<"MivoUnified::CommunicationHistoryAdapter">::function<Function>;

using HistoryItemRecords = std::shared_ptr<std::vector<std::shared_ptr<mivo::HistoryItem>>>;
using CommunicationHistoryItemList = std::shared_ptr<std::vector<std::shared_ptr<CommunicationHistoryItem>>>;
using HistoryParticipantList = std::shared_ptr<std::vector<std::shared_ptr<mivo::HistoryParticipant>>>;

/// The three time values of a recorded call: start (the event's date) and end, seconds since 1970
/// UTC, and the duration in seconds. The end is carried, not stored.
struct CallTimes {
    std::int64_t start = 0;
    std::int64_t end = 0;
    std::int64_t duration = 0;
};

class MIVO_EXPORT CommunicationHistoryAdapter : public CallHistoryFeatureSet,
                                                public FeatureSetAdapter,
                                                public std::enable_shared_from_this<CommunicationHistoryAdapter> {
public:
    /// Creates the adapter on the first call and returns the same one ever after. Entry thread.
    static std::shared_ptr<CommunicationHistoryAdapter> getInstance(std::shared_ptr<UnifiedFactory> factory);

    ~CommunicationHistoryAdapter() override;

    // Caller halves of the store commands, any thread; they only log and queue: the feature set's
    // MarkEventsRead, MarkEventsUnread, DeleteEvents, PurgeEvents, PurgeDeletedEvents,
    // UndeleteEvents, SetMaxEvents, and the participant commands AddLocalParticipant,
    // AddRemoteParticipant, UpdateLocalParticipant, UpdateRemoteParticipant, RemoveLocalParticipant,
    // RemoveRemoteParticipant (the record of a contact is built on the caller's thread).
#define STORE_COMMAND STORE_COMMAND_DECLARE_CALLER
#include "featuresets/adapters/CommunicationServiceAdapter/CommunicationHistoryAdapterCommands.def"

    // CallHistoryFeatureSet: caller halves, any thread; they only log and queue.
    void RequestEvents() override;
    /// Reads and updates the store on the caller's thread (under storeLock) before queueing.
    void UpdateLineID(unsigned int lineId) override;
    void AddCallHistoryEvent(ContactList contacts, std::int64_t t1, std::int64_t t2, std::int64_t t3,
                             CommunicationHistoryCallType callType, bool media, std::string number,
                             std::string huntGroup, PhoneNumberType phoneNumberType,
                             CommunicationHistoryCallProtocolType protocolType) override;
    void AddCallHistoryEventSpecLine(ContactList contacts, std::int64_t t1, std::int64_t t2, std::int64_t t3,
                                     CommunicationHistoryCallType callType, bool media, std::string number,
                                     std::string huntGroup, PhoneNumberType phoneNumberType,
                                     CommunicationHistoryCallProtocolType protocolType,
                                     unsigned int lineId) override;
    void AddRecentChatsEvent(ContactList contacts, std::int64_t date) override;
    void RequestRecentChatEvents() override;
    void DeleteRecentChatEvents(EventIdList ids) override;
    /// Does nothing: power events reach the service through CallHistorySystemMonitorObserver.
    virtual void ProcessPowerEvent(MivoSystemMonitor::PowerEventType type);

    // FeatureSetAdapter: framework threads.
    void StartFeatureSet(unsigned int type, ServiceEventList events) override;
    void StopFeatureSet(unsigned int type, ServiceEventList events) override;
    void Destroy() override;
    bool IsFeatureSetStarted(unsigned int type) override;
    bool IsFeatureSetProvisioned(unsigned int type) override;
    std::vector<unsigned int> GetFeatureSetDependencies(unsigned int type) override;

    std::shared_ptr<UnifiedFactory> getUnifiedFactory();

    /// The dispatchers that a handler or Impl half names as the one it must run on.
    enum Dispatcher { background, services };
    /// How a wrong-dispatcher record's message begins; tests fail on any such record.
    static constexpr char kWrongDispatcher[] = "Wrong dispatcher: ";

    // Event commands taking a published item (only items made by the plug-in are stored). Any thread
    // that may read the item: its record is copied on the caller's thread, as it is at the call.
    void AddEvent(std::shared_ptr<CommunicationHistoryItem> item);
    void UpdateEvent(std::shared_ptr<CommunicationHistoryItem> item);

    // Participant commands by number (the others are store commands, above). Any thread; the
    // record is built on the caller's thread.
    void UpdateRemoteParticipantByNumber(long long eventId, std::shared_ptr<Contact> contact, std::string number);
    void RemoveRemoteParticipantByNumber(long long eventId, std::string number);

    // Store-event handlers: services dispatcher, queued by the store listener.
    void onEventAdded(std::shared_ptr<mivo::HistoryItem> record);
    void onEventModified(std::shared_ptr<mivo::HistoryItem> record);
    void onEventsPurged(std::vector<long long> ids, bool chat);
    void onLocalNumberUpdated();
    /// Runs a store-event handler (`handler` calls one of the four above) for a change of the store
    /// commit numbered `commit`: a handler skips the change when its list was published from a
    /// read that already holds that commit. 0: not known (nothing is skipped). Services dispatcher.
    void handleStoreEvent(std::uint64_t commit, const std::function<void()>& handler);
    /// The store opened after the start (it could not be opened or written then) or opened again
    /// on a new file: the lists are read and published anew, so that they equal the store.
    void onStoreOpened();

    // Reset of user data. (Un)registration on the services dispatcher; resetData on the thread
    // that calls the callback.
    void registerResetDataCallback();
    void unregisterResetDataCallback();
    void resetData();

protected:
    explicit CommunicationHistoryAdapter(std::shared_ptr<UnifiedFactory> factory);

    /// Framework thread, from StartFeatureSet/StopFeatureSet; take storeLock.
    void startCallHistoryFeatureSet(ServiceEventList events);
    void stopCallHistoryFeatureSet(ServiceEventList events);
    /// Background dispatcher: detaches the listener and closes the store.
    void doAdditionalCleanUp();

private:
    template <class Tag>
    friend class CommunicationHistoryAdapterTestPeer;
    friend class RecordingTask;

    virtual std::string GetDisplayNameByUri(const std::string& uri);
    virtual std::string GetDisplayNameByPhoneNumber(const std::string& number, const std::string& sipUri);

    // Lifecycle (background dispatcher unless said otherwise).
    void Init(const std::string& path);  ///< caller of start: queues InitImpl
    void InitImpl(const std::string& path);
    void DestroyImpl();
    void DeleteAllCallEvents();  ///< caller of stop: queues the service's clear on the services dispatcher

    // Task pipeline (any thread).
    void ExecuteTask(std::shared_ptr<mivo::Task> task);
    void AddOrExecuteTask(std::shared_ptr<mivo::Task> task);
    void FinishHistoryManagerInitialization();

    /// A task with this name that calls `body` with the adapter held by m_pInstance (a plain
    /// pointer taken now). Without an instance the task logs an error when run and does nothing.
    static std::shared_ptr<mivo::Task> makeInstanceTask(std::string name,
                                                        std::function<void(CommunicationHistoryAdapter&)> body);
    /// The same for a recorded call or chat: a RecordingTask, written in one store batch with the
    /// recording tasks queued right behind it.
    static std::shared_ptr<mivo::Task> makeRecordingTask(std::string name,
                                                         std::function<void(CommunicationHistoryAdapter&)> body);
    /// Background dispatcher, from the running RecordingTask `first`: takes the recording tasks
    /// queued right behind it and writes `first` and them in one store batch under storeLock;
    /// alone, `first` runs as any task. A recording that throws is logged and the others go on.
    void runRecordings(const RecordingTask& first);
    /// The direct route: the factory's background dispatcher. A missing factory or dispatcher is
    /// logged as an error and the task dropped. Any thread.
    void enqueueBackground(std::shared_ptr<mivo::Task> task, const char* function);
    /// The services route: the factory's services dispatcher with the flag false; checked the same way.
    void enqueueServices(std::shared_ptr<mivo::Task> task, const char* function);
    /// The caller's half of a command on the direct route: the debug line `message` under the
    /// operation's qualified name `function` (adapterFunction; `message` null when the caller has
    /// written it), then a task named "CommunicationHistoryAdapter::" + the operation that runs
    /// `body` on the background dispatcher. Any thread.
    void queueCommand(const char* function, const char* message,
                      std::function<void(CommunicationHistoryAdapter&)> body);

    /// Debug builds: one error record (kWrongDispatcher, the qualified name of `function`, the
    /// expected dispatcher) when the calling thread is not `expected`'s worker. Checked only where
    /// that dispatcher has a worker thread of its own; a manual one runs on whichever thread asks
    /// it, so nothing is known there. Never stops the caller. Release builds: nothing at all.
#ifdef NDEBUG
    void runsOn(Dispatcher /*expected*/) const {}
#else
    void runsOn(Dispatcher expected, const char* function = __builtin_FUNCTION()) const;
#endif

    /// The configuration value as narrow text; empty when missing. Any thread.
    std::string getConfigValue(const std::wstring& key) const;
    /// True unless "RememberChatListForDesktop" is "off" (case ignored): the recent chats are
    /// published whenever the store opens. Any thread.
    bool publishesRecentChats() const;

    /// Runs `call` with the open store under m_storeLock; without an open store nothing is called.
    /// Background dispatcher (the Impl halves of the commands).
    template <class Call>
    void withOpenStore(Call&& call) {
        mivo::ScopedLock lock(m_storeLock);
        if (m_historyManager) {
            call(*m_historyManager);
        }
    }

    // Background halves of the commands: the store commands' from their table, then the others.
#define STORE_COMMAND STORE_COMMAND_DECLARE_IMPL
#include "featuresets/adapters/CommunicationServiceAdapter/CommunicationHistoryAdapterCommands.def"
    void DeleteRecentChatEventsImpl(EventIdList ids);
    /// The record is the caller's copy of an item's record (empty for an item the plug-in did not make).
    void AddEventImpl(std::shared_ptr<mivo::HistoryItem> record);
    void UpdateEventImpl(std::shared_ptr<mivo::HistoryItem> record);
    void UpdateRemoteParticipantByNumberImpl(long long eventId, std::shared_ptr<mivo::HistoryParticipant> participant,
                                             std::string number);
    void RemoveRemoteParticipantByNumberImpl(long long eventId, std::string number);

    // Recording (caller's thread for the builders, background for the Impl halves).
    std::shared_ptr<mivo::HistoryParticipant> buildMivoHistoryParticipant(std::string uri, std::string displayName,
                                                                          std::string numberFromConversation,
                                                                          std::string huntGroup,
                                                                          PhoneNumberType phoneNumberType);
    std::shared_ptr<mivo::HistoryParticipant> buildRecentChatParticipant(std::string jid);
    /// The record of a contact as the participant commands and the local side of an event store
    /// it: jid, display name, the given number from the conversation, no hunt group, phone type 4.
    std::shared_ptr<mivo::HistoryParticipant> buildContactParticipant(Contact& contact,
                                                                      std::string numberFromConversation = {});
    /// The caller's half of a participant command that names its participant by contact: the debug
    /// line, the contact's record (built here, on the caller's thread), then a task named
    /// "CommunicationHistoryAdapter::" + the operation that runs `body` with the record. Without a
    /// contact the command is refused with an error. Any thread.
    void queueParticipantCommand(
        const char* function, const char* message, const std::shared_ptr<Contact>& contact,
        std::function<void(CommunicationHistoryAdapter&, std::shared_ptr<mivo::HistoryParticipant>)> body);
    /// The caller's half of both call variants; a line id puts the local side on that line.
    void recordCallHistoryEvent(const char* function, ContactList contacts, CallTimes times,
                                CommunicationHistoryCallType callType, bool media, std::string number,
                                std::string huntGroup, PhoneNumberType phoneNumberType,
                                CommunicationHistoryCallProtocolType protocolType,
                                std::optional<unsigned int> lineId);
    void AddCallHistoryEventImpl(HistoryParticipantList remoteParticipants,
                                 std::shared_ptr<mivo::HistoryParticipant> localParticipant, CallTimes times,
                                 CommunicationHistoryCallType callType, bool media, std::string number,
                                 CommunicationHistoryCallProtocolType protocolType);
    mivo::HistoryCallType convertCallType(CommunicationHistoryCallType callType);
    mivo::HistoryProtocolType convertProtocolType(CommunicationHistoryCallProtocolType protocolType);
    void AddRecentChatsEventImpl(HistoryParticipantList remoteParticipants,
                                 std::shared_ptr<mivo::HistoryParticipant> localParticipant, std::int64_t date);

    // Line identity.
    void UpdateLineIDImpl(unsigned int lineId);
    bool addLineIDForMultiLine() EXCLUDES(m_storeLock);
    bool isUpgradedToMultiLine() REQUIRES(m_storeLock);  ///< the caller has checked the store
    std::string getLineIDfromLineNumber(std::string number);
    std::string getLineNumberByLineID(unsigned int lineId);
    void signalForMultiLineUpgrade();
    bool waitForHistoryManagerInitialized();

    /// Background dispatcher, queued by resetData once the started store has let go of its file
    /// and the history directory was removed: both lists are published empty. The store opens a
    /// fresh file at its next use, so what is recorded after the reset is kept.
    void publishListsAfterReset();

    // Publication.
    /// Background dispatcher.
    void RequestEventsImpl();
    void RequestRecentChatEventsImpl();
    /// Both halves above: under storeLock, read the chat or call records and queue their
    /// publication on the services dispatcher. Without a store nothing happens.
    void readAndPublishList(bool chat);
    /// Queues the publication of these records as the whole chat or call list on the services
    /// dispatcher; `commit` is the last store commit the records hold (0: not known).
    void publishRecords(HistoryItemRecords records, bool chat, std::uint64_t commit = 0) REQUIRES(m_storeLock);
    void OnCallEventsChangedImpl(HistoryItemRecords records, std::uint64_t commit = 0);  ///< services dispatcher
    void OnChatEventsChangedImpl(HistoryItemRecords records, std::uint64_t commit = 0);  ///< services dispatcher
    void OnEventsChanged(HistoryItemRecords records, bool chat, std::uint64_t commit = 0);  ///< services dispatcher
    /// True while a handler runs for a change that the list (chat or call) already holds: its
    /// whole-list read was made at or after the change's commit. Services dispatcher.
    [[nodiscard]] bool alreadyPublished(bool chat) const;
    /// Notes that the handler that runs changes the list (chat or call). Services dispatcher.
    void noteApplied(bool chat);
    /// The frame of onEventAdded and onEventModified once their record passed their checks: unless
    /// the feature set is stopped or the list (of the record's media type) already holds the change,
    /// a new item is built from the record, `edit(list, item, removed)` changes the published list
    /// with it, the list is set again and the observers are told (added: the item). Services dispatcher.
    template <class Edit>
    void applyEventChange(std::shared_ptr<mivo::HistoryItem> record, Edit edit);
    CommunicationHistoryItemList getEventsByType(mivo::HistoryMediaType mediaType) const;
    void setEventsByType(CommunicationHistoryItemList list, mivo::HistoryMediaType mediaType);
    /// What a whole-list publication replaced and read, let go by the notification task once the
    /// observers were told.
    struct RetiredLists {
        CommunicationHistoryItemList replaced;
        HistoryItemRecords records;
    };
    /// `retired`, when given, is released by the notification task after the observers were told.
    void sendEventsToPlugin(bool chat, CommunicationHistoryItemList added, CommunicationHistoryItemList removed,
                            std::shared_ptr<RetiredLists> retired = nullptr);

    // Members, in declaration order.
    std::shared_ptr<CommunicationHistoryServiceImpl> m_communicationHistoryService;
    std::shared_ptr<UnifiedFactory> m_unifiedFactory;
    mivo::Mutex m_storeLock;
    mivo::Mutex m_pendingLock;
    /// Written under m_storeLock; read there and, without it, by the services-dispatcher work.
    std::atomic<bool> m_started{false};
    bool m_initializationFinished GUARDED_BY(m_pendingLock) = false;
    std::shared_ptr<mivo::HistoryManager> m_historyManager GUARDED_BY(m_storeLock);
    std::shared_ptr<CommunicationHistoryEventListener> m_eventListener;  ///< background dispatcher
    std::shared_ptr<CallHistorySystemMonitorObserver> m_powerObserver;
    std::shared_ptr<CommunicationHistoryServiceResetDataCallback> m_resetDataCallback;
    std::list<std::shared_ptr<mivo::Task>> m_pendingTasks GUARDED_BY(m_pendingLock);
    bool m_historyManagerInitialized GUARDED_BY(m_initializedLock) = false;
    mivo::Condition m_initializedCondition;
    mivo::Mutex m_initializedLock;

    /// The last store commit that the published call list [0] and chat list [1] were read up to,
    /// by their last whole-list publication (0: none). Services dispatcher.
    std::uint64_t m_publishedCommit[2] = {0, 0};
    /// The commit of the change whose handler runs now (0: none or not known). Services dispatcher.
    std::uint64_t m_handledCommit = 0;
    /// The last store commit whose change a handler made to the call list [0] and chat list [1].
    /// Services dispatcher.
    std::uint64_t m_appliedCommit[2] = {0, 0};
    /// A list [0 calls, 1 chats] found older than a change shown is being read again. Services
    /// dispatcher.
    bool m_readingAgain[2] = {false, false};
    /// Just after where onEventModified last found its item in the call list [0] and chat list
    /// [1]: where its next search starts (a hint; any value is safe). Services dispatcher.
    std::size_t m_modifiedAt[2] = {0, 0};

    /// How long a line-id update waits for the store to open. Only tests change it.
    unsigned int m_initializationWaitMs = 10000;
    /// The cap InitImpl gives the store (background dispatcher); 250 in the product, raised only by
    /// the benchmarks' view of the adapter, while the feature set is stopped.
    int m_maxEventsAtStart = 250;

    static std::shared_ptr<CommunicationHistoryAdapter> m_pInstance;
};

} // namespace MivoUnified
