#pragma once
// The one test view of the adapter's private members, shared by every test area and the benchmark.
//
// Tests assert what a client, the store or the log sees; what is reached here is only what nothing
// outside the adapter can give:
// - store: the store the adapter opened and listens to (another connection's writes would not
//   reach the adapter's listener), so tests can write as the store's other callers do;
// - service: the service object the adapter publishes into, whichever one the factory holds;
// - executeTask, addOrExecuteTask, makeInstanceTask: the task pipeline, driven with tasks of the
//   test's own, as no public operation can hand it an empty task or a task of its choosing;
// - getConfigValue: the conversion of every configuration value, of which the adapter's own
//   operations read back only two keys;
// - hasPowerObserver, hasResetDataCallback: what an adapter without a factory made, which it then
//   never registers anywhere;
// - setInitializationWait: the line-id work's wait for the store to open, 10 s in the product, so
//   that a test of a closed gate does not take that long;
// - setMaxEventsAtStart: the cap a start gives the store, 250 in the product, so that the
//   benchmark can time a start with a larger history;
// - makeStandaloneAdapter: an adapter that is not the process's instance, to see what a callback
//   or an observer does once its adapter has gone;
// - whileStoreLockHeld: the store lock held as a background batch holds it, to show which work
//   never waits for it;
// - onEventsChanged: the services half of a whole-list publication, with records the test chose
//   (the store orders, numbers and caps its own reads).
#include "featuresets/adapters/CommunicationServiceAdapter/CommunicationHistoryAdapter.h"

#include "mivocommunicationhistory/HistoryManager.h"
#include "support/Mutex.h"

#include <functional>
#include <memory>
#include <string>
#include <utility>

namespace testsupport {
struct AdapterTestTag {};
} // namespace testsupport

template <>
class MivoUnified::CommunicationHistoryAdapterTestPeer<testsupport::AdapterTestTag> {
public:
    /// Any thread; read under the adapter's store lock.
    static std::shared_ptr<mivo::HistoryManager> store(CommunicationHistoryAdapter& adapter) {
        mivo::ScopedLock lock(adapter.m_storeLock);
        return adapter.m_historyManager;
    }
    static std::shared_ptr<CommunicationHistoryServiceImpl> service(const CommunicationHistoryAdapter& adapter) {
        return adapter.m_communicationHistoryService;
    }

    static void executeTask(CommunicationHistoryAdapter& adapter, std::shared_ptr<mivo::Task> task) {
        adapter.ExecuteTask(std::move(task));
    }
    static void addOrExecuteTask(CommunicationHistoryAdapter& adapter, std::shared_ptr<mivo::Task> task) {
        adapter.AddOrExecuteTask(std::move(task));
    }
    static std::shared_ptr<mivo::Task> makeInstanceTask(std::string name,
                                                        std::function<void(CommunicationHistoryAdapter&)> body) {
        return CommunicationHistoryAdapter::makeInstanceTask(std::move(name), std::move(body));
    }

    static std::string getConfigValue(const CommunicationHistoryAdapter& adapter, const std::wstring& key) {
        return adapter.getConfigValue(key);
    }
    static bool hasPowerObserver(const CommunicationHistoryAdapter& adapter) { return adapter.m_powerObserver != nullptr; }
    static bool hasResetDataCallback(const CommunicationHistoryAdapter& adapter) {
        return adapter.m_resetDataCallback != nullptr;
    }

    /// Call while no line-id work is running: the background dispatcher reads it without a lock.
    static void setInitializationWait(CommunicationHistoryAdapter& adapter, unsigned int milliseconds) {
        adapter.m_initializationWaitMs = milliseconds;
    }
    /// The cap of the next starts (250 in the product), for a benchmark of a start with a larger
    /// history. Call while the feature set is stopped: the background dispatcher reads it.
    static void setMaxEventsAtStart(CommunicationHistoryAdapter& adapter, int cap) { adapter.m_maxEventsAtStart = cap; }
    /// An adapter that is not the process's instance; it goes when the last pointer does.
    static std::shared_ptr<CommunicationHistoryAdapter> makeStandaloneAdapter(std::shared_ptr<UnifiedFactory> factory) {
        return std::shared_ptr<CommunicationHistoryAdapter>(new CommunicationHistoryAdapter(std::move(factory)));
    }

    /// The background half of RequestRecentChatEvents and the services handler of a reopened store,
    /// run on the calling thread: the dispatcher check must name work run off its dispatcher, which
    /// no public call can do.
    static void requestRecentChatEventsImpl(CommunicationHistoryAdapter& adapter) {
        adapter.RequestRecentChatEventsImpl();
    }
    static void onStoreOpened(CommunicationHistoryAdapter& adapter) { adapter.onStoreOpened(); }

    /// Runs `body` while the calling thread holds the adapter's store lock, as a background batch
    /// of recordings does across its sync.
    static void whileStoreLockHeld(CommunicationHistoryAdapter& adapter, const std::function<void()>& body) {
        mivo::ScopedLock lock(adapter.m_storeLock);
        body();
    }

    /// The services-dispatcher half of a whole-list publication of the call list, or of the chat
    /// list. Services dispatcher.
    static void onEventsChanged(CommunicationHistoryAdapter& adapter, HistoryItemRecords records, bool chat) {
        if (chat) {
            adapter.OnChatEventsChangedImpl(std::move(records));
        } else {
            adapter.OnCallEventsChangedImpl(std::move(records));
        }
    }
};

namespace testsupport {
using AdapterTestPeer = MivoUnified::CommunicationHistoryAdapterTestPeer<AdapterTestTag>;
} // namespace testsupport
