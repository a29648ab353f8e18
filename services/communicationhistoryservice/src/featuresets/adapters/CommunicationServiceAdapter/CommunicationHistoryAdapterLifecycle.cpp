// Construction, start, stop, destroy and the provisioning answers of the adapter.
#include "featuresets/adapters/CommunicationServiceAdapter/CommunicationHistoryAdapter.h"

namespace MivoUnified {

std::shared_ptr<CommunicationHistoryAdapter> CommunicationHistoryAdapter::m_pInstance;

std::shared_ptr<CommunicationHistoryAdapter> CommunicationHistoryAdapter::getInstance(std::shared_ptr<UnifiedFactory> factory) {
    if (!m_pInstance) {
        m_pInstance = std::shared_ptr<CommunicationHistoryAdapter>(new CommunicationHistoryAdapter(factory));
    }
    return m_pInstance;
}

CommunicationHistoryAdapter::CommunicationHistoryAdapter(std::shared_ptr<UnifiedFactory> factory)
    : m_unifiedFactory(std::move(factory)) {}

CommunicationHistoryAdapter::~CommunicationHistoryAdapter() = default;

void CommunicationHistoryAdapter::StartFeatureSet(unsigned int, ServiceEventList) {}
void CommunicationHistoryAdapter::StopFeatureSet(unsigned int, ServiceEventList) {}
void CommunicationHistoryAdapter::Destroy() {}
bool CommunicationHistoryAdapter::IsFeatureSetStarted(unsigned int) { return false; }
bool CommunicationHistoryAdapter::IsFeatureSetProvisioned(unsigned int) { return false; }
std::vector<unsigned int> CommunicationHistoryAdapter::GetFeatureSetDependencies(unsigned int) { return {}; }
std::shared_ptr<UnifiedFactory> CommunicationHistoryAdapter::getUnifiedFactory() { return m_unifiedFactory; }
void CommunicationHistoryAdapter::startCallHistoryFeatureSet(ServiceEventList) {}
void CommunicationHistoryAdapter::stopCallHistoryFeatureSet(ServiceEventList) {}
void CommunicationHistoryAdapter::doAdditionalCleanUp() {}
void CommunicationHistoryAdapter::Init(const std::string&) {}
void CommunicationHistoryAdapter::InitImpl(const std::string&) {}
void CommunicationHistoryAdapter::DestroyImpl() {}
void CommunicationHistoryAdapter::DeleteAllCallEvents() {}

} // namespace MivoUnified
