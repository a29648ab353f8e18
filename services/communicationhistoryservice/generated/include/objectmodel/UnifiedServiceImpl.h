#pragma once
// The base of every published service: the framework's business-object base plus the service's
// typed observers, its notifier set and the bulk-update flag.
//
// Threads: addObserver/removeObserver from any thread (the framework base locks the observer
// list); the notifier set and bulkUpdateInProgress are not locked and are used on the services
// dispatcher thread only.
#include "MivoExport.h"
#include "ServicesFramework/UnifiedBusinessObjectImpl.h"
#include "objectmodel/UnifiedService.h"

#include <memory>
#include <string>

namespace MivoUnified {

class MIVO_EXPORT UnifiedServiceImpl : public UnifiedBusinessObjectImpl, public virtual UnifiedService {
public:
    UnifiedServiceImpl(std::shared_ptr<UnifiedFactory> factory, const std::string& name);
    /// The flag goes unchanged to the framework base.
    UnifiedServiceImpl(std::shared_ptr<UnifiedFactory> factory, bool flag, const std::string& name);
    ~UnifiedServiceImpl() override;

    using UnifiedBusinessObjectImpl::addObserver;
    using UnifiedBusinessObjectImpl::removeObserver;
    /// Registered as a weak UnifiedBusinessObjectObserver; the service never owns its observers.
    void addObserver(std::weak_ptr<UnifiedServiceObserver> observer) override;
    void removeObserver(std::weak_ptr<UnifiedServiceObserver> observer) override;

    /// Creates the most-derived class's notifier set on first use; null if it is not a
    /// UnifiedServiceNotifiers.
    std::shared_ptr<UnifiedServiceNotifiers> getUnifiedServiceNotifiers() override;
    /// No access check.
    bool getBulkUpdateInProgress() override;

    std::string getGuid() override;
    std::string getInterfaceName() override { return UnifiedService::getInterfaceName(); }

protected:
    /// "UnifiedServiceImpl".
    virtual std::string getClassName();

    /// Stores the flag; no access check, no notification.
    void setBulkUpdateInProgress(bool inProgress);
    /// OnBulkUpdateInProgressChanged() on every live UnifiedServiceObserver; no access check.
    void fireOnBulkUpdateInProgressChanged();

private:
    bool bulkUpdateInProgress = false;  ///< services dispatcher only
};

} // namespace MivoUnified
