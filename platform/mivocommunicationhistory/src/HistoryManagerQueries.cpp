// The store's reads for hosts that show a large history a page at a time: a page of a list, one
// event by id, and the counts of a list. Each is one read under the store's lock, as the list
// getters are, and costs what it gives rather than the size of the history.
#include "HistoryManagerImpl.h"

#include "StoreLogSource.h"

// GCC 12's optimiser warns, wrongly, that the empty optional a failed read gives back may be read
// uninitialised (readEvent, tallyEvents); the warning is switched off for this file alone.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace mivo {
namespace {

using internal::EventKind;
using Database = HistoryManager::Impl::Database;

EventKind kindOf(bool chat) { return chat ? EventKind::Chat : EventKind::Call; }

} // namespace

std::shared_ptr<HistoryItemList> HistoryManager::readPage(bool chat, const HistoryPosition& after,
                                                          std::size_t count) {
    return m_impl->read(ManagerScope::function<"readPage">, std::shared_ptr<HistoryItemList>(),
                        [&](Database& db) { return db.pageOfEvents(kindOf(chat), after, count); });
}

std::optional<std::shared_ptr<HistoryItem>> HistoryManager::readEvent(long long id) {
    return m_impl->read(ManagerScope::function<"readEvent">, std::optional<std::shared_ptr<HistoryItem>>(),
                        [&](Database& db) { return std::optional<std::shared_ptr<HistoryItem>>(db.loadEvent(id)); });
}

std::optional<std::vector<HistoryTally>> HistoryManager::tallyEvents(bool chat) {
    return m_impl->read(ManagerScope::function<"tallyEvents">, std::optional<std::vector<HistoryTally>>(),
                        [&](Database& db) { return std::optional<std::vector<HistoryTally>>(db.tallyEvents(kindOf(chat))); });
}

std::optional<HistoryCounts> HistoryManager::countEvents() {
    return m_impl->read(ManagerScope::function<"countEvents">, std::optional<HistoryCounts>(),
                        [](Database& db) { return std::optional<HistoryCounts>(db.countsOfLists()); });
}

bool HistoryManager::backupTo(const std::string& path) {
    return m_impl->read(ManagerScope::function<"backupTo">, false, [&](Database& db) {
        try {
            db.backupTo(path);
            return true;
        } catch (const std::runtime_error& error) {
            MIVO_LOG(kStoreLog, MIVO_LOG_ERROR, ManagerScope::function<"backupTo">, error.what());
            return false;
        }
    });
}

} // namespace mivo
