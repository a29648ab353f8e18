#pragma once
// The framework's base of every published object: a guid, the observer list and the notifier
// set. The observer list is guarded by observerMutex; notifierSet is not locked (its users run on
// the services dispatcher thread).
//
// Most published objects (the items of a list of thousands) are never observed and never asked for
// their guid, so neither is made until first used: the guid text on the first getGuid or toString,
// the system mutex on the first lock of observerMutex. Both are made race-free from any thread.
#include "MivoExport.h"
#include "objectmodel/UnifiedBusinessObject.h"
#include "support/Mutex.h"

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace MivoUnified {

class UnifiedFactory;
class UnifiedBusinessObjectNotifiersImpl;

class MIVO_EXPORT UnifiedBusinessObjectImpl : public virtual UnifiedBusinessObject {
public:
    /// A Mutex made on its first use, locked as one: it converts to the Mutex itself. Any thread.
    class MIVO_EXPORT CAPABILITY("mutex") OnDemandMutex {
    public:
        OnDemandMutex() = default;
        ~OnDemandMutex();
        OnDemandMutex(const OnDemandMutex&) = delete;
        OnDemandMutex& operator=(const OnDemandMutex&) = delete;

        // NOLINTNEXTLINE(google-explicit-constructor): used where a Mutex is
        operator mivo::Mutex&() const RETURN_CAPABILITY(this);

    private:
        mutable std::atomic<mivo::Mutex*> m_mutex{nullptr};  ///< set once, by the first user
    };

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
    std::vector<std::weak_ptr<UnifiedBusinessObjectObserver>> observerList GUARDED_BY(observerMutex);
    mutable OnDemandMutex observerMutex;
    std::shared_ptr<UnifiedBusinessObjectNotifiersImpl> notifierSet;  ///< services dispatcher only

private:
    /// One shared copy per distinct class name, kept for the life of the process.
    const std::string* m_className;
    /// The guid text, made by the first getGuid or toString (any thread) and never changed.
    mutable std::atomic<const std::string*> m_guid{nullptr};
    bool m_bulkCreated = false;
};

} // namespace MivoUnified
