// The framework's business-object base: guid, observer list and notifier-set access.
#include "ServicesFramework/UnifiedBusinessObjectImpl.h"

#include "FrameworkInternal.h"
#include "objectmodel/UnifiedBusinessObjectNotifiersImpl.h"

#include <algorithm>
#include <utility>

namespace MivoUnified {

UnifiedBusinessObjectImpl::UnifiedBusinessObjectImpl(std::shared_ptr<UnifiedFactory> factory,
                                                     const std::string& className)
    : UnifiedBusinessObjectImpl(std::move(factory), false, className) {}

UnifiedBusinessObjectImpl::UnifiedBusinessObjectImpl(std::shared_ptr<UnifiedFactory> factory, bool flag,
                                                     const std::string& className)
    : unifiedFactory(std::move(factory)), m_className(className), m_guid(internal::makeGuid()), m_bulkCreated(flag) {}

UnifiedBusinessObjectImpl::~UnifiedBusinessObjectImpl() = default;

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
    return m_guid;
}

std::string UnifiedBusinessObjectImpl::toString() {
    return m_className + "{" + m_guid + "}";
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
