#pragma once
// The framework's base of every published object: a guid, the observer list and the notifier
// set. The observer list is guarded by observerMutex; notifierSet is not locked (its users run on
// the services dispatcher thread).
#include "MivoExport.h"
#include "objectmodel/UnifiedBusinessObject.h"
#include "support/Mutex.h"

#include <memory>
#include <string>
#include <vector>

namespace MivoUnified {

class UnifiedFactory;
class UnifiedBusinessObjectNotifiersImpl;

class MIVO_EXPORT UnifiedBusinessObjectImpl : public virtual UnifiedBusinessObject {
public:
    UnifiedBusinessObjectImpl(std::shared_ptr<UnifiedFactory> factory, const std::string& className);
    /// The flag tells that the object was made as part of a whole-list build.
    UnifiedBusinessObjectImpl(std::shared_ptr<UnifiedFactory> factory, bool flag, const std::string& className);
    ~UnifiedBusinessObjectImpl() override;

    void addObserver(std::weak_ptr<UnifiedBusinessObjectObserver> observer) override;
    void removeObserver(std::weak_ptr<UnifiedBusinessObjectObserver> observer) override;
    /// Creates the notifier set on first use (initNotifiers) and returns it.
    std::shared_ptr<UnifiedBusinessObjectNotifiers> getUnifiedBusinessObjectNotifiers() override;
    std::string getGuid() override;
    /// The class name and guid.
    std::string toString() override;
    std::string getInterfaceName() override { return "UnifiedBusinessObject"; }

    /// True when made as part of a whole-list build.
    bool isBulkCreated() const { return m_bulkCreated; }

    /// Calls OnInfoChanged on every live observer (outside the lock). Framework use.
    void notifyInfoChanged();

protected:
    virtual void initNotifiers() = 0;
    virtual void commitToServicesDispatcher();

    /// The framework's access check before an object's state is read or changed. Objects here are
    /// owned by the services dispatcher thread; the check accepts every caller and changes nothing.
    void EnsureUpdateAccess(bool forUpdate) const;

    std::shared_ptr<UnifiedFactory> unifiedFactory;
    std::vector<std::weak_ptr<UnifiedBusinessObjectObserver>> observerList;  ///< guarded by observerMutex
    mutable mivo::Mutex observerMutex;
    std::shared_ptr<UnifiedBusinessObjectNotifiersImpl> notifierSet;  ///< services dispatcher only

private:
    std::string m_className;
    std::string m_guid;
    bool m_bulkCreated = false;
};

} // namespace MivoUnified
