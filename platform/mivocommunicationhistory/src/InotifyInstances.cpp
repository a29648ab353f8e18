// Kept inotify instances: a few, under one lock, for the process that kept them.
#include "InotifyInstances.h"

#include "support/PlainMutex.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <array>
#include <vector>

namespace mivo::internal::inotify_instances {
namespace {

// Enough for the stores a process opens at once (the plug-in's and an inspection beside it).
constexpr std::size_t kMostKept = 4;

struct Kept {
    mivo::PlainMutex mutex;
    pid_t owner GUARDED_BY(mutex) = 0; ///< the process the instances belong to
    std::vector<int> instances GUARDED_BY(mutex);
};

// Never destroyed: a watch may go while the process exits.
Kept& kept() {
    static Kept* instances = new Kept;
    return *instances;
}

} // namespace

int take() {
    Kept& all = kept();
    {
        mivo::PlainLock lock(all.mutex);
        if (all.owner != ::getpid()) {
            // Inherited through fork: the parent reads these. Closing a copy only drops it.
            for (const int inherited : all.instances) {
                ::close(inherited);
            }
            all.instances.clear();
            all.owner = ::getpid();
        }
        if (!all.instances.empty()) {
            const int instance = all.instances.back();
            all.instances.pop_back();
            return instance;
        }
    }
    return ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
}

void give(int instance) {
    if (instance < 0) {
        return;
    }
    // The removal of the last watch queued its IN_IGNORED; nothing of the old watch reaches the
    // next one.
    alignas(inotify_event) std::array<char, 4096> buffer{};
    while (::read(instance, buffer.data(), buffer.size()) > 0) {
    }
    Kept& all = kept();
    {
        mivo::PlainLock lock(all.mutex);
        if (all.owner == ::getpid() && all.instances.size() < kMostKept) {
            all.instances.push_back(instance);
            return;
        }
    }
    ::close(instance);
}

} // namespace mivo::internal::inotify_instances
