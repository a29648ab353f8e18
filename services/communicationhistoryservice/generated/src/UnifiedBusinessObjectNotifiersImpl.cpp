// The Guid notifier shared by every business object's notifier set.
#include "objectmodel/UnifiedBusinessObjectNotifiersImpl.h"

#include "objectmodel/PropertyNotifierImpl.h"

namespace MivoUnified {

UnifiedBusinessObjectNotifiersImpl::UnifiedBusinessObjectNotifiersImpl() = default;

UnifiedBusinessObjectNotifiersImpl::~UnifiedBusinessObjectNotifiersImpl() = default;

std::shared_ptr<PropertyNotifier> UnifiedBusinessObjectNotifiersImpl::getGuidNotifier() {
    return lazyNotifier(guidNotifier);
}

void UnifiedBusinessObjectNotifiersImpl::OnGuidChanged() {
    if (const auto notifier = guidNotifier) {
        notifier->fire();
    }
}

// The whole object changed: of the properties declared here, that is the Guid.
void UnifiedBusinessObjectNotifiersImpl::OnInfoChanged() {
    UnifiedBusinessObjectNotifiersImpl::OnGuidChanged();
}

} // namespace MivoUnified
