// Publication of the call and chat lists, whole and by single store events.
#include "featuresets/adapters/CommunicationServiceAdapter/CommunicationHistoryAdapter.h"

namespace MivoUnified {

void CommunicationHistoryAdapter::RequestEvents() {}
void CommunicationHistoryAdapter::RequestRecentChatEvents() {}
void CommunicationHistoryAdapter::RequestEventsImpl() {}
void CommunicationHistoryAdapter::RequestRecentChatEventsImpl() {}
void CommunicationHistoryAdapter::OnCallEventsChangedImpl(HistoryItemRecords) {}
void CommunicationHistoryAdapter::OnChatEventsChangedImpl(HistoryItemRecords) {}
void CommunicationHistoryAdapter::OnEventsChanged(HistoryItemRecords, bool) {}
CommunicationHistoryItemList CommunicationHistoryAdapter::getEventsByType(mivo::HistoryMediaType) const { return nullptr; }
void CommunicationHistoryAdapter::setEventsByType(CommunicationHistoryItemList, mivo::HistoryMediaType) {}
void CommunicationHistoryAdapter::sendEventsToPlugin(bool, CommunicationHistoryItemList, CommunicationHistoryItemList) {}
void CommunicationHistoryAdapter::onEventAdded(std::shared_ptr<mivo::HistoryItem>) {}
void CommunicationHistoryAdapter::onEventModified(std::shared_ptr<mivo::HistoryItem>) {}
void CommunicationHistoryAdapter::onEventsPurged(std::vector<long long>, bool) {}

} // namespace MivoUnified
