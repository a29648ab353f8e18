#pragma once
// Reads the service's published call and chat lists for the console's thread without copying
// them per command and without holding the services dispatcher for long.
//
//   shell thread ── read(generation) ──► services dispatcher: the lists unchanged since the last
//        ▲                                   read (same vectors, sizes and announcements)?
//        │                                   yes ─► the last snapshot again
//        │                                   no  ─► one pass over the item pointers; a view is made
//        │                                          only for an item not seen before, at most
//        │                                          kStepItems items per task, the rest re-queued
//        └────────── the snapshot (shared, immutable) ◄──┘
//
// A view is made once per item: the plug-in never changes a published item, it replaces it (a
// changed event is announced as the old item removed and a new one added), so an item's view
// stays true for as long as the item lives. The cache knows items by address and checks with a
// weak reference that the item there is still the one it saw.
//
// read() is called from one thread at a time, never from the services dispatcher itself; the
// cache and the last snapshot are touched only by tasks on the services dispatcher.
#include "ItemView.h"

#include "ServicesFramework/TaskDispatcher.h"
#include "objectmodel/CommunicationHistoryService.h"

#include <cstdint>
#include <memory>

namespace console {

class PublishedLists {
public:
    /// Items read by one task at most, so that other work on the dispatcher waits little.
    static constexpr std::size_t kStepItems = 2000;

    PublishedLists(std::shared_ptr<MivoUnified::CommunicationHistoryService> service,
                   std::shared_ptr<MivoUnified::ServicesDispatcher> dispatcher);

    /// The published lists, at least as new as every announcement that `generation` counts (the
    /// number of announcements the caller has seen so far; a change is read anew once its
    /// announcement is counted). Blocks until the services dispatcher has run the read.
    [[nodiscard]] std::shared_ptr<const HistorySnapshot> read(std::uint64_t generation);

    /// How many views have been made so far (each item's once). Any thread.
    [[nodiscard]] std::uint64_t viewsMade() const;
    /// How many tasks the reads have run on the services dispatcher so far. Any thread.
    [[nodiscard]] std::uint64_t tasksRun() const;

    struct State;

private:
    std::shared_ptr<MivoUnified::CommunicationHistoryService> m_service;
    std::shared_ptr<MivoUnified::ServicesDispatcher> m_dispatcher;
    /// Shared with the tasks; its members are touched on the services dispatcher only.
    std::shared_ptr<State> m_state;
};

} // namespace console
