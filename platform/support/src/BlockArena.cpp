// Blocks for objects made together, freed with the last of them.
#include "support/BlockArena.h"

#include <new>

namespace mivo {

BlockArena* BlockArena::open() { return new BlockArena(); }

void BlockArena::close() noexcept { release(); }

void* BlockArena::allocate(std::size_t bytes, std::size_t alignment) {
    // Blocks come from new[], aligned for every fundamental type.
    if (alignment > __STDCPP_DEFAULT_NEW_ALIGNMENT__) {
        throw std::bad_alloc();
    }
    std::byte* memory = nullptr;
    if (bytes > kBlockBytes) {
        m_large.push_back(std::unique_ptr<std::byte[]>(new std::byte[bytes]));
        memory = m_large.back().get();
    } else {
        const std::size_t start = (m_used + alignment - 1) / alignment * alignment;
        if (m_blocks.empty() || start + bytes > kBlockBytes) {
            m_blocks.push_back(std::unique_ptr<std::byte[]>(new std::byte[kBlockBytes]));
            memory = m_blocks.back().get();
            m_used = bytes;
        } else {
            memory = m_blocks.back().get() + start;
            m_used = start + bytes;
        }
    }
    m_holds.fetch_add(1, std::memory_order_relaxed);
    return memory;
}

void BlockArena::deallocate() noexcept { release(); }

void BlockArena::release() noexcept {
    // Acquire and release: whatever any holder did with its memory is done before the blocks go.
    if (m_holds.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        delete this;
    }
}

} // namespace mivo
