// The task pipeline: task creation bound to the adapter instance, the routes to the two
// dispatchers, and the queue of tasks held until the store has been opened.
//
// Every function here may run on any thread. Held tasks wait in m_pendingTasks (guarded by
// m_pendingLock) until InitImpl, on the background dispatcher, calls
// FinishHistoryManagerInitialization; that flush and AddOrExecuteTask both enqueue while holding
// m_pendingLock, so the background dispatcher sees held tasks in their order of arrival.
#include "featuresets/adapters/CommunicationServiceAdapter/CommunicationHistoryAdapter.h"

#include "NerraCoreUtils/FunctionTask.h"
#include "featuresets/adapters/CommunicationServiceAdapter/RecordingTask.h"

#include <exception>
#include <vector>

namespace MivoUnified {
namespace {

/// The most recordings written in one store batch, so that the first of a long burst is not kept
/// waiting for its notification behind all the others.
constexpr std::size_t kMostRecordingsPerBatch = 256;

/// One of the factory's dispatchers, got with `get`; a missing factory or dispatcher is logged as
/// an error under the caller's function name and gives empty.
template <class Dispatcher>
std::shared_ptr<Dispatcher> checkedDispatcher(const std::shared_ptr<UnifiedFactory>& factory, const char* function,
                                              std::shared_ptr<Dispatcher> (UnifiedFactory::*get)() const,
                                              const char* missingMessage) {
    if (!factory) {
        MIVO_LOG(kAdapterLog, MIVO_LOG_ERROR, function, "Unified Factory is NULL");
        return nullptr;
    }
    auto dispatcher = ((*factory).*get)();
    if (!dispatcher) {
        MIVO_LOG(kAdapterLog, MIVO_LOG_ERROR, function, missingMessage);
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
                MIVO_LOG(kAdapterLog, MIVO_LOG_ERROR, adapterFunction<"makeInstanceTask">,
                         "Adapter instance is NULL; task " << name << " not run");
                return;
            }
            body(*adapter);
        },
        std::move(taskName));
}

std::shared_ptr<mivo::Task> CommunicationHistoryAdapter::makeRecordingTask(
    std::string name, std::function<void(CommunicationHistoryAdapter&)> body) {
    // The adapter lives until the library unloads, so a plain pointer outlives every queue.
    return std::make_shared<RecordingTask>(m_pInstance.get(), std::move(name), std::move(body));
}

void CommunicationHistoryAdapter::runRecordings(const RecordingTask& first) {
    runsOn(background);
    constexpr const char* kFunction = adapterFunction<"runRecordings">;
    auto dispatcher = m_unifiedFactory ? m_unifiedFactory->getBackgroundDispatcher() : nullptr;
    std::vector<std::shared_ptr<mivo::Task>> behind;
    if (dispatcher) {
        behind = dispatcher->takeQueuedWhile(&RecordingTask::isRecording, kMostRecordingsPerBatch - 1);
    }
    if (behind.empty()) {
        first.record(*this);
        return;
    }
    // One failing recording must not cost the others theirs, as on a dispatcher.
    const auto recordOne = [this](const RecordingTask& task) {
        try {
            task.record(*this);
        } catch (const std::exception& error) {
            MIVO_LOG(kAdapterLog, MIVO_LOG_ERROR, kFunction,
                     "Task \"" << task.getName() << "\" failed: " << error.what());
        }
    };
    const auto recordAll = [&] {
        recordOne(first);
        for (const auto& task : behind) {
            recordOne(static_cast<const RecordingTask&>(*task));
        }
    };
    {
        mivo::ScopedLock lock(m_storeLock);
        MIVO_LOG(kAdapterLog, MIVO_LOG_DEBUG, kFunction,
                 "Writing " << behind.size() + 1 << " recordings in one store batch");
        if (m_historyManager) {
            m_historyManager->runBatch(recordAll);
        } else {
            recordAll();
        }
    }
    // The tasks taken along, and what they hold, go outside storeLock.
    behind.clear();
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
    constexpr const char* kFunction = adapterFunction<"ExecuteTask">;
    auto dispatcher = backgroundDispatcherOf(m_unifiedFactory, kFunction);
    if (!dispatcher) {
        return;
    }
    if (!task) {
        MIVO_LOG(kAdapterLog, MIVO_LOG_ERROR, kFunction, "Task is NULL");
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
