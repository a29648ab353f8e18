// The debug check that a handler or Impl half runs on the dispatcher it names (runsOn).
#include "CommunicationHistoryAdapter.h"

#include "ServicesFramework/TaskDispatcher.h"

#include <string>

namespace MivoUnified {

#ifndef NDEBUG
void CommunicationHistoryAdapter::runsOn(Dispatcher expected, const char* function) const {
    if (!m_unifiedFactory) {
        return;
    }
    Processing::CallingThread calling = Processing::CallingThread::Unknown;
    if (expected == background) {
        if (auto dispatcher = m_unifiedFactory->getBackgroundDispatcher()) {
            calling = dispatcher->callingThread();
        }
    } else if (auto dispatcher = m_unifiedFactory->getServicesDispatcher()) {
        calling = dispatcher->callingThread();
    }
    if (calling != Processing::CallingThread::Other) {
        return;
    }
    // The qualified name is composed here, on the error path only.
    const std::string qualified = std::string("MivoUnified::CommunicationHistoryAdapter::") + function;
    MIVO_LOG(kAdapterLog, MIVO_LOG_ERROR, qualified.c_str(),
             kWrongDispatcher << qualified << " must run on the "
                              << (expected == background ? "background" : "services") << " dispatcher");
}
#endif

} // namespace MivoUnified
