#pragma once
// The property-holding base of history items: the fourteen properties with their getters,
// setters and fire operations, and the item's notifier set. Setters never notify: the owner calls
// the setter, then the fire operation, which tells every live observer (the notifier set too).
//
// Threads: the framework base locks the observer list (addObserver/removeObserver from any
// thread; fire operations snapshot it under that lock and call out after releasing it). The
// property fields and the notifier set are not locked: an item is built and fired on the services
// dispatcher thread and read by clients only after it has been published.
#include "MivoExport.h"
#include "ServicesFramework/UnifiedBusinessObjectImpl.h"
#include "objectmodel/CommunicationHistoryItem.h"

#include <memory>
#include <string>

namespace MivoUnified {

class UnifiedFactory;

class MIVO_EXPORT CommunicationHistoryItemBaseImpl : public UnifiedBusinessObjectImpl,
                                                     public virtual CommunicationHistoryItem {
public:
    explicit CommunicationHistoryItemBaseImpl(std::shared_ptr<UnifiedFactory> factory);
    /// The flag goes unchanged to the framework base (true for items of a whole-list build).
    CommunicationHistoryItemBaseImpl(std::shared_ptr<UnifiedFactory> factory, bool flag);
    ~CommunicationHistoryItemBaseImpl() override;

    using UnifiedBusinessObjectImpl::addObserver;
    using UnifiedBusinessObjectImpl::removeObserver;
    /// Registered as a weak UnifiedBusinessObjectObserver; the item never owns its observers.
    void addObserver(std::weak_ptr<CommunicationHistoryItemObserver> observer) override;
    void removeObserver(std::weak_ptr<CommunicationHistoryItemObserver> observer) override;
    /// Creates the notifier set on first use (CommunicationHistoryItemNotifiersImpl) and gives it.
    std::shared_ptr<CommunicationHistoryItemNotifiers> getCommunicationHistoryItemNotifiers() override;

    std::string getGuid() override;
    std::string getInterfaceName() override { return CommunicationHistoryItem::getInterfaceName(); }

    // Per property (CommunicationHistoryItemProperties.def, in property order), shown for IsRead:
    //   bool getIsRead() override;     the stored value (strings by copy, participants shared)
    //   virtual void setIsRead(bool);  stores the value; never notifies. setRemoteParticipants
    //                                  given null stores an empty vector.
    //   void fireIsRead();             OnIsReadChanged() on every live CommunicationHistoryItemObserver
    // The list property: fireRemoteParticipants(added, removed) calls
    // OnRemoteParticipantsChanged(added, removed). Every getter, setter and fire operation calls
    // EnsureUpdateAccess(true) first. The setters follow the framework base's own virtual slots,
    // in property order.
#define OM_SCALAR OM_DECLARE_MEMBERS_SCALAR
#define OM_LIST OM_DECLARE_MEMBERS_LIST
#include "objectmodel/CommunicationHistoryItemProperties.def"

protected:
    /// Makes the notifier set and registers it as an observer of this item (once).
    void initNotifiers() override;

    // The values, one field per property (m_EventId ... m_LineID): zero, false, empty strings,
    // no local participant and an empty remote-participant vector at construction.
#define OM_SCALAR OM_FIELD_SCALAR
#define OM_LIST OM_FIELD_LIST
#include "objectmodel/CommunicationHistoryItemProperties.def"

private:
    /// "CommunicationHistoryItemBaseImpl", the class name given to the framework base.
    static const std::string className;
};

} // namespace MivoUnified
