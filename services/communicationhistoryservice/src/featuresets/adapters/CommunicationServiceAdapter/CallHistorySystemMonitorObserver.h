#pragma once
// Relays the system monitor's power events to the history service's observers.
//
// The adapter creates one observer when it is created and keeps it; the start of the feature set
// registers it with the system monitor (by weak pointer) and the stop unregisters it, so the
// monitor never owns it. onPowerEvent runs on the monitor's thread and only queues:
//
//   system monitor thread ── onPowerEvent(type 2) ──► services dispatcher ── firePowerEvent()
//                                                                             └► every observer's
//                                                                                OnPowerEventChanged()
#include "MivoExport.h"
#include "SystemMonitor/SystemMonitor.h"

#include <memory>

namespace MivoUnified {

class CommunicationHistoryAdapter;

class MIVO_EXPORT CallHistorySystemMonitorObserver : public MivoSystemMonitor::PowerEventObserver {
public:
    explicit CallHistorySystemMonitorObserver(std::weak_ptr<CommunicationHistoryAdapter> adapter);

    /// Monitor thread. Only type 2 is relayed; it takes no adapter lock. The service's power-event
    /// value is left as it is: observers are only told that an event happened.
    void onPowerEvent(MivoSystemMonitor::PowerEventType type) override;

private:
    const std::weak_ptr<CommunicationHistoryAdapter> m_adapter;  ///< set once; locked per event
};

} // namespace MivoUnified
