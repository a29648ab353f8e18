#pragma once
// Tells from another thread whether a Mutex is free, without disturbing its holder.
#include "support/Mutex.h"

#include <thread>

namespace supporttest {

inline bool lockableFromAnotherThread(mivo::Mutex& mutex) {
    bool lockable = false;
    std::thread other([&] {
        lockable = pthread_mutex_trylock(mutex.native()) == 0;
        if (lockable) {
            pthread_mutex_unlock(mutex.native());
        }
    });
    other.join();
    return lockable;
}

} // namespace supporttest
