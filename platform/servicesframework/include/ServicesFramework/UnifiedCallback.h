#pragma once
// Callbacks that providers register with framework services.
#include "MivoExport.h"

#include <string>

namespace MivoUnified {

class MIVO_EXPORT UnifiedCallback {
public:
    virtual ~UnifiedCallback() = default;
    virtual std::string getInterfaceName() { return "UnifiedCallback"; }
};

/// Called when the user's data is to be reset; the argument is the reason the framework gives.
class MIVO_EXPORT ProviderResetDataCallback : public UnifiedCallback {
public:
    std::string getInterfaceName() override { return "ProviderResetDataCallback"; }
    virtual void onResetData(int reason) = 0;
};

} // namespace MivoUnified
