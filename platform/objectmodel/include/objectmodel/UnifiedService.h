/*
 * Adds a bulk-update state to the business-object contracts: a service answers it on request, and
 * observers and a notifier set can carry its changes.
 */
#pragma once
// The service-level interfaces on top of the business-object ones.
#include "MivoExport.h"
#include "objectmodel/UnifiedBusinessObject.h"

namespace MivoUnified {

class MIVO_EXPORT UnifiedServiceObserver : public virtual UnifiedBusinessObjectObserver {
public:
    virtual void OnBulkUpdateInProgressChanged() = 0;
    std::string getInterfaceName() override { return "UnifiedServiceObserver"; }
};

class MIVO_EXPORT UnifiedServiceNotifiers : public virtual UnifiedBusinessObjectNotifiers {
public:
    virtual std::shared_ptr<PropertyNotifier> getBulkUpdateInProgressNotifier() = 0;
};

// Inherited virtually so that a class joining ContactService and ClientServiceBase has one shared
// base, whose pure methods the latter implements.
class MIVO_EXPORT UnifiedService : public virtual UnifiedBusinessObject {
public:
    using UnifiedBusinessObject::addObserver;
    using UnifiedBusinessObject::removeObserver;
    // A shared_ptr<UnifiedServiceObserver> converts equally well to either overload's weak_ptr, so
    // pass a weak_ptr of the exact type.
    virtual void addObserver(std::weak_ptr<UnifiedServiceObserver> observer) = 0;
    virtual void removeObserver(std::weak_ptr<UnifiedServiceObserver> observer) = 0;
    // May be empty, as from ClientServiceBase.
    virtual std::shared_ptr<UnifiedServiceNotifiers> getUnifiedServiceNotifiers() = 0;
    virtual bool getBulkUpdateInProgress() = 0;
    std::string getInterfaceName() override { return "UnifiedService"; }
};

} // namespace MivoUnified
