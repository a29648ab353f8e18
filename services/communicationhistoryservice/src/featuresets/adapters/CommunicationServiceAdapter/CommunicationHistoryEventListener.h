#pragma once
// The adapter's listener on the history store. It only queues work, so the store calls it on the
// thread that committed (the background dispatcher, for the adapter's writes), right after the
// commit (for another process's commits, the store's own thread, which found them); the listener
// does no work there: each of the four meaningful notifications becomes a task on the services
// dispatcher that runs the adapter's handler of the same name, told which store commit the change
// belongs to.
//
//   committing thread                    services dispatcher
//   onEventAdded(record) ──enqueue──►  adapter.onEventAdded(record)  (list changes, no lock)
//
// The relays take no lock and log nothing. Of the other nine notifications only onStoreOpened is
// relayed (a store that opens late, or opens again on a new file, has its lists published anew);
// the rest are ignored.
#include "MivoExport.h"
#include "ServicesFramework/UnifiedFactory.h"
#include "mivocommunicationhistory/HistoryEventListener.h"
#include "mivocommunicationhistory/HistoryManager.h"

#include <memory>
#include <string>
#include <vector>

namespace MivoUnified {

class CommunicationHistoryAdapter;

class MIVO_EXPORT CommunicationHistoryEventListener
    : public mivo::HistoryEventListener,
      public std::enable_shared_from_this<CommunicationHistoryEventListener> {
public:
    CommunicationHistoryEventListener() = default;
    ~CommunicationHistoryEventListener() override;

    /// Keeps the three references (replacing earlier ones) and registers with the store's
    /// listener registry. Background dispatcher (the adapter's InitImpl). Must be held by a
    /// shared pointer.
    void attach(std::shared_ptr<mivo::HistoryManager> store, std::shared_ptr<CommunicationHistoryAdapter> adapter,
                std::shared_ptr<UnifiedFactory> factory);
    /// Leaves the store's registry; the references are kept. Without an earlier attach nothing
    /// happens. Background dispatcher (the adapter's clean-up).
    void detach();

    // Relays: the thread that committed (the background dispatcher, or the store's own thread for
    // its retries and other processes' commits); each queues the adapter's handler and returns.
    void onEventAdded(std::shared_ptr<mivo::HistoryItem> item) override;
    void onEventModified(std::shared_ptr<mivo::HistoryItem> item) override;
    void onEventsPurged(std::vector<long long> ids, bool chat) override;
    void onLocalNumberUpdated() override;
    void onStoreOpened(std::shared_ptr<mivo::HistoryItem> reserved) override;
    /// True: every relay only queues a task.
    bool onlyQueuesWork() const override { return true; }

private:
    /// Queues `call` on the factory's services dispatcher under the relay task name for `operation`.
    template <class Call>
    void relay(const char* operation, Call&& call);

    // Written by attach on the background dispatcher before the listener is registered, so the
    // store's thread only ever reads them after registration; not changed while registered.
    std::shared_ptr<mivo::HistoryManager> m_store;
    std::shared_ptr<CommunicationHistoryAdapter> m_adapter;
    std::shared_ptr<UnifiedFactory> m_factory;
};

} // namespace MivoUnified
