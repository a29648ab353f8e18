#pragma once
// A thread-safe registry of listeners of type L, held weakly and ordered by ownership identity.
// Owners call their listeners on a copy taken with getListeners(), never under the lock, so a
// listener may add or remove listeners while it is being called.
#include "MivoExport.h"
#include "support/ReadWriteLock.h"

#include <memory>
#include <set>

namespace mivo {

// Exported so that every module shares one type identity for each registry type.
template <class L>
class MIVO_EXPORT Listenable {
public:
    using ListenerSet = std::set<std::weak_ptr<L>, std::owner_less<std::weak_ptr<L>>>;

    Listenable() = default;
    virtual ~Listenable() = default;
    Listenable(const Listenable&) = delete;
    Listenable& operator=(const Listenable&) = delete;

    /// Registers the listener once; adding the same object again changes nothing. Any thread.
    void addListener(std::shared_ptr<L> listener) {
        WriteLock guard(m_lock);
        m_listeners.insert(std::weak_ptr<L>(listener));
    }

    /// Removes the listener if registered. Any thread.
    void removeListener(std::shared_ptr<L> listener) {
        WriteLock guard(m_lock);
        auto range = m_listeners.equal_range(std::weak_ptr<L>(listener));
        m_listeners.erase(range.first, range.second);
    }

protected:
    /// A copy of the registered entries, expired ones included. Any thread.
    ListenerSet getListeners() const {
        ReadLock guard(m_lock);
        return m_listeners;
    }

    /// The number of entries, expired ones included. Any thread.
    int countOfListeners() const {
        ReadLock guard(m_lock);
        return static_cast<int>(m_listeners.size());
    }

private:
    ListenerSet m_listeners GUARDED_BY(m_lock);
    mutable ReadWriteLock m_lock;
};

} // namespace mivo
