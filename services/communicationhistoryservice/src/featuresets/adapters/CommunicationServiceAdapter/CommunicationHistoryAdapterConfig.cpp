// Configuration lookup through the configuration feature set.
#include "featuresets/adapters/CommunicationServiceAdapter/CommunicationHistoryAdapter.h"

namespace MivoUnified {

std::string CommunicationHistoryAdapter::getConfigValue(const std::wstring&) const { return {}; }

} // namespace MivoUnified
