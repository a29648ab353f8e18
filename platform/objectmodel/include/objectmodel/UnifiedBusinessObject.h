#pragma once
// The interfaces every published business object shares: the object, its observer and its
// notifier set. All inheritance between these interfaces is virtual.
#include "MivoExport.h"
#include "objectmodel/PropertyNotifier.h"

#include <memory>
#include <string>

namespace MivoUnified {

class MIVO_EXPORT UnifiedBusinessObjectObserver {
public:
    virtual ~UnifiedBusinessObjectObserver() = default;
    virtual void OnInfoChanged() = 0;
    virtual void OnGuidChanged() = 0;
    virtual std::string getInterfaceName() { return "UnifiedBusinessObjectObserver"; }
};

class MIVO_EXPORT UnifiedBusinessObjectNotifiers {
public:
    virtual ~UnifiedBusinessObjectNotifiers() = default;
    virtual std::shared_ptr<PropertyNotifier> getGuidNotifier() = 0;
};

class MIVO_EXPORT UnifiedBusinessObject {
public:
    virtual ~UnifiedBusinessObject() = default;
    virtual void addObserver(std::weak_ptr<UnifiedBusinessObjectObserver> observer) = 0;
    virtual void removeObserver(std::weak_ptr<UnifiedBusinessObjectObserver> observer) = 0;
    virtual std::shared_ptr<UnifiedBusinessObjectNotifiers> getUnifiedBusinessObjectNotifiers() = 0;
    virtual std::string getGuid() = 0;
    virtual std::string toString() = 0;
    virtual std::string getInterfaceName() { return "UnifiedBusinessObject"; }
};

} // namespace MivoUnified
