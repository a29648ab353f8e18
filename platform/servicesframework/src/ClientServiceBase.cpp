// Trivial business-object answers and the call log of the in-process client services.
#include "ServicesFramework/ClientServiceBase.h"

#include "FrameworkInternal.h"
#include "support/PlainMutex.h"

#include <algorithm>
#include <utility>

namespace MivoUnified {

// Keeps what the in-process services share: a log of calls with their arguments, a list of
// observers and a guid made once per object. Whether a call is logged is decided under the same
// lock that guards the list of calls, and readers get copies, so they can inspect them without
// holding it. Observers are held weakly under a separate lock; nothing here notifies them, and
// expired entries stay in the list until removed.
void ServiceCallLog::record(std::string name, std::vector<std::string> arguments) {
    mivo::PlainLock guard(m_lock);
    if (m_keeping) {
        m_calls.push_back({std::move(name), std::move(arguments)});
    }
}

void ServiceCallLog::setKeeping(bool keeping) {
    mivo::PlainLock guard(m_lock);
    m_keeping = keeping;
    // Cleared in the same hold of the lock that turns keeping off, so no concurrent record can
    // leave a call behind.
    if (!keeping) {
        m_calls.clear();
    }
}

std::vector<ServiceCall> ServiceCallLog::calls() const {
    mivo::PlainLock guard(m_lock);
    return m_calls;
}

std::vector<ServiceCall> ServiceCallLog::callsOf(const std::string& name) const {
    std::vector<ServiceCall> matching;
    mivo::PlainLock guard(m_lock);
    std::copy_if(m_calls.begin(), m_calls.end(), std::back_inserter(matching),
                 [&](const ServiceCall& call) { return call.name == name; });
    return matching;
}

void ServiceCallLog::clear() {
    mivo::PlainLock guard(m_lock);
    m_calls.clear();
}

ClientServiceBase::ClientServiceBase(std::string className)
    : m_className(std::move(className)), m_guid(internal::makeGuid()) {}

ClientServiceBase::~ClientServiceBase() = default;

void ClientServiceBase::addObserver(std::weak_ptr<UnifiedBusinessObjectObserver> observer) {
    mivo::PlainLock guard(m_observerLock);
    m_observers.push_back(std::move(observer));
}

void ClientServiceBase::removeObserver(std::weak_ptr<UnifiedBusinessObjectObserver> observer) {
    mivo::PlainLock guard(m_observerLock);
    // Compares owners instead of locking the pointers, so an observer that has already expired can
    // still be removed. Each entry of that owner goes, so one call undoes repeated adds.
    std::erase_if(m_observers, [&](const auto& entry) { return internal::sameOwner(entry, observer); });
}

void ClientServiceBase::addObserver(std::weak_ptr<UnifiedServiceObserver> observer) {
    // The converted pointer shares the same owner, which is what lets the matching removeObserver
    // find it.
    addObserver(std::weak_ptr<UnifiedBusinessObjectObserver>(observer));
}

void ClientServiceBase::removeObserver(std::weak_ptr<UnifiedServiceObserver> observer) {
    removeObserver(std::weak_ptr<UnifiedBusinessObjectObserver>(observer));
}

std::shared_ptr<UnifiedBusinessObjectNotifiers> ClientServiceBase::getUnifiedBusinessObjectNotifiers() {
    return nullptr;
}

std::shared_ptr<UnifiedServiceNotifiers> ClientServiceBase::getUnifiedServiceNotifiers() {
    return nullptr;
}

std::string ClientServiceBase::getGuid() {
    return m_guid;
}

std::string ClientServiceBase::toString() {
    return m_className + "{" + m_guid + "}";
}

bool ClientServiceBase::getBulkUpdateInProgress() {
    return false;
}

std::size_t ClientServiceBase::observerCount() const {
    mivo::PlainLock guard(m_observerLock);
    // Expired entries are skipped, not erased. An observer added twice counts twice.
    return static_cast<std::size_t>(
        std::count_if(m_observers.begin(), m_observers.end(), [](const auto& entry) { return !entry.expired(); }));
}

} // namespace MivoUnified
