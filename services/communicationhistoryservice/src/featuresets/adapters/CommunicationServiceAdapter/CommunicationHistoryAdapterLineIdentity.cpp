// Line identities for multi-line telephony and the initialization gate.
#include "featuresets/adapters/CommunicationServiceAdapter/CommunicationHistoryAdapter.h"

namespace MivoUnified {

void CommunicationHistoryAdapter::UpdateLineID(unsigned int) {}
void CommunicationHistoryAdapter::UpdateLineIDImpl(unsigned int) {}
bool CommunicationHistoryAdapter::addLineIDForMultiLine() { return false; }
bool CommunicationHistoryAdapter::isUpgradedToMultiLine() { return false; }
std::string CommunicationHistoryAdapter::getLineIDfromLineNumber(std::string) { return "1"; }
std::string CommunicationHistoryAdapter::getLineNumberByLineID(unsigned int) { return {}; }
void CommunicationHistoryAdapter::signalForMultiLineUpgrade() {}
bool CommunicationHistoryAdapter::waitForHistoryManagerInitialized() { return false; }
void CommunicationHistoryAdapter::onLocalNumberUpdated() {}

} // namespace MivoUnified
