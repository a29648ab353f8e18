#pragma once
// The observer fan-out behind every fire operation of the published objects.
//
//   fire thread:  lock observerMutex ─ walk observerList: keep live observers of the callback's
//                 interface in a snapshot, cut expired entries ─ unlock ─ call each snapshot entry
//
// Callbacks run outside the lock, so a callback may add or remove observers of the same object
// (from any thread). The snapshot keeps every observer it holds alive until the fan-out ends.
#include "objectmodel/UnifiedBusinessObject.h"
#include "support/Mutex.h"

#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

namespace MivoUnified {

using ObserverList = std::vector<std::weak_ptr<UnifiedBusinessObjectObserver>>;

/// Under `mutex`, which guards `list`: collects the live observers that implement Observer. The
/// list comes by pointer: the lock analysis lets an owner hand over its guarded list so without
/// holding the lock, which is taken here.
/// Walks the list from the front with a live count n: an expired entry is swapped with the last
/// entry still under review (which is examined next, so the snapshot's order can differ from the
/// list's), and the list is cut to its n live entries at the end. Observers of another interface
/// are skipped and stay registered.
template <class Observer>
std::vector<std::shared_ptr<Observer>> snapshotObservers(ObserverList* guarded, mivo::Mutex& mutex) {
    std::vector<std::shared_ptr<Observer>> snapshot;
    mivo::ScopedLock lock(mutex);
    ObserverList& list = *guarded;
    std::size_t i = 0;
    std::size_t n = list.size();
    while (i < n) {
        const auto observer = list[i].lock();
        if (!observer) {
            --n;
            std::swap(list[i], list[n]);
            continue;
        }
        if (auto typed = std::dynamic_pointer_cast<Observer>(observer)) {
            snapshot.push_back(std::move(typed));
        }
        ++i;
    }
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(n), list.end());
    return snapshot;
}

/// The fan-out: snapshot under the lock, then `callback(observer)` on each snapshot entry, in
/// snapshot order, with the lock released.
template <class Observer, class Callback>
void notifyObservers(ObserverList* list, mivo::Mutex& mutex, Callback&& callback) {
    const auto snapshot = snapshotObservers<Observer>(list, mutex);
    for (const auto& observer : snapshot) {
        callback(*observer);
    }
}

} // namespace MivoUnified
