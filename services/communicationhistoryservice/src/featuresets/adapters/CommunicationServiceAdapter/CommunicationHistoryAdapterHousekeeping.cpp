// Reset of the user's history data and the power-event operation.
#include "featuresets/adapters/CommunicationServiceAdapter/CommunicationHistoryAdapter.h"

namespace MivoUnified {

void CommunicationHistoryAdapter::registerResetDataCallback() {}
void CommunicationHistoryAdapter::unregisterResetDataCallback() {}
void CommunicationHistoryAdapter::resetData() {}
void CommunicationHistoryAdapter::ProcessPowerEvent(MivoSystemMonitor::PowerEventType) {}

} // namespace MivoUnified
