// Relay of the system monitor's power events to the history service's observers.
#include "AdapterTestPeer.h"
#include "PluginHost.h"

#include "SystemMonitor/SystemMonitor.h"
#include "featuresets/adapters/CommunicationServiceAdapter/CallHistorySystemMonitorObserver.h"
#include "featuresets/adapters/CommunicationServiceAdapter/CommunicationHistoryAdapter.h"
#include "mivologger/LogCapture.h"
#include "mivologger/MivoLogger.h"
#include "services/impl/CommunicationHistoryServiceImpl.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using MivoSystemMonitor::PowerEventTypeEnum;
using testsupport::PluginHost;
using testsupport::ServiceObserverRecorder;

// Picks the relay's own records out of everything captured. It is not the logger name used by the
// line identity tests, which ends differently.
constexpr char kPowerLogger[] = "CommunicationHistoryService-CommunicationServiceAdapter";
// The name of the task that a relayed event is expected to leave on the services dispatcher.
constexpr char kRelayTask[] = "CallHistorySystemMonitorObserver::onPowerEvent";

/// Reports the event through the process's system monitor and waits until it has been delivered.
void reportPowerEvent(MivoSystemMonitor::PowerEventType type) {
    auto monitor = MivoSystemMonitor::SystemMonitorFactory::getInstance();
    // A fatal assertion in a helper returns only from the helper; the calling test goes on with
    // its own checks.
    ASSERT_TRUE(monitor);
    monitor->reportPowerEvent(type);
    // Delivery has to be complete before the caller looks at the dispatcher, or a count of zero
    // could simply mean that the event had not arrived yet.
    monitor->flush();
}

std::shared_ptr<ServiceObserverRecorder> attachedRecorder(PluginHost& host) {
    auto recorder = std::make_shared<ServiceObserverRecorder>();
    recorder->attach(host.service());
    return recorder;
}

// Follows one event from the system monitor to the services dispatcher and on to two observers,
// then repeats it after a stop.
TEST(PowerEventRelay, ResumeReachesEveryObserverOnceOnTheServicesDispatcher) {
    PluginHost host;
    host.inject();
    host.start();
    auto first = attachedRecorder(host);
    auto second = attachedRecorder(host);
    // Kept for comparison, since relaying the event is expected to leave the service's own power
    // value as it was.
    const int valueBefore = host.service()->getPowerEvent();

    reportPowerEvent(PowerEventTypeEnum::PowerEventResume);
    // One task is expected although two recorders are attached, so the event is spread to the
    // observers inside that task.
    EXPECT_EQ(host.services->pendingTaskNames(), std::vector<std::string>{kRelayTask});
    EXPECT_EQ(first->powerEvents(), 0);  // nothing before the services dispatcher runs
    host.runAll();
    EXPECT_EQ(first->powerEvents(), 1);
    EXPECT_EQ(second->powerEvents(), 1);
    EXPECT_EQ(host.service()->getPowerEvent(), valueBefore);

    SCOPED_TRACE("after a stop the observer is no longer registered");
    host.stop();
    reportPowerEvent(PowerEventTypeEnum::PowerEventResume);
    host.runAll();
    // The count stays at the 1 from before the stop; a relay that was still registered would have
    // made it 2.
    EXPECT_EQ(first->powerEvents(), 1);
}

TEST(PowerEventRelay, OnlyResumeIsRelayedAndEveryTypeIsLoggedOnce) {
    struct Case {
        MivoSystemMonitor::PowerEventType type;
        bool relayed;
    };
    const Case cases[] = {
        {PowerEventTypeEnum::PowerEventUnknown, false},
        {PowerEventTypeEnum::PowerEventSuspend, false},
        {PowerEventTypeEnum::PowerEventResume, true},
        {PowerEventTypeEnum::PowerEventBatteryLow, false},
    };
    mivo::logging::setDebugEnabled(kPowerLogger, true);
    PluginHost host;
    host.inject();
    host.start();
    auto recorder = attachedRecorder(host);
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << static_cast<int>(c.type));
        // The recorder is shared by the cases. Without this, the event counted for resume would
        // still be there when the battery case expects 0.
        recorder->clear();
        mivo::logging::LogCapture capture;

        reportPowerEvent(c.type);
        // Has to be read before runAll, which would empty the dispatcher and hide a wrongly
        // relayed event.
        EXPECT_EQ(host.services->pendingCount(), c.relayed ? 1u : 0u);
        host.runAll();
        EXPECT_EQ(recorder->powerEvents(), c.relayed ? 1 : 0);

        std::vector<mivo::logging::LogRecord> records;
        // The capture may also hold records of other loggers, so only those of the relay are
        // counted.
        for (const auto& record : capture.records()) {
            if (record.logger == kPowerLogger) {
                records.push_back(record);
            }
        }
        // Exactly one record is needed before front() may be used on the list.
        ASSERT_EQ(records.size(), 1u);
        const auto& record = records.front();
        EXPECT_EQ(record.logger, kPowerLogger);
        EXPECT_EQ(record.level, MIVO_LOG_DEBUG);
        EXPECT_EQ(record.message, "Power event has been detected");
        // Line, function and file are compared as fixed values, so the origin reported in the log
        // record is part of what the test holds constant.
        EXPECT_EQ(record.line, 21);
        EXPECT_EQ(record.function, "MivoUnified::CallHistorySystemMonitorObserver::onPowerEvent");
        EXPECT_EQ(record.file,
                  "services/communicationhistoryservice/src/featuresets/adapters/CommunicationServiceAdapter/"
                  "CallHistorySystemMonitorObserver");
    }
}

// Uses a standalone adapter because the process-wide instance would not go away when the test lets
// go of its pointer.
TEST(PowerEventRelay, ObserverOfAnAdapterThatHasGoneOnlyLogs) {
    mivo::logging::setDebugEnabled(kPowerLogger, true);
    PluginHost host;
    host.inject();
    host.runAll();
    auto adapter = testsupport::AdapterTestPeer::makeStandaloneAdapter(host.factory);
    MivoUnified::CallHistorySystemMonitorObserver observer(adapter);
    // The observer was built from this pointer and must not keep the adapter alive, or the event
    // below would still be relayed.
    adapter.reset();

    mivo::logging::LogCapture capture;
    // Called directly and not through the monitor, so there is no delivery to wait for before the
    // checks.
    observer.onPowerEvent(PowerEventTypeEnum::PowerEventResume);
    EXPECT_EQ(host.services->pendingCount(), 0u);
    EXPECT_EQ(capture.withMessage("Power event has been detected").size(), 1u);
}

} // namespace
