// The service base: typed observers, the notifier-set getter and the bulk-update flag.
#include "objectmodel/UnifiedServiceImpl.h"

#include "objectmodel/ObserverFanOut.h"
#include "objectmodel/UnifiedBusinessObjectNotifiersImpl.h"

namespace MivoUnified {

UnifiedServiceImpl::UnifiedServiceImpl(std::shared_ptr<UnifiedFactory> factory, const std::string& name)
    : UnifiedBusinessObjectImpl(std::move(factory), name) {}

UnifiedServiceImpl::UnifiedServiceImpl(std::shared_ptr<UnifiedFactory> factory, bool flag, const std::string& name)
    : UnifiedBusinessObjectImpl(std::move(factory), flag, name) {}

UnifiedServiceImpl::~UnifiedServiceImpl() = default;

void UnifiedServiceImpl::addObserver(std::weak_ptr<UnifiedServiceObserver> observer) {
    // The upcast lets service observers share the framework's list with plain business-object
    // observers; fireOnBulkUpdateInProgressChanged later picks out those with the service
    // interface.
    UnifiedBusinessObjectImpl::addObserver(std::weak_ptr<UnifiedBusinessObjectObserver>(observer));
}

void UnifiedServiceImpl::removeObserver(std::weak_ptr<UnifiedServiceObserver> observer) {
    UnifiedBusinessObjectImpl::removeObserver(std::weak_ptr<UnifiedBusinessObjectObserver>(observer));
}

std::shared_ptr<UnifiedServiceNotifiers> UnifiedServiceImpl::getUnifiedServiceNotifiers() {
    // This class does not define initNotifiers itself: the call dispatches to the concrete
    // service, which decides the class of the set.
    initNotifiers();
    return std::dynamic_pointer_cast<UnifiedServiceNotifiers>(notifierSet);
}

bool UnifiedServiceImpl::getBulkUpdateInProgress() {
    return bulkUpdateInProgress;
}

std::string UnifiedServiceImpl::getGuid() {
    return UnifiedBusinessObjectImpl::getGuid();
}

std::string UnifiedServiceImpl::getClassName() {
    return "UnifiedServiceImpl";
}

void UnifiedServiceImpl::setBulkUpdateInProgress(bool inProgress) {
    // Store first, then call fireOnBulkUpdateInProgressChanged(). For example, after storing true
    // and firing, an observer that calls getBulkUpdateInProgress() in its callback reads true; in
    // the reverse order it would still read false.
    bulkUpdateInProgress = inProgress;
}

void UnifiedServiceImpl::fireOnBulkUpdateInProgressChanged() {
    // An installed notifier set is in this list too, so the callback also reaches its
    // BulkUpdateInProgress notifier, which fires only if someone has requested it before.
    notifyObservers<UnifiedServiceObserver>(&observerList, observerMutex, [](UnifiedServiceObserver& observer) {
        observer.OnBulkUpdateInProgressChanged();
    });
}

} // namespace MivoUnified
