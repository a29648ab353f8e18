// Event management commands: both halves of each.
#include "featuresets/adapters/CommunicationServiceAdapter/CommunicationHistoryAdapter.h"

namespace MivoUnified {

void CommunicationHistoryAdapter::MarkEventsRead(EventIdList) {}
void CommunicationHistoryAdapter::MarkEventsUnread(EventIdList) {}
void CommunicationHistoryAdapter::DeleteEvents(EventIdList) {}
void CommunicationHistoryAdapter::PurgeEvents(EventIdList) {}
void CommunicationHistoryAdapter::PurgeDeletedEvents() {}
void CommunicationHistoryAdapter::UndeleteEvents(EventIdList) {}
void CommunicationHistoryAdapter::SetMaxEvents(int) {}
void CommunicationHistoryAdapter::DeleteRecentChatEvents(EventIdList) {}
void CommunicationHistoryAdapter::AddEvent(std::shared_ptr<CommunicationHistoryItem>) {}
void CommunicationHistoryAdapter::UpdateEvent(std::shared_ptr<CommunicationHistoryItem>) {}
void CommunicationHistoryAdapter::MarkEventsReadImpl(EventIdList) {}
void CommunicationHistoryAdapter::MarkEventsUnreadImpl(EventIdList) {}
void CommunicationHistoryAdapter::DeleteEventsImpl(EventIdList) {}
void CommunicationHistoryAdapter::PurgeEventsImpl(EventIdList) {}
void CommunicationHistoryAdapter::PurgeDeletedEventsImpl() {}
void CommunicationHistoryAdapter::UndeleteEventsImpl(EventIdList) {}
void CommunicationHistoryAdapter::SetMaxEventsImpl(int) {}
void CommunicationHistoryAdapter::DeleteRecentChatEventsImpl(EventIdList) {}
void CommunicationHistoryAdapter::AddEventImpl(std::shared_ptr<CommunicationHistoryItem>) {}
void CommunicationHistoryAdapter::UpdateEventImpl(std::shared_ptr<CommunicationHistoryItem>) {}

} // namespace MivoUnified
