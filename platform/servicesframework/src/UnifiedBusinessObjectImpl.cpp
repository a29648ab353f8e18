// The framework's business-object base: guid, observer list and notifier-set access.
#include "ServicesFramework/UnifiedBusinessObjectImpl.h"

#include "FrameworkInternal.h"
#include "objectmodel/UnifiedBusinessObjectNotifiersImpl.h"
#include "support/PlainMutex.h"

#include <algorithm>
#include <mutex>
#include <unordered_set>
#include <utility>

namespace MivoUnified {
namespace {

/// The shared copy of a class name. Objects are made by the thousand under a handful of names, so
/// each thread remembers the last name it was given and finds it again without the table's lock.
const std::string* internClassName(const std::string& className) {
    thread_local const std::string* last = nullptr;
    if (last != nullptr && *last == className) {
        return last;
    }
    static mivo::PlainMutex lock;
    // Node-based: the address of a name stays valid while others are added. Never emptied.
    static std::unordered_set<std::string>* const names = new std::unordered_set<std::string>();
    mivo::PlainLock guard(lock);
    last = &*names->insert(className).first;
    return last;
}

/// Makes `slot`'s object with `make` unless another thread has set it first; gives the one kept.
template <class T, class Make>
T* makeOnce(std::atomic<T*>& slot, Make make) {
    T* current = slot.load(std::memory_order_acquire);
    if (current != nullptr) {
        return current;
    }
    T* made = make();
    if (slot.compare_exchange_strong(current, made, std::memory_order_acq_rel, std::memory_order_acquire)) {
        return made;
    }
    delete made;  // another thread was first; `current` holds its object
    return current;
}

} // namespace

UnifiedBusinessObjectImpl::OnDemandMutex::~OnDemandMutex() { delete m_mutex.load(std::memory_order_acquire); }

UnifiedBusinessObjectImpl::OnDemandMutex::operator mivo::Mutex&() const {
    return *makeOnce(m_mutex, [] { return new mivo::Mutex(); });
}

UnifiedBusinessObjectImpl::UnifiedBusinessObjectImpl(std::shared_ptr<UnifiedFactory> factory,
                                                     const std::string& className)
    : UnifiedBusinessObjectImpl(std::move(factory), false, className) {}

UnifiedBusinessObjectImpl::UnifiedBusinessObjectImpl(std::shared_ptr<UnifiedFactory> factory, bool flag,
                                                     const std::string& className)
    : unifiedFactory(std::move(factory)), m_className(internClassName(className)), m_bulkCreated(flag) {}

UnifiedBusinessObjectImpl::~UnifiedBusinessObjectImpl() { delete m_guid.load(std::memory_order_acquire); }

void UnifiedBusinessObjectImpl::addObserver(std::weak_ptr<UnifiedBusinessObjectObserver> observer) {
    mivo::ScopedLock guard(observerMutex);
    observerList.push_back(std::move(observer));
}

void UnifiedBusinessObjectImpl::removeObserver(std::weak_ptr<UnifiedBusinessObjectObserver> observer) {
    mivo::ScopedLock guard(observerMutex);
    std::erase_if(observerList, [&](const auto& entry) { return internal::sameOwner(entry, observer); });
}

namespace {

// The notifier set's class lives in the plug-in, so this library must not need its type
// information, which the sanitizer's dynamic-type check of a conversion to a virtual base would
// ask for. The conversion itself is an ordinary upcast.
__attribute__((no_sanitize("vptr"))) UnifiedBusinessObjectNotifiers* asNotifiers(
    UnifiedBusinessObjectNotifiersImpl* notifiers) {
    return notifiers;
}

} // namespace

std::shared_ptr<UnifiedBusinessObjectNotifiers> UnifiedBusinessObjectImpl::getUnifiedBusinessObjectNotifiers() {
    initNotifiers();
    if (!notifierSet) {
        return nullptr;
    }
    // Shares notifierSet's ownership; no conversion of the shared pointer's type takes place.
    return std::shared_ptr<UnifiedBusinessObjectNotifiers>(notifierSet, asNotifiers(notifierSet.get()));
}

std::string UnifiedBusinessObjectImpl::getGuid() {
    return *makeOnce(m_guid, [] { return new const std::string(internal::makeGuid()); });
}

std::string UnifiedBusinessObjectImpl::toString() {
    return *m_className + "{" + getGuid() + "}";
}

void UnifiedBusinessObjectImpl::notifyInfoChanged() {
    std::vector<std::shared_ptr<UnifiedBusinessObjectObserver>> live;
    {
        mivo::ScopedLock guard(observerMutex);
        std::erase_if(observerList, [&](const auto& entry) {
            auto observer = entry.lock();
            if (!observer) {
                return true;
            }
            live.push_back(std::move(observer));
            return false;
        });
    }
    // Called outside the lock, so an observer may add or remove observers of this object.
    for (const auto& observer : live) {
        observer->OnInfoChanged();
    }
}

void UnifiedBusinessObjectImpl::commitToServicesDispatcher() {}

void UnifiedBusinessObjectImpl::EnsureUpdateAccess(bool /*forUpdate*/) const {}

} // namespace MivoUnified
