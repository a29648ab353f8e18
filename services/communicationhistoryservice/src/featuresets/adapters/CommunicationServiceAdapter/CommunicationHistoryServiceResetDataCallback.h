#pragma once
// The plug-in's reset-data callback: registered with the system service's reset-data manager on
// the services dispatcher; when the framework resets the user's data it has the adapter remove the
// history directory, on the thread the framework calls it from.
#include "MivoExport.h"
#include "ServicesFramework/UnifiedCallback.h"

#include <memory>
#include <string>

namespace MivoUnified {

class CommunicationHistoryAdapter;

class MIVO_EXPORT CommunicationHistoryServiceResetDataCallback : public ProviderResetDataCallback {
public:
    explicit CommunicationHistoryServiceResetDataCallback(std::weak_ptr<CommunicationHistoryAdapter> adapter);
    ~CommunicationHistoryServiceResetDataCallback() override;

    std::string getInterfaceName() override;
    /// Any thread. The reason is not looked at; an adapter that is gone makes this a no-op.
    void onResetData(int reason) override;

private:
    const std::weak_ptr<CommunicationHistoryAdapter> m_adapter;  ///< set once; locked per call
};

} // namespace MivoUnified
