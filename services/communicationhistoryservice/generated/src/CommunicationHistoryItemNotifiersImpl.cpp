// The history item's notifier set: generated notifier getters and callbacks.
#include "objectmodel/CommunicationHistoryItemNotifiersImpl.h"

namespace MivoUnified {

// Explicit instantiation emits the list notifier's members for Contact in this source file, so
// code that sees only their declarations can link against them.
template class PropertyListNotifierImpl<Contact>;
template class PropertyNotifierConnectionImpl<PropertyListNotifier<Contact>::Callback,
                                              PropertyListNotifierImpl<Contact>>;

CommunicationHistoryItemNotifiersImpl::CommunicationHistoryItemNotifiersImpl() = default;

CommunicationHistoryItemNotifiersImpl::~CommunicationHistoryItemNotifiersImpl() = default;

// getXNotifier and OnXChanged of every property.
#define OM_CLASS CommunicationHistoryItemNotifiersImpl
#define OM_SCALAR OM_DEFINE_NOTIFIER_MEMBERS_SCALAR
#define OM_LIST OM_DEFINE_NOTIFIER_MEMBERS_LIST
#include "objectmodel/CommunicationHistoryItemProperties.def"
#undef OM_CLASS

void CommunicationHistoryItemNotifiersImpl::OnInfoChanged() {
// The same property list is expanded again, this time inside a function body, so its entries must
// yield statements instead of member definitions. Defining OM_SCALAR and OM_LIST anew here relies
// on the .def file having undefined them after the earlier include.
#define OM_SCALAR OM_ANNOUNCE_WHOLE_CHANGE_SCALAR
#define OM_LIST OM_ANNOUNCE_WHOLE_CHANGE_LIST
#include "objectmodel/CommunicationHistoryItemProperties.def"
}

std::shared_ptr<CommunicationHistoryItemNotifiersImpl> CommunicationHistoryItemNotifiersImpl::shared_from_this() {
    // The base holds the enable_shared_from_this record and returns its own type, hence the cast
    // down. Calling this in a constructor throws std::bad_weak_ptr, as no shared pointer owns the
    // set yet.
    return std::dynamic_pointer_cast<CommunicationHistoryItemNotifiersImpl>(
        UnifiedBusinessObjectNotifiersImpl::shared_from_this());
}

} // namespace MivoUnified
