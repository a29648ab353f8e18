#pragma once
// The notifier set of the communication history service: an observer of the service holding the
// CallEvents, ChatEvents and PowerEvent notifiers, each made on first request and fired by the
// matching observer callback. Owned by the service; registered with it by a weak reference.
// Not locked: used on the services dispatcher thread.
#include "MivoExport.h"
#include "objectmodel/CommunicationHistoryServiceNotifiers.h"
#include "objectmodel/CommunicationHistoryServiceObserver.h"
#include "objectmodel/PropertyNotifierImpl.h"
#include "objectmodel/UnifiedServiceNotifiersImpl.h"

#include <memory>

namespace MivoUnified {

class MIVO_EXPORT CommunicationHistoryServiceNotifiersImpl : public UnifiedServiceNotifiersImpl,
                                                             public virtual CommunicationHistoryServiceNotifiers,
                                                             public virtual CommunicationHistoryServiceObserver {
public:
    CommunicationHistoryServiceNotifiersImpl();
    ~CommunicationHistoryServiceNotifiersImpl() override;
    // Copies share their notifiers.
    CommunicationHistoryServiceNotifiersImpl(const CommunicationHistoryServiceNotifiersImpl&) = default;
    CommunicationHistoryServiceNotifiersImpl& operator=(const CommunicationHistoryServiceNotifiersImpl&) = default;

    // Per property (CommunicationHistoryServiceProperties.def):
    //   getCallEventsNotifier(), getChatEventsNotifier()  PropertyListNotifier<CommunicationHistoryItem>
    //   getPowerEventNotifier()                           PropertyNotifier
    // each made on first use; OnCallEventsChanged(added, removed), OnChatEventsChanged(added,
    // removed) and OnPowerEventChanged() fire their notifier if it exists.
#define OM_SCALAR OM_DECLARE_NOTIFIER_MEMBERS_SCALAR
#define OM_LIST OM_DECLARE_NOTIFIER_MEMBERS_LIST
#include "objectmodel/CommunicationHistoryServiceProperties.def"

    /// Each notifier that exists, in this order: fireReset on CallEvents, fireReset on ChatEvents,
    /// fire on PowerEvent.
    void OnInfoChanged() override;

    /// This set as its own class (std::bad_weak_ptr when it is not owned by a shared pointer).
    std::shared_ptr<CommunicationHistoryServiceNotifiersImpl> shared_from_this();

protected:
    // m_CallEventsNotifier, m_ChatEventsNotifier, m_PowerEventNotifier; empty until asked for.
#define OM_SCALAR OM_NOTIFIER_FIELD_SCALAR
#define OM_LIST OM_NOTIFIER_FIELD_LIST
#include "objectmodel/CommunicationHistoryServiceProperties.def"
};

// The event-list notifier and its connections, compiled once into the object model.
extern template class PropertyListNotifierImpl<CommunicationHistoryItem>;
extern template class PropertyNotifierConnectionImpl<PropertyListNotifier<CommunicationHistoryItem>::Callback,
                                                     PropertyListNotifierImpl<CommunicationHistoryItem>>;

} // namespace MivoUnified
