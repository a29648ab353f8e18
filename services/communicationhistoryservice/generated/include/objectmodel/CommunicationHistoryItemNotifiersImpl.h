#pragma once
// The notifier set of a history item: an observer of the item holding one notifier per property,
// each made on first request and fired by the matching observer callback. Owned by the item;
// registered with it by a weak reference. Not locked: used on the services dispatcher thread.
#include "MivoExport.h"
#include "objectmodel/CommunicationHistoryItemNotifiers.h"
#include "objectmodel/CommunicationHistoryItemObserver.h"
#include "objectmodel/PropertyNotifierImpl.h"
#include "objectmodel/UnifiedBusinessObjectNotifiersImpl.h"

#include <memory>

namespace MivoUnified {

class MIVO_EXPORT CommunicationHistoryItemNotifiersImpl : public UnifiedBusinessObjectNotifiersImpl,
                                                          public virtual CommunicationHistoryItemNotifiers,
                                                          public virtual CommunicationHistoryItemObserver {
public:
    CommunicationHistoryItemNotifiersImpl();
    ~CommunicationHistoryItemNotifiersImpl() override;
    // Copies share their notifiers.
    CommunicationHistoryItemNotifiersImpl(const CommunicationHistoryItemNotifiersImpl&) = default;
    CommunicationHistoryItemNotifiersImpl& operator=(const CommunicationHistoryItemNotifiersImpl&) = default;

    // Per property (CommunicationHistoryItemProperties.def), shown for IsRead:
    //   std::shared_ptr<PropertyNotifier> getIsReadNotifier() override;  made on first use
    //   void OnIsReadChanged() override;                                  fires it if it exists
    // RemoteParticipants: a PropertyListNotifier<Contact>, fired with (added, removed).
#define OM_SCALAR OM_DECLARE_NOTIFIER_MEMBERS_SCALAR
#define OM_LIST OM_DECLARE_NOTIFIER_MEMBERS_LIST
#include "objectmodel/CommunicationHistoryItemProperties.def"

    /// In property order, each notifier that exists: fire, or fireReset for RemoteParticipants.
    void OnInfoChanged() override;

    /// This set as its own class (std::bad_weak_ptr when it is not owned by a shared pointer).
    std::shared_ptr<CommunicationHistoryItemNotifiersImpl> shared_from_this();

protected:
    // One notifier per property (m_EventIdNotifier ... m_LineIDNotifier), empty until asked for.
#define OM_SCALAR OM_NOTIFIER_FIELD_SCALAR
#define OM_LIST OM_NOTIFIER_FIELD_LIST
#include "objectmodel/CommunicationHistoryItemProperties.def"
};

// The remote-participant notifier and its connections, compiled once into the object model.
extern template class PropertyListNotifierImpl<Contact>;
extern template class PropertyNotifierConnectionImpl<PropertyListNotifier<Contact>::Callback,
                                                     PropertyListNotifierImpl<Contact>>;

} // namespace MivoUnified
