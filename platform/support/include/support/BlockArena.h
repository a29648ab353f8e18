#pragma once
// Memory for many objects made together and let go together: handed out from large blocks in
// order, and given back all at once, when the last object made in it is gone.
//
// A list of thousands of records or items made one heap block each costs the allocator more than
// the objects cost to build, and as much again when the list is replaced and they are freed one
// by one (with the allocator's free lists merged along the way). Objects made through one arena
// take their memory from a few large blocks; freeing one only counts it; the blocks go when the
// count reaches zero. Memory of an object that goes early is kept until the rest of its arena
// goes, which bounds what is kept to one list's worth.
//
//   maker's thread: open ─ allocate, allocate, ... ─ close (gives up the maker's hold)
//   any thread:     each object's release ─ count down ─ the last one frees the blocks
//
// Threads: allocation happens on the maker's thread, before close; releases may come from any
// thread. The count is atomic; the blocks are touched again only by the last release.
#include "MivoExport.h"

#include <atomic>
#include <cstddef>
#include <memory>
#include <vector>

namespace mivo {

class MIVO_EXPORT BlockArena {
public:
    /// A new arena; the caller holds it until close().
    static BlockArena* open();
    /// Gives up the maker's hold: no more allocations; the arena goes with its last object.
    void close() noexcept;

    /// Memory for one object, counted as live until deallocate. The maker's thread, before close.
    /// Alignments above the default of new are refused with std::bad_alloc.
    void* allocate(std::size_t bytes, std::size_t alignment);
    /// Counts one object as gone. Any thread.
    void deallocate() noexcept;

    BlockArena(const BlockArena&) = delete;
    BlockArena& operator=(const BlockArena&) = delete;

private:
    static constexpr std::size_t kBlockBytes = 64 * 1024;

    BlockArena() = default;
    ~BlockArena() = default;
    void release() noexcept;

    // Maker's thread until close, then untouched until the last release.
    std::vector<std::unique_ptr<std::byte[]>> m_blocks;  ///< filled in order
    std::vector<std::unique_ptr<std::byte[]>> m_large;   ///< one per request larger than a block
    std::size_t m_used = 0;                              ///< bytes used of the last block
    /// Objects made and not yet gone, plus one until close.
    std::atomic<std::size_t> m_holds{1};
};

/// The allocator through which std::allocate_shared puts an object and its control block into an
/// arena. Holds the arena by plain pointer: every object made counts as a hold on it, so the arena
/// lives as long as any control block that could use this allocator.
template <class T>
class BlockArenaAllocator {
public:
    using value_type = T;

    explicit BlockArenaAllocator(BlockArena& arena) noexcept : m_arena(&arena) {}
    template <class U>
    BlockArenaAllocator(const BlockArenaAllocator<U>& other) noexcept : m_arena(other.arena()) {}  // NOLINT: rebinding

    T* allocate(std::size_t count) { return static_cast<T*>(m_arena->allocate(count * sizeof(T), alignof(T))); }
    void deallocate(T* /*memory*/, std::size_t /*count*/) noexcept { m_arena->deallocate(); }

    BlockArena* arena() const noexcept { return m_arena; }

    template <class U>
    bool operator==(const BlockArenaAllocator<U>& other) const noexcept {
        return m_arena == other.arena();
    }

private:
    BlockArena* m_arena;
};

/// An arena open for one scope (one read, one publication): opened on construction, closed at its end.
class ScopedBlockArena {
public:
    ScopedBlockArena() : m_arena(BlockArena::open()) {}
    ~ScopedBlockArena() { m_arena->close(); }
    ScopedBlockArena(const ScopedBlockArena&) = delete;
    ScopedBlockArena& operator=(const ScopedBlockArena&) = delete;

    /// A new T made in the arena, owned by shared pointer.
    template <class T, class... Args>
    std::shared_ptr<T> make(Args&&... args) const {
        return std::allocate_shared<T>(BlockArenaAllocator<T>(*m_arena), std::forward<Args>(args)...);
    }

private:
    BlockArena* m_arena;
};

} // namespace mivo
