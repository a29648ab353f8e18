// Reading the published lists on the services dispatcher, one view per item, in short tasks.
#include "PublishedLists.h"

#include "NerraCoreUtils/FunctionTask.h"

#include <atomic>
#include <future>
#include <optional>
#include <unordered_map>

namespace console {
namespace {

using Item = MivoUnified::CommunicationHistoryItem;

/// What decides that the lists are the ones read last time: the same vectors, as long as before,
/// and no announcement since.
struct ListsKey {
    const void* calls = nullptr;
    std::size_t callCount = 0;
    const void* chats = nullptr;
    std::size_t chatCount = 0;
    std::uint64_t generation = 0;

    bool operator==(const ListsKey&) const = default;
};

/// A cached view costs this many times less than one that is made.
constexpr std::size_t kLookupsPerView = 16;

} // namespace

struct PublishedLists::State {
    struct Cached {
        std::weak_ptr<Item> item;
        ItemRef view;
    };

    /// One read in progress: the item pointers as they were at its start, and the views so far.
    struct Read {
        ListsKey key;
        std::vector<std::shared_ptr<Item>> items;  ///< calls, then chats
        std::size_t callCount = 0;
        std::vector<ItemRef> views;
        std::promise<std::shared_ptr<const HistorySnapshot>> result;
    };

    // Touched only by tasks on the services dispatcher, which runs them one at a time: no lock.
    std::unordered_map<const Item*, Cached> cache;
    std::optional<ListsKey> lastKey;
    std::shared_ptr<const HistorySnapshot> last;
    /// Read from any thread (viewsMade, tasksRun).
    std::atomic<std::uint64_t> made{0};
    std::atomic<std::uint64_t> tasks{0};

    /// The item's view, from the cache when the item there is this one.
    ItemRef viewFor(const std::shared_ptr<Item>& item, bool& wasMade) {
        auto& cached = cache[item.get()];
        // Same control block: the very item, not a new one at a freed item's address.
        if (cached.view && !cached.item.owner_before(item) && !item.owner_before(cached.item)) {
            wasMade = false;
            return cached.view;
        }
        cached.item = item;
        cached.view = std::make_shared<const ItemView>(viewOf(*item));
        made.fetch_add(1, std::memory_order_relaxed);
        wasMade = true;
        return cached.view;
    }

    /// Drops the views of items that are gone once the cache holds many more than are listed.
    void prune(std::size_t listed) {
        if (cache.size() <= 2 * listed + 1024) {
            return;
        }
        for (auto at = cache.begin(); at != cache.end();) {
            at = at->second.item.expired() ? cache.erase(at) : std::next(at);
        }
    }
};

namespace {

using State = PublishedLists::State;

void enqueueStep(const std::shared_ptr<MivoUnified::ServicesDispatcher>& dispatcher,
                 const std::shared_ptr<State>& state, const std::shared_ptr<State::Read>& read);

/// Makes views until the step's budget is spent; queues the next step, or ends the read.
void step(const std::shared_ptr<MivoUnified::ServicesDispatcher>& dispatcher, const std::shared_ptr<State>& state,
          const std::shared_ptr<State::Read>& read) {
    state->tasks.fetch_add(1, std::memory_order_relaxed);
    std::size_t budget = kLookupsPerView * PublishedLists::kStepItems;
    while (read->views.size() < read->items.size() && budget > 0) {
        bool made = false;
        read->views.push_back(state->viewFor(read->items[read->views.size()], made));
        budget -= std::min(budget, made ? kLookupsPerView : std::size_t{1});
    }
    if (read->views.size() < read->items.size()) {
        enqueueStep(dispatcher, state, read);
        return;
    }
    auto snapshot = std::make_shared<HistorySnapshot>();
    const auto split = read->views.begin() + static_cast<std::ptrdiff_t>(read->callCount);
    snapshot->calls.assign(read->views.begin(), split);
    snapshot->chats.assign(split, read->views.end());
    state->last = snapshot;
    state->lastKey = read->key;
    // The items are released here, on the services dispatcher, where they live.
    read->items.clear();
    state->prune(read->views.size());
    read->result.set_value(std::move(snapshot));
}

void enqueueStep(const std::shared_ptr<MivoUnified::ServicesDispatcher>& dispatcher,
                 const std::shared_ptr<State>& state, const std::shared_ptr<State::Read>& read) {
    dispatcher->enqueue(std::make_shared<NerraCoreUtils::FunctionTask>([dispatcher, state, read] { step(dispatcher, state, read); },
                                                                     "history-console: read the published lists"),
                        false);
}

void appendItems(std::vector<std::shared_ptr<Item>>& items,
                 const MivoUnified::PropertyList<MivoUnified::CommunicationHistoryItem>& list) {
    if (!list) {
        return;
    }
    for (const auto& item : *list) {
        if (item) {
            items.push_back(item);
        }
    }
}

} // namespace

PublishedLists::PublishedLists(std::shared_ptr<MivoUnified::CommunicationHistoryService> service,
                               std::shared_ptr<MivoUnified::ServicesDispatcher> dispatcher)
    : m_service(std::move(service)), m_dispatcher(std::move(dispatcher)), m_state(std::make_shared<State>()) {}

std::uint64_t PublishedLists::viewsMade() const {
    return m_state->made.load(std::memory_order_relaxed);
}

std::uint64_t PublishedLists::tasksRun() const {
    return m_state->tasks.load(std::memory_order_relaxed);
}

std::shared_ptr<const HistorySnapshot> PublishedLists::read(std::uint64_t generation) {
    auto read = std::make_shared<State::Read>();
    auto future = read->result.get_future();
    auto service = m_service;
    auto state = m_state;
    auto dispatcher = m_dispatcher;
    m_dispatcher->enqueue(
        std::make_shared<NerraCoreUtils::FunctionTask>(
            // The read is the task's alone: a dispatcher that drops the task ends the wait below.
            [service, state, dispatcher, read = std::move(read), generation] {
                const auto calls = service->getCallEvents();
                const auto chats = service->getChatEvents();
                read->key = {calls.get(), calls ? calls->size() : 0, chats.get(), chats ? chats->size() : 0, generation};
                if (state->last && state->lastKey == read->key) {
                    state->tasks.fetch_add(1, std::memory_order_relaxed);
                    read->result.set_value(state->last);
                    return;
                }
                appendItems(read->items, calls);
                read->callCount = read->items.size();
                appendItems(read->items, chats);
                read->views.reserve(read->items.size());
                step(dispatcher, state, read);
            },
            "history-console: read the published lists"),
        false);
    try {
        return future.get();
    } catch (const std::future_error&) {
        // The dispatcher was shut down and dropped the task: nothing is published any more.
        return std::make_shared<const HistorySnapshot>();
    }
}

} // namespace console
