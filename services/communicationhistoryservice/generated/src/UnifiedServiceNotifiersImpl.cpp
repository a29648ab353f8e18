// The BulkUpdateInProgress notifier of every service's notifier set.
#include "objectmodel/UnifiedServiceNotifiersImpl.h"

#include "objectmodel/PropertyNotifierImpl.h"

namespace MivoUnified {

UnifiedServiceNotifiersImpl::UnifiedServiceNotifiersImpl() = default;

UnifiedServiceNotifiersImpl::~UnifiedServiceNotifiersImpl() = default;

std::shared_ptr<PropertyNotifier> UnifiedServiceNotifiersImpl::getBulkUpdateInProgressNotifier() {
    return lazyNotifier(bulkUpdateInProgressNotifier);
}

void UnifiedServiceNotifiersImpl::OnBulkUpdateInProgressChanged() {
    if (const auto notifier = bulkUpdateInProgressNotifier) {
        notifier->fire();
    }
}

// Of the properties declared here, the whole-object change concerns BulkUpdateInProgress.
void UnifiedServiceNotifiersImpl::OnInfoChanged() {
    UnifiedServiceNotifiersImpl::OnBulkUpdateInProgressChanged();
}

std::shared_ptr<UnifiedServiceNotifiersImpl> UnifiedServiceNotifiersImpl::shared_from_this() {
    return std::dynamic_pointer_cast<UnifiedServiceNotifiersImpl>(
        UnifiedBusinessObjectNotifiersImpl::shared_from_this());
}

} // namespace MivoUnified
