// The recording task: its own run hands the adapter the batch it starts.
#include "featuresets/adapters/CommunicationServiceAdapter/RecordingTask.h"

#include "featuresets/adapters/CommunicationServiceAdapter/CommunicationHistoryAdapter.h"

#include <utility>

namespace MivoUnified {

// The base is built before the two members, which is sound because the lambda reads them only when
// run. It captures this object's address, so a copied task would still run the original.
RecordingTask::RecordingTask(CommunicationHistoryAdapter* adapter, std::string name, Record record)
    : NerraCoreUtils::FunctionTask([this] { runWithFollowers(); }, std::move(name)), m_adapter(adapter),
      m_record(std::move(record)) {}

void RecordingTask::runWithFollowers() {
    if (m_adapter == nullptr) {
        MIVO_LOG(kAdapterLog, MIVO_LOG_ERROR, adapterFunction<"makeInstanceTask">,
                 "Adapter instance is NULL; task " << getName() << " not run");
        // Nothing has been taken from the queue yet, so the recordings behind stay there and run
        // by themselves.
        return;
    }
    m_adapter->runRecordings(*this);
}

} // namespace MivoUnified
