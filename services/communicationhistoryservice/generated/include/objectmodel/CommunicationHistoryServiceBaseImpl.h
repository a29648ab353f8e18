#pragma once
// The property-holding base of the communication history service: the call list, the chat list
// and the power event, with their getters, setters and fire operations, and the service's
// notifier set. Setters never notify: the owner replaces (or changes in place) a list, then fires.
//
// Threads: only the observer list is locked (by the framework base, while a fan-out takes its
// snapshot; observers are called after the lock is released). The fields and the notifier set
// are not locked: they are read, replaced and fired on the services dispatcher thread only.
#include "MivoExport.h"
#include "objectmodel/CommunicationHistoryService.h"
#include "objectmodel/UnifiedServiceImpl.h"

#include <memory>
#include <string>

namespace MivoUnified {

class UnifiedFactory;

class MIVO_EXPORT CommunicationHistoryServiceBaseImpl : public UnifiedServiceImpl,
                                                        public virtual CommunicationHistoryService {
public:
    explicit CommunicationHistoryServiceBaseImpl(std::shared_ptr<UnifiedFactory> factory);
    /// The flag goes unchanged to the framework base.
    CommunicationHistoryServiceBaseImpl(std::shared_ptr<UnifiedFactory> factory, bool flag);
    ~CommunicationHistoryServiceBaseImpl() override;

    using UnifiedServiceImpl::addObserver;
    using UnifiedServiceImpl::removeObserver;
    /// Registered as a weak UnifiedBusinessObjectObserver; the service never owns its observers.
    void addObserver(std::weak_ptr<CommunicationHistoryServiceObserver> observer) override;
    void removeObserver(std::weak_ptr<CommunicationHistoryServiceObserver> observer) override;
    /// Creates the notifier set on first use (CommunicationHistoryServiceNotifiersImpl) and gives
    /// it; the same object as getUnifiedServiceNotifiers() gives.
    std::shared_ptr<CommunicationHistoryServiceNotifiers> getCommunicationHistoryServiceNotifiers() override;

    std::string getGuid() override;
    std::string getInterfaceName() override { return CommunicationHistoryService::getInterfaceName(); }

    // Per property (CommunicationHistoryServiceProperties.def, in property order):
    //   CommunicationHistoryItemList getCallEvents() override;  the stored pointer itself
    //   virtual void setCallEvents(CommunicationHistoryItemList); replaces it; notifies nobody;
    //                                                  null stores an empty vector instead
    //   void fireCallEvents(added, removed);           OnCallEventsChanged(added, removed) on
    //                                                  every live CommunicationHistoryServiceObserver
    // and the same for ChatEvents; int getPowerEvent(), virtual void setPowerEvent(int) and
    // void firePowerEvent() (OnPowerEventChanged()). Every one calls EnsureUpdateAccess(true)
    // first. The setters follow UnifiedServiceImpl's own virtual slots, in property order.
#define OM_SCALAR OM_DECLARE_MEMBERS_SCALAR
#define OM_LIST OM_DECLARE_MEMBERS_LIST
#include "objectmodel/CommunicationHistoryServiceProperties.def"

protected:
    /// Makes the notifier set and registers it as an observer of this service (once).
    void initNotifiers() override;

    // The values (m_CallEvents, m_ChatEvents, m_PowerEvent): two empty vectors and 0 at
    // construction. Services dispatcher only.
#define OM_SCALAR OM_FIELD_SCALAR
#define OM_LIST OM_FIELD_LIST
#include "objectmodel/CommunicationHistoryServiceProperties.def"

private:
    /// "CommunicationHistoryServiceBaseImpl", the class name given to the service base.
    static const std::string className;
};

} // namespace MivoUnified
