// The console's observer of the history service: journal, wake-ups and watch output.
#include "HistoryWatcher.h"

#include "support/PlainMutex.h"

#include <utility>

namespace console {
namespace {

// Turns the service's change callbacks into journal entries that another thread can wait for, and
// into output while watching is on. The call and chat callbacks go through announce, which takes
// ids and views from the lists, prints, then calls record; the power callback prints and records
// directly with empty lists. record appends the entry and raises the generation under m_lock, then
// wakes waitForChange. A waiter needs to read generation() before it starts the command whose
// effect it awaits.
std::vector<std::int64_t> idsOf(const MivoUnified::PropertyList<MivoUnified::CommunicationHistoryItem>& items) {
    std::vector<std::int64_t> ids;
    if (!items) {
        return ids;
    }
    ids.reserve(items->size());
    for (const auto& item : *items) {
        if (item) {
            ids.push_back(item->getEventId());
        }
    }
    return ids;
}

// Any kind but Calls yields "chats", so print deals with Power before it calls this.
const char* listName(ListKind kind) {
    return kind == ListKind::Calls ? "calls" : "chats";
}

} // namespace

std::uint64_t HistoryWatcher::generation() const {
    mivo::PlainLock guard(m_lock);
    return m_generation;
}

bool HistoryWatcher::waitForChange(std::uint64_t generation, std::chrono::steady_clock::time_point deadline) {
    mivo::PlainLock guard(m_lock);
    // The generation is compared before any sleep: if the caller read 7 and an announcement has
    // since made it 8, this returns true at once. At the deadline the comparison is made a last
    // time and gives the result.
    return m_changed.wait_until(guard.native(), deadline,
                                [&]() REQUIRES(m_lock) { return m_generation != generation; });
}

std::vector<Delta> HistoryWatcher::journal() const {
    mivo::PlainLock guard(m_lock);
    return m_journal;
}

void HistoryWatcher::clearJournal() {
    mivo::PlainLock guard(m_lock);
    m_journal.clear();
}

std::vector<Delta> HistoryWatcher::takeJournal() {
    mivo::PlainLock guard(m_lock);
    // Taking and emptying happen under one lock; with journal() followed by clearJournal(), an
    // entry arriving between the two would be lost.
    return std::exchange(m_journal, {});
}

void HistoryWatcher::OnCallEventsChanged(MivoUnified::PropertyList<MivoUnified::CommunicationHistoryItem> added,
                                         MivoUnified::PropertyList<MivoUnified::CommunicationHistoryItem> removed) {
    announce(ListKind::Calls, added, removed);
}

void HistoryWatcher::OnChatEventsChanged(MivoUnified::PropertyList<MivoUnified::CommunicationHistoryItem> added,
                                         MivoUnified::PropertyList<MivoUnified::CommunicationHistoryItem> removed) {
    announce(ListKind::Chats, added, removed);
}

void HistoryWatcher::OnPowerEventChanged() {
    print(ListKind::Power, {}, {});
    record(ListKind::Power, {}, {});
}

void HistoryWatcher::announce(ListKind kind,
                              const MivoUnified::PropertyList<MivoUnified::CommunicationHistoryItem>& added,
                              const MivoUnified::PropertyList<MivoUnified::CommunicationHistoryItem>& removed) {
    // Printed before the journal entry is made, so the shell (which waits on the journal) never
    // prints its own result ahead of the watch lines of the same command.
    auto ids = idsOf(added);
    std::vector<ItemRef> addedViews;
    // A large change that nobody watches skips the views and keeps only ids. With 5 added items
    // and watching on, views are made for printing and cleared again before the entry is recorded.
    if (ids.size() <= kViewedAdditions || m_watching) {
        addedViews = viewsOf(added);
    }
    if (m_watching) {
        print(kind, addedViews, viewsOf(removed));
    }
    if (ids.size() > kViewedAdditions) {
        addedViews.clear();
    }
    record(kind, std::move(ids), idsOf(removed), std::move(addedViews));
}

void HistoryWatcher::record(ListKind kind, std::vector<std::int64_t> added, std::vector<std::int64_t> removed,
                            std::vector<ItemRef> addedViews) {
    {
        // The inner block releases the lock before notify_all, so that a woken waiter need not
        // block on it.
        mivo::PlainLock guard(m_lock);
        m_journal.push_back({kind, std::move(added), std::move(removed), std::move(addedViews)});
        ++m_generation;
    }
    m_changed.notify_all();
}

void HistoryWatcher::print(ListKind kind, const std::vector<ItemRef>& added, const std::vector<ItemRef>& removed) {
    // OnPowerEventChanged calls this without testing m_watching, so the test is needed here as
    // well as in announce.
    if (!m_watching) {
        return;
    }
    if (m_output.json()) {
        if (kind == ListKind::Power) {
            m_output.document({{"event", "power"}});
            return;
        }
        m_output.document({{"event", listName(kind)}, {"added", itemsJson(added)}, {"removed", itemsJson(removed)}});
        return;
    }
    if (kind == ListKind::Power) {
        m_output.text("watch: power event");
        return;
    }
    std::string text = std::string("watch: ") + listName(kind) + ": " + std::to_string(added.size()) + " added, " +
                       std::to_string(removed.size()) + " removed\n";
    for (const auto& item : removed) {
        text += "  " + itemLine('-', {item, nullptr}) + "\n";
    }
    for (const auto& item : added) {
        text += "  " + itemLine('+', {item, nullptr}) + "\n";
    }
    m_output.text(text);
}

} // namespace console
