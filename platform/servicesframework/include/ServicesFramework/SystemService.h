#pragma once
// The client's system service and its reset-data manager.
#include "MivoExport.h"
#include "ServicesFramework/UnifiedCallback.h"
#include "objectmodel/UnifiedService.h"

#include <memory>

namespace MivoUnified {

class MIVO_EXPORT ResetDataManager {
public:
    virtual ~ResetDataManager() = default;
    virtual void addResetDataCallback(std::shared_ptr<ProviderResetDataCallback> callback) = 0;
    virtual void removeResetDataCallback(std::shared_ptr<ProviderResetDataCallback> callback) = 0;
};

class MIVO_EXPORT SystemService : public virtual UnifiedService {
public:
    virtual bool isExtendedJidLookup() = 0;
    /// The keeper of reset-data callbacks, or empty.
    virtual std::shared_ptr<ResetDataManager> getResetDataManager() = 0;
    std::string getInterfaceName() override { return "SystemService"; }
};

} // namespace MivoUnified
