// Recording of calls and recent chats.
#include "featuresets/adapters/CommunicationServiceAdapter/CommunicationHistoryAdapter.h"

namespace MivoUnified {

void CommunicationHistoryAdapter::AddCallHistoryEvent(ContactList, std::int64_t, std::int64_t, std::int64_t, CommunicationHistoryCallType, bool, std::string, std::string, PhoneNumberType, CommunicationHistoryCallProtocolType) {}
void CommunicationHistoryAdapter::AddCallHistoryEventSpecLine(ContactList, std::int64_t, std::int64_t, std::int64_t, CommunicationHistoryCallType, bool, std::string, std::string, PhoneNumberType, CommunicationHistoryCallProtocolType, unsigned int) {}
void CommunicationHistoryAdapter::AddRecentChatsEvent(ContactList, std::int64_t) {}
void CommunicationHistoryAdapter::AddCallHistoryEventImpl(HistoryParticipantList, std::shared_ptr<mivo::HistoryParticipant>, CallTimes, CommunicationHistoryCallType, bool, std::string, CommunicationHistoryCallProtocolType) {}
mivo::HistoryCallType CommunicationHistoryAdapter::convertCallType(CommunicationHistoryCallType) { return mivo::HistoryCallTypeUnknown; }
mivo::HistoryProtocolType CommunicationHistoryAdapter::convertProtocolType(CommunicationHistoryCallProtocolType) { return mivo::HistoryProtocolTypeUnknown; }
void CommunicationHistoryAdapter::AddRecentChatsEventImpl(HistoryParticipantList, std::shared_ptr<mivo::HistoryParticipant>, std::int64_t) {}

} // namespace MivoUnified
