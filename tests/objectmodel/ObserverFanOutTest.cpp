// The observer fan-out: which observers a snapshot keeps, and callbacks made with the lock released.
#include "objectmodel/ObserverFanOut.h"

#include "objectmodel/UnifiedService.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <pthread.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace MivoUnified;
using ::testing::ElementsAre;

/// An observer of the base interface only: a fan-out for service observers must skip it.
class BaseObserver : public virtual UnifiedBusinessObjectObserver {
public:
    explicit BaseObserver(std::string name) : name(std::move(name)) {}
    void OnInfoChanged() override {}
    void OnGuidChanged() override {}

    const std::string name;
};

class ServiceObserver : public BaseObserver, public virtual UnifiedServiceObserver {
public:
    using BaseObserver::BaseObserver;
    void OnBulkUpdateInProgressChanged() override {}
};

/// The names of the observers the list still holds, in list order ("expired" for dead entries).
std::vector<std::string> namesIn(const ObserverList& list) {
    std::vector<std::string> names;
    for (const auto& entry : list) {
        const auto observer = std::dynamic_pointer_cast<BaseObserver>(entry.lock());
        names.push_back(observer ? observer->name : "expired");
    }
    return names;
}

TEST(ObserverFanOutTest, SnapshotKeepsLiveObserversOfTheInterfaceAndCutsExpiredOnes) {
    struct Case {
        const char* name;
        std::vector<std::string> entries;  // "-x": expired, "f-x": base interface only, else a service observer
        std::vector<std::string> called;
        std::vector<std::string> remaining;
    };
    const std::vector<Case> cases = {
        {"empty list", {}, {}, {}},
        // The last entry under review takes the expired entry's place and is examined next.
        {"first of three expired", {"-a", "b", "c"}, {"c", "b"}, {"c", "b"}},
        {"only expired", {"-a", "-b"}, {}, {}},
        {"foreign observer skipped and kept", {"a", "f-b", "c"}, {"a", "c"}, {"a", "f-b", "c"}},
        {"mixed", {"a", "-b", "f-c", "-d", "e"}, {"a", "e"}, {"a", "e", "f-c"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::shared_ptr<BaseObserver>> owners;
        ObserverList list;
        for (const auto& entry : c.entries) {
            std::shared_ptr<BaseObserver> observer;
            if (entry.starts_with("f-")) {
                observer = std::make_shared<BaseObserver>(entry);
            } else {
                observer = std::make_shared<ServiceObserver>(entry);
            }
            list.push_back(std::weak_ptr<UnifiedBusinessObjectObserver>(observer));
            if (!entry.starts_with("-")) {
                owners.push_back(observer);
            }
        }
        mivo::Mutex mutex;

        std::vector<std::string> called;
        notifyObservers<UnifiedServiceObserver>(&list, mutex, [&](UnifiedServiceObserver& observer) {
            called.push_back(dynamic_cast<BaseObserver&>(observer).name);
        });

        EXPECT_EQ(called, c.called);
        EXPECT_EQ(namesIn(list), c.remaining);
    }
}

TEST(ObserverFanOutTest, CallbacksRunWithTheLockReleased) {
    mivo::Mutex mutex;
    ObserverList list;
    const auto observer = std::make_shared<ServiceObserver>("a");
    const auto late = std::make_shared<ServiceObserver>("late");
    list.push_back(std::weak_ptr<UnifiedBusinessObjectObserver>(observer));

    int lockedElsewhere = -1;
    std::vector<std::string> called;
    notifyObservers<UnifiedServiceObserver>(&list, mutex, [&](UnifiedServiceObserver& each) {
        called.push_back(dynamic_cast<BaseObserver&>(each).name);
        // Another thread can take the lock: the fan-out does not hold it now.
        std::thread other([&] {
            lockedElsewhere = pthread_mutex_trylock(mutex.native());
            if (lockedElsewhere == 0) {
                pthread_mutex_unlock(mutex.native());
            }
        });
        other.join();
        // A callback may register observers of the same object; they are first called next time.
        mivo::ScopedLock guard(mutex);
        list.push_back(std::weak_ptr<UnifiedBusinessObjectObserver>(late));
    });

    EXPECT_EQ(lockedElsewhere, 0);
    EXPECT_THAT(called, ElementsAre("a"));
    EXPECT_THAT(namesIn(list), ElementsAre("a", "late"));
}

} // namespace
