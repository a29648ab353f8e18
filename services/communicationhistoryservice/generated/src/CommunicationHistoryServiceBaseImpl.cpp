// The service's property-holding base: generated accessors and fire operations.
#include "objectmodel/CommunicationHistoryServiceBaseImpl.h"

#include "objectmodel/CommunicationHistoryServiceNotifiersImpl.h"
#include "objectmodel/ObserverFanOut.h"

namespace MivoUnified {

// Travels through UnifiedServiceImpl's name parameter to the framework base. As with other
// dynamically initialised statics, it must not be needed by another source file's static
// initialisers.
const std::string CommunicationHistoryServiceBaseImpl::className = "CommunicationHistoryServiceBaseImpl";

CommunicationHistoryServiceBaseImpl::CommunicationHistoryServiceBaseImpl(std::shared_ptr<UnifiedFactory> factory)
    : UnifiedServiceImpl(std::move(factory), className) {}

CommunicationHistoryServiceBaseImpl::CommunicationHistoryServiceBaseImpl(std::shared_ptr<UnifiedFactory> factory,
                                                                         bool flag)
    : UnifiedServiceImpl(std::move(factory), flag, className) {}

CommunicationHistoryServiceBaseImpl::~CommunicationHistoryServiceBaseImpl() = default;

void CommunicationHistoryServiceBaseImpl::addObserver(std::weak_ptr<CommunicationHistoryServiceObserver> observer) {
    // Calls the framework base directly, as UnifiedServiceImpl's own overload does. Observers
    // added through either overload therefore share one list, and the type is sorted out when an
    // event is fired.
    UnifiedBusinessObjectImpl::addObserver(std::weak_ptr<UnifiedBusinessObjectObserver>(observer));
}

void CommunicationHistoryServiceBaseImpl::removeObserver(std::weak_ptr<CommunicationHistoryServiceObserver> observer) {
    UnifiedBusinessObjectImpl::removeObserver(std::weak_ptr<UnifiedBusinessObjectObserver>(observer));
}

std::shared_ptr<CommunicationHistoryServiceNotifiers>
CommunicationHistoryServiceBaseImpl::getCommunicationHistoryServiceNotifiers() {
    // UnifiedServiceImpl::getUnifiedServiceNotifiers() makes the same call. Whichever getter runs
    // first creates the set; the other finds it in place and returns the same object through its
    // own interface.
    initNotifiers();
    return std::dynamic_pointer_cast<CommunicationHistoryServiceNotifiers>(notifierSet);
}

std::string CommunicationHistoryServiceBaseImpl::getGuid() {
    return UnifiedBusinessObjectImpl::getGuid();
}

void CommunicationHistoryServiceBaseImpl::initNotifiers() {
    // Makes this service's own set class, which is why the getter inherited from
    // UnifiedServiceImpl also yields it. The set is stored before it is registered, so the
    // service's strong reference keeps it alive behind the weak one in the observer list. A
    // repeated call returns early and does not register a second set.
    installNotifierSet<CommunicationHistoryServiceNotifiersImpl, CommunicationHistoryServiceObserver>(notifierSet,
                                                                                                     *this);
}

// getX, setX and fireX of every property.
#define OM_CLASS CommunicationHistoryServiceBaseImpl
// Names the observer interface for the fire operations generated below; it has to match the
// interface under which initNotifiers registers the set.
#define OM_OBSERVER CommunicationHistoryServiceObserver
#define OM_SCALAR OM_DEFINE_MEMBERS_SCALAR
#define OM_LIST OM_DEFINE_MEMBERS_LIST
#include "objectmodel/CommunicationHistoryServiceProperties.def"
#undef OM_OBSERVER
#undef OM_CLASS

} // namespace MivoUnified
