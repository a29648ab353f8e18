#pragma once
// The console's observer of the history service. It keeps a journal of the deltas that the
// service announces (which ids joined and left which list, and power events), which the shell
// uses to wait until a command's effect has been published, and, while watching is on, prints
// every delta as it arrives.
//
//   services dispatcher ── OnCallEventsChanged / OnChatEventsChanged / OnPowerEventChanged
//        │  journal of ids (under m_lock), wake waiters   print if watching (Output's own lock;
//        │                                                views are made only then)
//        ▼
//   shell thread ── waitForChange(generation, deadline) / journal()
//
// Callbacks come on the services dispatcher thread; the other members may be called from any
// thread.
#include "ItemView.h"
#include "Output.h"

#include "objectmodel/CommunicationHistoryServiceObserver.h"
#include "support/PlainMutex.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

namespace console {

enum class ListKind { Calls, Chats, Power };

/// One announcement of the service, as ids.
struct Delta {
    ListKind kind = ListKind::Calls;
    std::vector<std::int64_t> added;
    std::vector<std::int64_t> removed;
    /// The views of the added items, in the order of `added`, when it adds at most
    /// kViewedAdditions (one recorded or changed event): a command shows what it recorded
    /// without reading the whole published list. Empty for larger announcements.
    std::vector<ItemRef> addedViews;
};

/// Announcements adding up to this many items carry their views.
inline constexpr std::size_t kViewedAdditions = 4;

class HistoryWatcher : public MivoUnified::CommunicationHistoryServiceObserver {
public:
    /// Watch output goes to the output, which must outlive the watcher's registration.
    explicit HistoryWatcher(Output& output) : m_output(output) {}

    void setWatching(bool watching) { m_watching = watching; }
    [[nodiscard]] bool watching() const { return m_watching; }

    /// Counts every announcement so far; waiting compares against it.
    [[nodiscard]] std::uint64_t generation() const;
    /// Blocks until an announcement after `generation` came or the deadline passed; true if one came.
    bool waitForChange(std::uint64_t generation, std::chrono::steady_clock::time_point deadline);
    /// The announcements since the last clearJournal, in arrival order.
    [[nodiscard]] std::vector<Delta> journal() const;
    void clearJournal();
    /// The announcements since the last clear or take, which it clears.
    [[nodiscard]] std::vector<Delta> takeJournal();

    void OnCallEventsChanged(MivoUnified::PropertyList<MivoUnified::CommunicationHistoryItem> added,
                             MivoUnified::PropertyList<MivoUnified::CommunicationHistoryItem> removed) override;
    void OnChatEventsChanged(MivoUnified::PropertyList<MivoUnified::CommunicationHistoryItem> added,
                             MivoUnified::PropertyList<MivoUnified::CommunicationHistoryItem> removed) override;
    void OnPowerEventChanged() override;
    void OnBulkUpdateInProgressChanged() override {}
    void OnInfoChanged() override {}
    void OnGuidChanged() override {}

private:
    void announce(ListKind kind, const MivoUnified::PropertyList<MivoUnified::CommunicationHistoryItem>& added,
                  const MivoUnified::PropertyList<MivoUnified::CommunicationHistoryItem>& removed);
    void record(ListKind kind, std::vector<std::int64_t> added, std::vector<std::int64_t> removed,
                std::vector<ItemRef> addedViews = {});
    void print(ListKind kind, const std::vector<ItemRef>& added, const std::vector<ItemRef>& removed);

    Output& m_output;
    std::atomic<bool> m_watching{false};
    mutable mivo::PlainMutex m_lock;
    std::condition_variable m_changed;  ///< signalled under m_lock with each announcement
    std::uint64_t m_generation GUARDED_BY(m_lock) = 0;
    std::vector<Delta> m_journal GUARDED_BY(m_lock);
};

} // namespace console
