// The system service and its reset-data manager.
#include "ServicesFramework/InProcessSystemService.h"

#include "support/PlainMutex.h"

#include <algorithm>
#include <utility>

namespace MivoUnified {

// Keeps a list of reset-data callbacks and runs them on request, and offers that list through a
// system service whose answers can be set from outside. The service creates one manager in its
// constructor and hands out that same object for its whole life. Manager and service each guard
// their own state with their own m_lock.
InProcessResetDataManager::InProcessResetDataManager() = default;

InProcessResetDataManager::~InProcessResetDataManager() = default;

void InProcessResetDataManager::addResetDataCallback(std::shared_ptr<ProviderResetDataCallback> callback) {
    if (!callback) {
        return;
    }
    mivo::PlainLock guard(m_lock);
    // Matching is by pointer, so adding the same callback twice still gives one call per reset.
    if (std::find(m_callbacks.begin(), m_callbacks.end(), callback) == m_callbacks.end()) {
        m_callbacks.push_back(std::move(callback));
    }
}

void InProcessResetDataManager::removeResetDataCallback(std::shared_ptr<ProviderResetDataCallback> callback) {
    // Declared before the guard so that the callback, if this was its last owner, dies after the
    // lock is released.
    std::shared_ptr<ProviderResetDataCallback> released;
    mivo::PlainLock guard(m_lock);
    auto found = std::find(m_callbacks.begin(), m_callbacks.end(), callback);
    if (found == m_callbacks.end()) {
        return;
    }
    released = std::move(*found);
    m_callbacks.erase(found);
}

std::size_t InProcessResetDataManager::resetUserData(int reason) {
    std::vector<std::shared_ptr<ProviderResetDataCallback>> callbacks;
    {
        mivo::PlainLock guard(m_lock);
        // Running from a copy lets a callback add or remove callbacks without meeting the held
        // lock. One removed during the pass is still called; one added waits for the next reset.
        callbacks = m_callbacks;
    }
    for (const auto& callback : callbacks) {
        callback->onResetData(reason);
    }
    // Counts the copy: if one of three callbacks removes itself, this returns 3 while
    // callbackCount() then gives 2.
    return callbacks.size();
}

std::size_t InProcessResetDataManager::callbackCount() const {
    mivo::PlainLock guard(m_lock);
    return m_callbacks.size();
}

InProcessSystemService::InProcessSystemService()
    : ClientServiceBase("InProcessSystemService"), m_resetDataManager(std::make_shared<InProcessResetDataManager>()) {}

InProcessSystemService::~InProcessSystemService() = default;

void InProcessSystemService::setExtendedJidLookup(bool extended) {
    mivo::PlainLock guard(m_lock);
    m_extendedJidLookup = extended;
}

void InProcessSystemService::setResetDataManagerAvailable(bool available) {
    mivo::PlainLock guard(m_lock);
    m_resetDataManagerAvailable = available;
}

bool InProcessSystemService::isExtendedJidLookup() {
    recordCall("isExtendedJidLookup");
    mivo::PlainLock guard(m_lock);
    return m_extendedJidLookup;
}

std::shared_ptr<ResetDataManager> InProcessSystemService::getResetDataManager() {
    recordCall("getResetDataManager");
    mivo::PlainLock guard(m_lock);
    if (!m_resetDataManagerAvailable) {
        // Only the answer changes: the manager and its callbacks stay, and reappear once
        // availability is set back.
        return nullptr;
    }
    return m_resetDataManager;
}

} // namespace MivoUnified
