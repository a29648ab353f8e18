// The listener registry: one entry per object, expired listeners, changes made while listeners are called.
#include "support/Listenable.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

namespace {

struct Listener {
    int calls = 0;
};

// Opens the protected view of the registry, as an owner class does.
class Registry : public mivo::Listenable<Listener> {
public:
    using mivo::Listenable<Listener>::countOfListeners;
    using mivo::Listenable<Listener>::getListeners;
};

TEST(ListenableTest, AddsEachObjectOnceAndRemovesOnlyWhatWasAdded) {
    Registry registry;
    auto first = std::make_shared<Listener>();
    auto second = std::make_shared<Listener>();
    auto stranger = std::make_shared<Listener>();

    registry.addListener(first);
    registry.addListener(first);
    registry.addListener(second);
    EXPECT_EQ(registry.countOfListeners(), 2);

    registry.removeListener(stranger);
    EXPECT_EQ(registry.countOfListeners(), 2);

    registry.removeListener(first);
    EXPECT_EQ(registry.countOfListeners(), 1);
    auto remaining = registry.getListeners();
    ASSERT_EQ(remaining.size(), 1U);
    EXPECT_EQ(remaining.begin()->lock(), second);
}

// Entries are told apart by ownership: pointers that share one owner are one listener, even
// when they point at different objects.
TEST(ListenableTest, PointersSharingAnOwnerAreOneEntry) {
    struct Pair {
        Listener a;
        Listener b;
    };
    Registry registry;
    auto owner = std::make_shared<Pair>();
    registry.addListener(std::shared_ptr<Listener>(owner, &owner->a));
    registry.addListener(std::shared_ptr<Listener>(owner, &owner->b));
    EXPECT_EQ(registry.countOfListeners(), 1);
}

TEST(ListenableTest, ExpiredListenerStaysUntilRemoved) {
    Registry registry;
    auto listener = std::make_shared<Listener>();
    registry.addListener(listener);
    std::weak_ptr<Listener> watch = listener;
    listener.reset();

    EXPECT_EQ(registry.countOfListeners(), 1);
    auto copy = registry.getListeners();
    ASSERT_EQ(copy.size(), 1U);
    EXPECT_TRUE(copy.begin()->expired());
    EXPECT_TRUE(watch.expired()) << "the registry must not keep its listeners alive";
}

// Owners call listeners on the copy, so a listener may change the registry while it is called.
TEST(ListenableTest, ListenerCalledFromACopyMayRemoveItselfAndAddOthers) {
    Registry registry;
    auto self = std::make_shared<Listener>();
    auto added = std::make_shared<Listener>();
    registry.addListener(self);

    for (const auto& entry : registry.getListeners()) {
        if (auto listener = entry.lock()) {
            ++listener->calls;
            registry.removeListener(listener);
            registry.addListener(added);
        }
    }
    EXPECT_EQ(self->calls, 1);
    auto after = registry.getListeners();
    ASSERT_EQ(after.size(), 1U);
    EXPECT_EQ(after.begin()->lock(), added);
}

// Copies taken while another thread adds listeners are whole sets: never smaller than an earlier
// copy, never holding an entry that is not a registered listener.
TEST(ListenableTest, CopiesTakenDuringAdditionsAreConsistent) {
    constexpr int kListeners = 200;
    Registry registry;
    std::vector<std::shared_ptr<Listener>> listeners;
    for (int i = 0; i < kListeners; ++i) {
        listeners.push_back(std::make_shared<Listener>());
    }
    std::thread adder([&] {
        for (const auto& listener : listeners) {
            registry.addListener(listener);
        }
    });
    std::size_t previous = 0;
    for (int i = 0; i < kListeners; ++i) {
        auto copy = registry.getListeners();
        EXPECT_GE(copy.size(), previous);
        previous = copy.size();
        for (const auto& entry : copy) {
            EXPECT_FALSE(entry.expired());
        }
    }
    adder.join();
    EXPECT_EQ(registry.countOfListeners(), kListeners);
}

} // namespace
