// Participant commands and the participant builders.
#include "featuresets/adapters/CommunicationServiceAdapter/CommunicationHistoryAdapter.h"

namespace MivoUnified {

void CommunicationHistoryAdapter::AddLocalParticipant(long long, std::shared_ptr<Contact>) {}
void CommunicationHistoryAdapter::AddRemoteParticipant(long long, std::shared_ptr<Contact>) {}
void CommunicationHistoryAdapter::UpdateLocalParticipant(long long, std::shared_ptr<Contact>) {}
void CommunicationHistoryAdapter::UpdateRemoteParticipant(long long, std::shared_ptr<Contact>) {}
void CommunicationHistoryAdapter::UpdateRemoteParticipantByNumber(long long, std::shared_ptr<Contact>, std::string) {}
void CommunicationHistoryAdapter::RemoveLocalParticipant(long long) {}
void CommunicationHistoryAdapter::RemoveRemoteParticipant(long long, std::shared_ptr<Contact>) {}
void CommunicationHistoryAdapter::RemoveRemoteParticipantByNumber(long long, std::string) {}
void CommunicationHistoryAdapter::AddLocalParticipantImpl(long long, std::shared_ptr<mivo::HistoryParticipant>) {}
void CommunicationHistoryAdapter::AddRemoteParticipantImpl(long long, std::shared_ptr<mivo::HistoryParticipant>) {}
void CommunicationHistoryAdapter::UpdateLocalParticipantImpl(long long, std::shared_ptr<mivo::HistoryParticipant>) {}
void CommunicationHistoryAdapter::UpdateRemoteParticipantImpl(long long, std::shared_ptr<mivo::HistoryParticipant>) {}
void CommunicationHistoryAdapter::UpdateRemoteParticipantByNumberImpl(long long, std::shared_ptr<mivo::HistoryParticipant>, std::string) {}
void CommunicationHistoryAdapter::RemoveLocalParticipantImpl(long long) {}
void CommunicationHistoryAdapter::RemoveRemoteParticipantImpl(long long, std::shared_ptr<mivo::HistoryParticipant>) {}
void CommunicationHistoryAdapter::RemoveRemoteParticipantByNumberImpl(long long, std::string) {}
std::shared_ptr<mivo::HistoryParticipant> CommunicationHistoryAdapter::buildMivoHistoryParticipant(std::string, std::string, std::string, std::string, PhoneNumberType) { return nullptr; }
std::shared_ptr<mivo::HistoryParticipant> CommunicationHistoryAdapter::buildRecentChatParticipant(std::string) { return nullptr; }
std::string CommunicationHistoryAdapter::GetDisplayNameByUri(const std::string&) { return {}; }
std::string CommunicationHistoryAdapter::GetDisplayNameByPhoneNumber(const std::string&, const std::string&) { return {}; }

} // namespace MivoUnified
