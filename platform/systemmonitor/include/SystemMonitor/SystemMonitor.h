#pragma once
// The system monitor: reports power events to registered observers, from a thread of its own.
// Observers are held weakly; registering never keeps one alive. Any thread may register,
// unregister or report.
#include "MivoExport.h"

#include <memory>

namespace MivoSystemMonitor {

struct PowerEventTypeEnum {
    enum PowerEventType : int {
        PowerEventUnknown = 0,
        PowerEventSuspend = 1,
        PowerEventResume = 2,
        PowerEventBatteryLow = 3,
    };
};
using PowerEventType = PowerEventTypeEnum::PowerEventType;

class MIVO_EXPORT PowerEventObserver {
public:
    PowerEventObserver() = default;
    virtual ~PowerEventObserver() = default;
    /// Called on the monitor's thread while the observer is registered.
    virtual void onPowerEvent(PowerEventType type) = 0;
};

class MIVO_EXPORT SystemMonitor {
public:
    virtual ~SystemMonitor() = default;
    virtual void addPowerEventObserver(std::weak_ptr<PowerEventObserver> observer) = 0;
    virtual void removePowerEventObserver(std::weak_ptr<PowerEventObserver> observer) = 0;
    /// Host side: queues the event for delivery to every registered observer on the monitor's thread.
    virtual void reportPowerEvent(PowerEventType type) = 0;
    /// Blocks until every event reported so far has been delivered.
    virtual void flush() = 0;
};

class MIVO_EXPORT SystemMonitorFactory {
public:
    /// The process's monitor; empty after setAvailable(false).
    static std::shared_ptr<SystemMonitor> getInstance();
    /// Lets a host or test run without a monitor (getInstance then gives empty).
    static void setAvailable(bool available);
};

} // namespace MivoSystemMonitor
