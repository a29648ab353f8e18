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
    /// The notifier in `field`, made on first use; later calls give the same one.
    template <class Notifier>
    static std::shared_ptr<Notifier> lazyNotifier(std::shared_ptr<Notifier>& field) {
        if (!field) {
            field = std::make_shared<Notifier>();
        }
        return field;
    }

    std::shared_ptr<PropertyNotifierImpl> guidNotifier;
};

/// initNotifiers of a concrete object: unless `notifierSet` is already there, makes a notifier
/// set of class Set, stores it in `notifierSet` (the object owns it) and registers it with the
/// object's typed addObserver as a weak Observer. Services dispatcher thread.
template <class Set, class Observer, class Object>
void installNotifierSet(std::shared_ptr<UnifiedBusinessObjectNotifiersImpl>& notifierSet, Object& object) {
    if (notifierSet) {
        return;
    }
    auto set = std::make_shared<Set>();
    notifierSet = set;
    object.addObserver(std::weak_ptr<Observer>(std::dynamic_pointer_cast<Observer>(set)));
}

} // namespace MivoUnified
