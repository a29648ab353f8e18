// The history item's property-holding base: generated accessors and fire operations.
#include "objectmodel/CommunicationHistoryItemBaseImpl.h"

#include "objectmodel/CommunicationHistoryItemNotifiersImpl.h"
#include "objectmodel/ObserverFanOut.h"

namespace MivoUnified {

// Both constructors pass this string to the framework base. It is built during static
// initialisation, so an item created by a static initialiser in another source file could read it
// too early.
const std::string CommunicationHistoryItemBaseImpl::className = "CommunicationHistoryItemBaseImpl";

CommunicationHistoryItemBaseImpl::CommunicationHistoryItemBaseImpl(std::shared_ptr<UnifiedFactory> factory)
    : UnifiedBusinessObjectImpl(std::move(factory), className) {}

CommunicationHistoryItemBaseImpl::CommunicationHistoryItemBaseImpl(std::shared_ptr<UnifiedFactory> factory, bool flag)
    : UnifiedBusinessObjectImpl(std::move(factory), flag, className) {}

CommunicationHistoryItemBaseImpl::~CommunicationHistoryItemBaseImpl() = default;

void CommunicationHistoryItemBaseImpl::addObserver(std::weak_ptr<CommunicationHistoryItemObserver> observer) {
    // Typed observers go into the framework's one list under their base type. The converted weak
    // pointer shares the original's ownership record, so registering keeps no observer alive.
    UnifiedBusinessObjectImpl::addObserver(std::weak_ptr<UnifiedBusinessObjectObserver>(observer));
}

void CommunicationHistoryItemBaseImpl::removeObserver(std::weak_ptr<CommunicationHistoryItemObserver> observer) {
    UnifiedBusinessObjectImpl::removeObserver(std::weak_ptr<UnifiedBusinessObjectObserver>(observer));
}

std::shared_ptr<CommunicationHistoryItemNotifiers>
CommunicationHistoryItemBaseImpl::getCommunicationHistoryItemNotifiers() {
    // Must come before the cast: it fills notifierSet on the first call and leaves it alone
    // afterwards, so later callers get the same set.
    initNotifiers();
    return std::dynamic_pointer_cast<CommunicationHistoryItemNotifiers>(notifierSet);
}

std::string CommunicationHistoryItemBaseImpl::getGuid() {
    return UnifiedBusinessObjectImpl::getGuid();
}

void CommunicationHistoryItemBaseImpl::initNotifiers() {
    // The item owns the set, while the observer list refers back to it only weakly, so the two
    // form no ownership cycle. Registered as an observer, the set receives the item's change
    // callbacks and passes them on to its notifiers.
    installNotifierSet<CommunicationHistoryItemNotifiersImpl, CommunicationHistoryItemObserver>(notifierSet, *this);
}

// getX, setX and fireX of every property.
#define OM_CLASS CommunicationHistoryItemBaseImpl
// Read by the member-defining macros while the property list below is expanded, so it must be
// defined before the include.
#define OM_OBSERVER CommunicationHistoryItemObserver
#define OM_SCALAR OM_DEFINE_MEMBERS_SCALAR
#define OM_LIST OM_DEFINE_MEMBERS_LIST
#include "objectmodel/CommunicationHistoryItemProperties.def"
#undef OM_OBSERVER
#undef OM_CLASS

} // namespace MivoUnified
