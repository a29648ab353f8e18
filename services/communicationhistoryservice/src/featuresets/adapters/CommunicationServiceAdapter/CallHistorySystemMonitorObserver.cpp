// Relay of the system monitor's power events to the history service's observers.
#include "featuresets/adapters/CommunicationServiceAdapter/CallHistorySystemMonitorObserver.h"

#include "NerraCoreUtils/FunctionTask.h"
#include "featuresets/adapters/CommunicationServiceAdapter/CommunicationHistoryAdapter.h"
#include "mivologger/MivoLogger.h"
#include "services/impl/CommunicationHistoryServiceImpl.h"

namespace MivoUnified {
namespace {

constexpr char kSourceFile[] =
    "services/communicationhistoryservice/src/featuresets/adapters/CommunicationServiceAdapter/"
    "CallHistorySystemMonitorObserver";
constinit mivo::logging::LogSource kPowerLog{"CommunicationHistoryService-CommunicationServiceAdapter", kSourceFile};
// Obtained when the library loads, as every logger handle of the plug-in is.
[[maybe_unused]] const MivoLoggerHandle kPowerLoggerAtLoad = kPowerLog.logger();
/// The source line the power record has always carried; log readers match on it.
constexpr int kDetectedLine = 21;

} // namespace

CallHistorySystemMonitorObserver::CallHistorySystemMonitorObserver(std::weak_ptr<CommunicationHistoryAdapter> adapter)
    : m_adapter(std::move(adapter)) {}

void CallHistorySystemMonitorObserver::onPowerEvent(MivoSystemMonitor::PowerEventType type) {
    MIVO_LOG_AT(kPowerLog, kDetectedLine, MIVO_LOG_DEBUG,
                mivo::logging::LogScope<"MivoUnified::CallHistorySystemMonitorObserver">::function<"onPowerEvent">,
                "Power event has been detected");
    if (type != MivoSystemMonitor::PowerEventTypeEnum::PowerEventResume) {
        return;
    }
    auto adapter = m_adapter.lock();
    if (!adapter) {
        return;
    }
    auto factory = adapter->getUnifiedFactory();
    if (!factory) {
        return;
    }
    auto service =
        std::dynamic_pointer_cast<CommunicationHistoryServiceBaseImpl>(factory->getService<CommunicationHistoryService>());
    if (!service) {
        return;
    }
    auto dispatcher = factory->getServicesDispatcher();
    if (!dispatcher) {
        return;
    }
    // The task holds the service, so it lives until the notification has gone out.
    dispatcher->enqueue(std::make_shared<NerraCoreUtils::FunctionTask>([service]() { service->firePowerEvent(); },
                                                                       "CallHistorySystemMonitorObserver::onPowerEvent"),
                        false);
}

} // namespace MivoUnified
