#pragma once
// The notifier set of every business object: an observer of the object that holds one property
// notifier per property and fires it when the matching observer callback comes. Notifiers are
// made on first request. Not locked: used on the services dispatcher thread.
#include "MivoExport.h"
#include "objectmodel/UnifiedBusinessObject.h"

#include <memory>

namespace MivoUnified {

class PropertyNotifierImpl;

class MIVO_EXPORT UnifiedBusinessObjectNotifiersImpl
    : public virtual UnifiedBusinessObjectNotifiers,
      public virtual UnifiedBusinessObjectObserver,
      public std::enable_shared_from_this<UnifiedBusinessObjectNotifiersImpl> {
public:
    UnifiedBusinessObjectNotifiersImpl();
    ~UnifiedBusinessObjectNotifiersImpl() override;
    UnifiedBusinessObjectNotifiersImpl(const UnifiedBusinessObjectNotifiersImpl&) = default;
    UnifiedBusinessObjectNotifiersImpl& operator=(const UnifiedBusinessObjectNotifiersImpl&) = default;

    std::shared_ptr<PropertyNotifier> getGuidNotifier() override;
    void OnGuidChanged() override;
    void OnInfoChanged() override;

protected:
    std::shared_ptr<PropertyNotifierImpl> guidNotifier;
};

} // namespace MivoUnified
