// Objects made in a block arena: their memory stays theirs until the last of them (or of the
// weak pointers to them) is gone, wherever that happens. The sanitizers of the dev build report
// memory freed too early or never.
#include "support/BlockArena.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <new>
#include <thread>
#include <vector>

namespace {

using mivo::BlockArena;
using mivo::BlockArenaAllocator;
using mivo::ScopedBlockArena;

/// A value that says whether its bytes are still its own, and counts its destructions.
struct Tagged {
    Tagged(std::uint64_t value, std::atomic<int>& destroyed) : value(value), check(~value), destroyed(destroyed) {}
    ~Tagged() { destroyed.fetch_add(1); }
    bool intact() const { return check == ~value; }

    std::uint64_t value;
    std::uint64_t check;
    std::atomic<int>& destroyed;
};

TEST(BlockArena, ObjectsOutliveTheirScopeAndGoWhenTheirLastHolderDoesOnAnyThread) {
    constexpr int kObjects = 5000;  // several blocks' worth
    std::atomic<int> destroyed{0};
    std::vector<std::shared_ptr<Tagged>> kept;
    std::weak_ptr<Tagged> watched;
    {
        const ScopedBlockArena arena;
        for (int i = 0; i < kObjects; ++i) {
            kept.push_back(arena.make<Tagged>(static_cast<std::uint64_t>(i), destroyed));
        }
        watched = kept.front();
    }
    for (int i = 0; i < kObjects; ++i) {
        ASSERT_TRUE(kept[static_cast<std::size_t>(i)]->intact()) << i;
    }

    // Half go on another thread, half here; the weak pointer outlives them all.
    std::vector<std::shared_ptr<Tagged>> otherHalf(kept.begin() + kObjects / 2, kept.end());
    kept.resize(kObjects / 2);
    std::thread other([&otherHalf] { otherHalf.clear(); });
    kept.clear();
    other.join();
    EXPECT_EQ(destroyed.load(), kObjects);
    EXPECT_EQ(watched.lock(), nullptr);
}

TEST(BlockArena, AnObjectLargerThanABlockGetsOneOfItsOwn) {
    std::atomic<int> destroyed{0};
    std::shared_ptr<std::array<std::uint64_t, 20000>> large;
    std::shared_ptr<Tagged> small;
    {
        const ScopedBlockArena arena;
        small = arena.make<Tagged>(1, destroyed);
        large = arena.make<std::array<std::uint64_t, 20000>>();
        large->fill(7);
    }
    EXPECT_TRUE(small->intact());
    EXPECT_EQ(large->back(), 7u);
    small.reset();
    EXPECT_EQ(large->front(), 7u);
}

TEST(BlockArena, AnArenaNothingWasMadeInGoesWithItsScope) {
    const ScopedBlockArena arena;
}

TEST(BlockArena, AlignmentBeyondWhatNewGivesIsRefused) {
    BlockArena* arena = BlockArena::open();
    EXPECT_THROW((void)arena->allocate(64, 2 * __STDCPP_DEFAULT_NEW_ALIGNMENT__), std::bad_alloc);
    void* memory = arena->allocate(64, alignof(std::max_align_t));
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(memory) % alignof(std::max_align_t), 0u);
    arena->deallocate();
    arena->close();
}

} // namespace
