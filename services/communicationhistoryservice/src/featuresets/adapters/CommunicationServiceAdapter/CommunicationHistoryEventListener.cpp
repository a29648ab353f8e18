// The store listener: registration with the store and the relays to the services dispatcher.
#include "featuresets/adapters/CommunicationServiceAdapter/CommunicationHistoryEventListener.h"

#include "NerraCoreUtils/FunctionTask.h"
#include "featuresets/adapters/CommunicationServiceAdapter/CommunicationHistoryAdapter.h"

#include <cstdint>
#include <utility>

namespace MivoUnified {

CommunicationHistoryEventListener::~CommunicationHistoryEventListener() = default;

// Detach reaches only the store held now, so a move to another store needs a detach before the
// next attach. With a null store the references are kept but nothing is registered.
void CommunicationHistoryEventListener::attach(std::shared_ptr<mivo::HistoryManager> store,
                                               std::shared_ptr<CommunicationHistoryAdapter> adapter,
                                               std::shared_ptr<UnifiedFactory> factory) {
    m_store = std::move(store);
    m_adapter = std::move(adapter);
    m_factory = std::move(factory);
    if (m_store) {
        m_store->addListener(shared_from_this());
    }
}

// Relay tasks already queued still run afterwards: they hold the adapter pointer and their own
// arguments, not this listener.
void CommunicationHistoryEventListener::detach() {
    if (m_store) {
        m_store->removeListener(shared_from_this());
    }
}

template <class Call>
void CommunicationHistoryEventListener::relay(const char* operation, Call&& call) {
    // The adapter is the process-wide singleton and outlives every queue, and this listener
    // holds it strongly besides; a plain pointer in the task is therefore safe.
    CommunicationHistoryAdapter* adapter = m_adapter.get();
    auto dispatcher = m_factory ? m_factory->getServicesDispatcher() : nullptr;
    if (adapter == nullptr || !dispatcher) {
        // Only a listener registered by hand without attach's references gets here.
        MIVO_LOG(kAdapterLog, MIVO_LOG_ERROR,
                 mivo::logging::LogScope<"MivoUnified::CommunicationHistoryEventListener">::function<"relay">,
                 "No adapter or services dispatcher; " << operation << " dropped");
        return;
    }
    // The operation is only text for the log and the task name; the handler that runs is chosen by
    // the callable, so the two must be kept in step.
    std::string name = std::string("Calling CommunicationHistoryServiceAdapter::") + operation +
                       " from CommunicationHistoryEventListener";
    // Read here, while the store is still delivering the notification; by the time the task runs,
    // the store may be at another commit. Without a store the number is 0.
    const std::uint64_t commit = m_store ? m_store->commitBeingDelivered() : 0;
    dispatcher->enqueue(std::make_shared<NerraCoreUtils::FunctionTask>(
                            [adapter, commit, call = std::forward<Call>(call)]() mutable {
                                // The inner lambda refers to the callable and pointer kept in the
                                // task, so it is valid only while the task runs.
                                adapter->handleStoreEvent(commit, [&] { call(*adapter); });
                            },
                            std::move(name)),
                        false);
}

// The task shares ownership of the record, so the record outlives the notification; the handler
// sees that same object, including changes made to it in the meantime.
void CommunicationHistoryEventListener::onEventAdded(std::shared_ptr<mivo::HistoryItem> item) {
    relay("onEventAdded",
          [item = std::move(item)](CommunicationHistoryAdapter& adapter) { adapter.onEventAdded(item); });
}

void CommunicationHistoryEventListener::onEventModified(std::shared_ptr<mivo::HistoryItem> item) {
    relay("onEventModified",
          [item = std::move(item)](CommunicationHistoryAdapter& adapter) { adapter.onEventModified(item); });
}

// A purge stays one task however many ids it carries: three ids give one handler call with all
// three, and the list is moved along, not copied.
void CommunicationHistoryEventListener::onEventsPurged(std::vector<long long> ids, bool chat) {
    relay("onEventsPurged", [ids = std::move(ids), chat](CommunicationHistoryAdapter& adapter) {
        adapter.onEventsPurged(ids, chat);
    });
}

void CommunicationHistoryEventListener::onLocalNumberUpdated() {
    relay("onLocalNumberUpdated", [](CommunicationHistoryAdapter& adapter) { adapter.onLocalNumberUpdated(); });
}

void CommunicationHistoryEventListener::onStoreOpened(std::shared_ptr<mivo::HistoryItem> /*reserved*/) {
    relay("onStoreOpened", [](CommunicationHistoryAdapter& adapter) { adapter.onStoreOpened(); });
}

} // namespace MivoUnified
