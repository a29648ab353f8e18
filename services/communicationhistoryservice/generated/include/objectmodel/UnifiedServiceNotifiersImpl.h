#pragma once
// The notifier set of every service: the Guid notifier of the business-object set plus the
// BulkUpdateInProgress notifier. Not locked: used on the services dispatcher thread.
#include "MivoExport.h"
#include "objectmodel/UnifiedBusinessObjectNotifiersImpl.h"
#include "objectmodel/UnifiedService.h"

#include <memory>

namespace MivoUnified {

class MIVO_EXPORT UnifiedServiceNotifiersImpl : public UnifiedBusinessObjectNotifiersImpl,
                                                public virtual UnifiedServiceNotifiers,
                                                public virtual UnifiedServiceObserver {
public:
    UnifiedServiceNotifiersImpl();
    ~UnifiedServiceNotifiersImpl() override;
    UnifiedServiceNotifiersImpl(const UnifiedServiceNotifiersImpl&) = default;
    UnifiedServiceNotifiersImpl& operator=(const UnifiedServiceNotifiersImpl&) = default;

    std::shared_ptr<PropertyNotifier> getBulkUpdateInProgressNotifier() override;
    void OnBulkUpdateInProgressChanged() override;
    /// Fires the BulkUpdateInProgress notifier if it exists (the Guid notifier is the base's).
    void OnInfoChanged() override;

    /// This set as its own class (std::bad_weak_ptr when it is not owned by a shared pointer).
    std::shared_ptr<UnifiedServiceNotifiersImpl> shared_from_this();

protected:
    std::shared_ptr<PropertyNotifierImpl> bulkUpdateInProgressNotifier;
};

} // namespace MivoUnified
