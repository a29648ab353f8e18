// The task pipeline: task creation bound to the adapter instance, the routes to the two
// dispatchers, and the queue of tasks held until the store has been opened.
//
// Every function here may run on any thread. Held tasks wait in m_pendingTasks (guarded by
// m_pendingLock) until InitImpl, on the background dispatcher, calls
// FinishHistoryManagerInitialization; that flush and AddOrExecuteTask both enqueue while holding
// m_pendingLock, so the background dispatcher sees held tasks in their order of arrival.
#include "featuresets/adapters/CommunicationServiceAdapter/CommunicationHistoryAdapter.h"

#include "NerraCoreUtils/FunctionTask.h"
#include "featuresets/adapters/CommunicationServiceAdapter/AdapterLog.h"

namespace MivoUnified {
namespace {

/// One of the factory's dispatchers, got with `get`; a missing factory or dispatcher is logged as
/// an error under the caller's function name and gives empty.
template <class Dispatcher>
std::shared_ptr<Dispatcher> checkedDispatcher(const std::shared_ptr<UnifiedFactory>& factory, const char* function,
                                              std::shared_ptr<Dispatcher> (UnifiedFactory::*get)() const,
                                              const char* missingMessage) {
    if (!factory) {
        CHS_ADAPTER_LOG(MIVO_LOG_ERROR, function, "Unified Factory is NULL");
        return nullptr;
    }
    auto dispatcher = ((*factory).*get)();
    if (!dispatcher) {
        CHS_ADAPTER_LOG(MIVO_LOG_ERROR, function, missingMessage);
    }
    return dispatcher;
}

std::shared_ptr<Processing::TaskDispatcher> backgroundDispatcherOf(const std::shared_ptr<UnifiedFactory>& factory,
                                                                   const char* function) {
    return checkedDispatcher(factory, function, &UnifiedFactory::getBackgroundDispatcher,
                             "Background dispatcher is NULL");
}

} // namespace

std::shared_ptr<mivo::Task> CommunicationHistoryAdapter::makeInstanceTask(
    std::string name, std::function<void(CommunicationHistoryAdapter&)> body) {
    // The adapter lives until the library unloads, so a plain pointer outlives every queue.
    CommunicationHistoryAdapter* adapter = m_pInstance.get();
    std::string taskName = name;
    return std::make_shared<NerraCoreUtils::FunctionTask>(
        [adapter, body = std::move(body), name = std::move(name)]() {
            if (adapter == nullptr) {
                CHS_ADAPTER_LOG(MIVO_LOG_ERROR, "MivoUnified::CommunicationHistoryAdapter::makeInstanceTask",
                                "Adapter instance is NULL; task " << name << " not run");
                return;
            }
            body(*adapter);
        },
        std::move(taskName));
}

void CommunicationHistoryAdapter::enqueueBackground(std::shared_ptr<mivo::Task> task, const char* function) {
    if (auto dispatcher = backgroundDispatcherOf(m_unifiedFactory, function)) {
        dispatcher->enqueue(std::move(task));
    }
}

void CommunicationHistoryAdapter::enqueueServices(std::shared_ptr<mivo::Task> task, const char* function) {
    if (auto dispatcher = checkedDispatcher(m_unifiedFactory, function, &UnifiedFactory::getServicesDispatcher,
                                            "Services dispatcher is NULL")) {
        dispatcher->enqueue(std::move(task), false);
    }
}

void CommunicationHistoryAdapter::ExecuteTask(std::shared_ptr<mivo::Task> task) {
    constexpr char kFunction[] = "MivoUnified::CommunicationHistoryAdapter::ExecuteTask";
    auto dispatcher = backgroundDispatcherOf(m_unifiedFactory, kFunction);
    if (!dispatcher) {
        return;
    }
    if (!task) {
        CHS_ADAPTER_LOG(MIVO_LOG_ERROR, kFunction, "Task is NULL");
        return;
    }
    dispatcher->enqueue(std::move(task));
}

void CommunicationHistoryAdapter::AddOrExecuteTask(std::shared_ptr<mivo::Task> task) {
    // Deciding and enqueueing under the same lock as the flush keeps arrival order on the dispatcher.
    mivo::ScopedLock lock(m_pendingLock);
    if (m_initializationFinished) {
        ExecuteTask(std::move(task));
        return;
    }
    m_pendingTasks.push_back(std::move(task));
}

void CommunicationHistoryAdapter::FinishHistoryManagerInitialization() {
    mivo::ScopedLock lock(m_pendingLock);
    m_initializationFinished = true;
    for (auto& task : m_pendingTasks) {
        ExecuteTask(std::move(task));
    }
    m_pendingTasks.clear();
}

} // namespace MivoUnified
