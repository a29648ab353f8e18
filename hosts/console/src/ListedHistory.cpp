// The published lists in order, with their stored parties read from the file only when needed.
#include "ListedHistory.h"

#include <sys/stat.h>

#include <algorithm>
#include <unordered_set>

namespace console {
namespace {

std::vector<Event> eventsOf(const std::vector<ItemRef>& items, const StoredPartiesById& stored) {
    std::vector<Event> events;
    events.reserve(items.size());
    for (const auto& item : items) {
        const auto found = stored.find(item->id);
        events.push_back({item, found == stored.end() ? nullptr : found->second});
    }
    sortNewestFirst(events);
    return events;
}

} // namespace

ListedHistory::ListedHistory(PublishedSource published, std::string historyFile)
    : m_published(std::move(published)), m_historyFile(std::move(historyFile)) {}

HistoryListsRef ListedHistory::lists() {
    const auto published = m_published();
    m_listedCount = published->calls.size() + published->chats.size();
    cover(*published);
    if (m_lists && m_madeFrom == published && m_madeWithVersion == m_storedVersion) {
        return m_lists;
    }
    m_lists = std::make_shared<const HistoryLists>(
        HistoryLists{eventsOf(published->calls, m_stored), eventsOf(published->chats, m_stored)});
    m_madeFrom = published;
    m_madeWithVersion = m_storedVersion;
    return m_lists;
}

void ListedHistory::noteAllMatched(std::int64_t id) {
    if (!m_stored.emplace(id, nullptr).second) {
        return;
    }
    ++m_storedVersion;
    if (m_stored.size() > 2 * m_listedCount + kNotedSlack) {
        forgetUnlisted();
    }
}

void ListedHistory::forgetUnlisted() {
    const auto published = m_published();
    std::unordered_set<std::int64_t> listed;
    listed.reserve(published->calls.size() + published->chats.size());
    for (const auto* list : {&published->calls, &published->chats}) {
        for (const auto& item : *list) {
            listed.insert(item->id);
        }
    }
    std::erase_if(m_stored, [&](const auto& entry) { return listed.count(entry.first) == 0; });
    m_listedCount = listed.size();
    ++m_storedVersion;
}

void ListedHistory::forgetStored() {
    m_stored.clear();
    m_storedFrom = {};
    ++m_storedVersion;
}

void ListedHistory::cover(const HistorySnapshot& published) {
    struct stat facts {};
    const FileIdentity identity =
        stat(m_historyFile.c_str(), &facts) == 0 ? FileIdentity{facts.st_dev, facts.st_ino} : FileIdentity{};
    if (!(identity == m_storedFrom)) {
        forgetStored();
        m_storedFrom = identity;
    }
    // The lists made last time covered every event these lists hold.
    if (m_lists && m_madeFrom.get() == &published && m_madeWithVersion == m_storedVersion) {
        return;
    }
    const auto known = [&](const ItemRef& item) { return m_stored.count(item->id) > 0; };
    const bool allKnown = std::all_of(published.calls.begin(), published.calls.end(), known) &&
                          std::all_of(published.chats.begin(), published.chats.end(), known);
    if (allKnown) {
        return;
    }
    std::string error;
    if (auto read = readStoredParties(m_historyFile, error)) {
        m_stored = std::move(*read);
        ++m_fileReads;
    }
    // What the file does not have (or a file that cannot be read) is not asked for again until the
    // file changes: the matched contacts are shown for those events.
    for (const auto* list : {&published.calls, &published.chats}) {
        for (const auto& item : *list) {
            m_stored.emplace(item->id, nullptr);
        }
    }
    ++m_storedVersion;
}

} // namespace console
