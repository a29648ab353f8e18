// The service's notifier set: generated notifier getters and callbacks.
#include "objectmodel/CommunicationHistoryServiceNotifiersImpl.h"

namespace MivoUnified {

// Instantiates the list notifier for history items here, together with its connection class below;
// the two belong together, since the connection type takes the notifier type as a parameter.
template class PropertyListNotifierImpl<CommunicationHistoryItem>;
template class PropertyNotifierConnectionImpl<PropertyListNotifier<CommunicationHistoryItem>::Callback,
                                              PropertyListNotifierImpl<CommunicationHistoryItem>>;

CommunicationHistoryServiceNotifiersImpl::CommunicationHistoryServiceNotifiersImpl() = default;

CommunicationHistoryServiceNotifiersImpl::~CommunicationHistoryServiceNotifiersImpl() = default;

// getXNotifier and OnXChanged of every property.
#define OM_CLASS CommunicationHistoryServiceNotifiersImpl
#define OM_SCALAR OM_DEFINE_NOTIFIER_MEMBERS_SCALAR
#define OM_LIST OM_DEFINE_NOTIFIER_MEMBERS_LIST
#include "objectmodel/CommunicationHistoryServiceProperties.def"
#undef OM_CLASS

void CommunicationHistoryServiceNotifiersImpl::OnInfoChanged() {
// Redefines the two macros so that this second pass over the property list produces the
// announcements for a whole-object change. A property added to the .def file is thus covered here
// as well as in the generated getters and callbacks.
#define OM_SCALAR OM_ANNOUNCE_WHOLE_CHANGE_SCALAR
#define OM_LIST OM_ANNOUNCE_WHOLE_CHANGE_LIST
#include "objectmodel/CommunicationHistoryServiceProperties.def"
}

std::shared_ptr<CommunicationHistoryServiceNotifiersImpl> CommunicationHistoryServiceNotifiersImpl::shared_from_this() {
    // Hides the base version to return this class's type. The result shares ownership with the
    // existing owners, so holding it keeps the set alive.
    return std::dynamic_pointer_cast<CommunicationHistoryServiceNotifiersImpl>(
        UnifiedBusinessObjectNotifiersImpl::shared_from_this());
}

} // namespace MivoUnified
