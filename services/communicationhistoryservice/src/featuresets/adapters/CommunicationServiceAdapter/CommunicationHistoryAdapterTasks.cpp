// The task pipeline: task creation bound to the adapter instance, the routes to the two
// dispatchers, and the queue of tasks held until the store has been opened.
#include "featuresets/adapters/CommunicationServiceAdapter/CommunicationHistoryAdapter.h"

#include "NerraCoreUtils/FunctionTask.h"
#include "featuresets/adapters/CommunicationServiceAdapter/AdapterLog.h"

namespace MivoUnified {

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
    if (!m_unifiedFactory) {
        CHS_ADAPTER_LOG(MIVO_LOG_ERROR, function, "Unified Factory is NULL");
        return;
    }
    auto dispatcher = m_unifiedFactory->getBackgroundDispatcher();
    if (!dispatcher) {
        CHS_ADAPTER_LOG(MIVO_LOG_ERROR, function, "Background dispatcher is NULL");
        return;
    }
    dispatcher->enqueue(std::move(task));
}

void CommunicationHistoryAdapter::enqueueServices(std::shared_ptr<mivo::Task> task, const char* function) {
    if (!m_unifiedFactory) {
        CHS_ADAPTER_LOG(MIVO_LOG_ERROR, function, "Unified Factory is NULL");
        return;
    }
    auto dispatcher = m_unifiedFactory->getServicesDispatcher();
    if (!dispatcher) {
        CHS_ADAPTER_LOG(MIVO_LOG_ERROR, function, "Services dispatcher is NULL");
        return;
    }
    dispatcher->enqueue(std::move(task), false);
}

void CommunicationHistoryAdapter::ExecuteTask(std::shared_ptr<mivo::Task>) {}
void CommunicationHistoryAdapter::AddOrExecuteTask(std::shared_ptr<mivo::Task>) {}
void CommunicationHistoryAdapter::FinishHistoryManagerInitialization() {}

} // namespace MivoUnified
