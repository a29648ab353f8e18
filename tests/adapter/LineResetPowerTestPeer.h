#pragma once
// Private access for the line-identity, reset and power tests: the initialization gate, the line
// lookups, and adapters made outside the process-wide instance (to see what a callback or an
// observer does once its adapter has gone).
#include "featuresets/adapters/CommunicationServiceAdapter/CommunicationHistoryAdapter.h"

#include <memory>
#include <string>

struct LineResetPowerTag {};

template <>
class MivoUnified::CommunicationHistoryAdapterTestPeer<LineResetPowerTag> {
public:
    /// Shortens the gate's wait so a test of the time-out path does not take ten seconds.
    static void setInitializationWait(CommunicationHistoryAdapter& adapter, unsigned int milliseconds) {
        adapter.m_initializationWaitMs = milliseconds;
    }
    static bool waitForHistoryManagerInitialized(CommunicationHistoryAdapter& adapter) {
        return adapter.waitForHistoryManagerInitialized();
    }
    static std::string getLineNumberByLineID(CommunicationHistoryAdapter& adapter, unsigned int lineId) {
        return adapter.getLineNumberByLineID(lineId);
    }
    /// An adapter that is not the process's instance; it goes when the last pointer does.
    static std::shared_ptr<CommunicationHistoryAdapter> makeStandaloneAdapter(std::shared_ptr<UnifiedFactory> factory) {
        return std::shared_ptr<CommunicationHistoryAdapter>(new CommunicationHistoryAdapter(std::move(factory)));
    }
};

using LineResetPowerPeer = MivoUnified::CommunicationHistoryAdapterTestPeer<LineResetPowerTag>;
