#pragma once
// The client's telephony service with its devices and lines.
#include "MivoExport.h"
#include "objectmodel/UnifiedService.h"

#include <memory>
#include <string>
#include <vector>

namespace MivoUnified {

class MIVO_EXPORT TelephonyLine {
public:
    virtual ~TelephonyLine() = default;
    virtual unsigned int getLineIdentifier() = 0;
    virtual std::string getLineNumber() = 0;
};

class MIVO_EXPORT TelephonyDevice {
public:
    virtual ~TelephonyDevice() = default;
    /// The device's lines, or empty.
    virtual std::shared_ptr<std::vector<std::shared_ptr<TelephonyLine>>> getLines() = 0;
    virtual std::shared_ptr<TelephonyLine> getLineById(unsigned int id) = 0;
};

class MIVO_EXPORT TelephonyService : public virtual UnifiedService {
public:
    /// The number to use for a contact lookup in place of a dialled number.
    virtual std::string translateNumber(const std::string& number) = 0;
    /// The selected device, or empty.
    virtual std::shared_ptr<TelephonyDevice> getSelectedDevice() = 0;
    std::string getInterfaceName() override { return "TelephonyService"; }
};

} // namespace MivoUnified
