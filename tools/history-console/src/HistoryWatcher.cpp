// The console's observer of the history service: journal, wake-ups and watch output.
#include "HistoryWatcher.h"

namespace console {
namespace {

std::vector<std::int64_t> idsOf(const ItemViews& items) {
    std::vector<std::int64_t> ids;
    ids.reserve(items.size());
    for (const auto& item : items) {
        ids.push_back(item.id);
    }
    return ids;
}

const char* listName(ListKind kind) {
    return kind == ListKind::Calls ? "calls" : "chats";
}

} // namespace

std::uint64_t HistoryWatcher::generation() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_generation;
}

bool HistoryWatcher::waitForChange(std::uint64_t generation, std::chrono::steady_clock::time_point deadline) {
    std::unique_lock<std::mutex> guard(m_lock);
    return m_changed.wait_until(guard, deadline, [&] { return m_generation != generation; });
}

std::vector<Delta> HistoryWatcher::journal() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_journal;
}

void HistoryWatcher::clearJournal() {
    std::lock_guard<std::mutex> guard(m_lock);
    m_journal.clear();
}

void HistoryWatcher::OnCallEventsChanged(MivoUnified::PropertyList<MivoUnified::CommunicationHistoryItem> added,
                                         MivoUnified::PropertyList<MivoUnified::CommunicationHistoryItem> removed) {
    const auto addedViews = viewsOf(added);
    const auto removedViews = viewsOf(removed);
    print(ListKind::Calls, addedViews, removedViews);
    record(ListKind::Calls, addedViews, removedViews);
}

void HistoryWatcher::OnChatEventsChanged(MivoUnified::PropertyList<MivoUnified::CommunicationHistoryItem> added,
                                         MivoUnified::PropertyList<MivoUnified::CommunicationHistoryItem> removed) {
    const auto addedViews = viewsOf(added);
    const auto removedViews = viewsOf(removed);
    print(ListKind::Chats, addedViews, removedViews);
    record(ListKind::Chats, addedViews, removedViews);
}

void HistoryWatcher::OnPowerEventChanged() {
    print(ListKind::Power, {}, {});
    record(ListKind::Power, {}, {});
}

void HistoryWatcher::record(ListKind kind, const ItemViews& added, const ItemViews& removed) {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_journal.push_back({kind, idsOf(added), idsOf(removed)});
        ++m_generation;
    }
    m_changed.notify_all();
}

void HistoryWatcher::print(ListKind kind, const ItemViews& added, const ItemViews& removed) {
    // Printed before the journal entry is made, so the shell (which waits on the journal) never
    // prints its own result ahead of the watch lines of the same command.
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
        text += "  " + itemLine('-', item) + "\n";
    }
    for (const auto& item : added) {
        text += "  " + itemLine('+', item) + "\n";
    }
    m_output.text(text);
}

} // namespace console
