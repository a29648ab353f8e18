// The task pipeline: the checked and held routes and the release of held tasks.
#include "featuresets/adapters/CommunicationServiceAdapter/CommunicationHistoryAdapter.h"

namespace MivoUnified {

void CommunicationHistoryAdapter::ExecuteTask(std::shared_ptr<mivo::Task>) {}
void CommunicationHistoryAdapter::AddOrExecuteTask(std::shared_ptr<mivo::Task>) {}
void CommunicationHistoryAdapter::FinishHistoryManagerInitialization() {}

} // namespace MivoUnified
