// The reset-data callback: forwards a reset of the user's data to the adapter while it exists.
#include "featuresets/adapters/CommunicationServiceAdapter/CommunicationHistoryServiceResetDataCallback.h"

#include "featuresets/adapters/CommunicationServiceAdapter/CommunicationHistoryAdapter.h"

namespace MivoUnified {

CommunicationHistoryServiceResetDataCallback::CommunicationHistoryServiceResetDataCallback(
    std::weak_ptr<CommunicationHistoryAdapter> adapter)
    : m_adapter(std::move(adapter)) {}

CommunicationHistoryServiceResetDataCallback::~CommunicationHistoryServiceResetDataCallback() = default;

std::string CommunicationHistoryServiceResetDataCallback::getInterfaceName() {
    return "CommunicationHistoryServiceResetDataCallback";
}

void CommunicationHistoryServiceResetDataCallback::onResetData(int) {
    if (auto adapter = m_adapter.lock()) {
        adapter->resetData();
    }
}

} // namespace MivoUnified
