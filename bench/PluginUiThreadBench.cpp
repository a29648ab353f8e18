// User-interface thread time of one change: how long the services worker ran tasks for one added,
// one modified and one purged call event, with 250 and 10,000 items published. Added and purged
// calls come and go in pairs so that the list keeps its length; the cap is raised above it so no
// addition purges. The modified event is the last item of the list, the worst place for a search.
//
// The ceiling does the least a change needs, on the benchmark's thread, on a copy of the list:
// build the one item from its record (contacts matched through the same services), put it in or
// take it out in one pass, and fire a list notifier with one connection.
#include "BenchGoals.h"
#include "PluginRig.h"
#include "RunMode.h"

#include "objectmodel/PropertyNotifierImpl.h"
#include "services/impl/CommunicationHistoryItemImpl.h"

#include <algorithm>

namespace bench {
namespace {

using MivoUnified::CommunicationHistoryItem;
using MivoUnified::CommunicationHistoryItemImpl;
using ItemVector = std::vector<std::shared_ptr<CommunicationHistoryItem>>;

enum class Change { Added, Modified, Purged };

constexpr std::size_t kChanges = 200;
constexpr std::size_t kCeilingChanges = 2000;
constexpr long long kSmall = 250;
constexpr long long kLarge = 10000;
/// The id of the extra item the purge ceiling takes out; no stored event has it.
constexpr long long kExtraId = -7;

const char* nameOf(Change change) {
    switch (change) {
    case Change::Added:
        return "added";
    case Change::Modified:
        return "modified";
    case Change::Purged:
        return "purged";
    }
    return "";
}

MivoUnified::EventIdList idList(long long id) { return std::make_shared<std::vector<long long>>(1, id); }

void prepare(PluginRig& rig, long long published) {
    rig.prepareCalls(static_cast<std::size_t>(published), static_cast<int>(2 * published));
}

/// The services worker's busy time for what `act` starts, up to the announcement and after.
template <class Act>
double servicesTime(PluginRig& rig, Act act) {
    rig.settle();
    const std::uint64_t fires = rig.probe().fires.load(std::memory_order_acquire);
    rig.services().setTiming(true);
    const std::int64_t before = rig.services().busyNanoseconds();
    act();
    rig.waitForFires(fires + 1);
    rig.settle();
    rig.services().setTiming(false);
    return static_cast<double>(rig.services().busyNanoseconds() - before);
}

void uiOurs(benchmark::State& state, Change change) {
    const long long published = state.range(0);
    for (auto _ : state) {
        withRig(state, [&](PluginRig& rig) {
            prepare(rig, published);
            std::int32_t last = 0;
            bool lastRead = false;
            rig.onServices([&] {
                const auto& item = rig.service()->getCallEvents()->back();
                last = item->getEventId();
                lastRead = item->getIsRead();
            });
            const std::size_t changes = samplesOf(kChanges);
            Samples samples(changes);
            for (std::size_t i = 0; i < changes; ++i) {
                switch (change) {
                case Change::Added:
                    samples.addNanoseconds(servicesTime(rig, [&] { rig.recordCall(); }));
                    rig.adapter().PurgeEvents(idList(rig.probe().lastAddedId.load(std::memory_order_relaxed)));
                    rig.settle();
                    break;
                case Change::Modified:
                    samples.addNanoseconds(servicesTime(rig, [&] {
                        if (lastRead) {
                            rig.adapter().MarkEventsUnread(idList(last));
                        } else {
                            rig.adapter().MarkEventsRead(idList(last));
                        }
                    }));
                    lastRead = !lastRead;
                    break;
                case Change::Purged: {
                    const std::int32_t added = rig.recordAndWait();
                    samples.addNanoseconds(servicesTime(rig, [&] { rig.adapter().PurgeEvents(idList(added)); }));
                    break;
                }
                }
            }
            report(state, samples);
            state.counters["published"] = static_cast<double>(rig.publishedCalls());
        });
    }
}

void uiCeiling(benchmark::State& state, Change change) {
    const long long published = state.range(0);
    for (auto _ : state) {
        withRig(state, [&](PluginRig& rig) {
            prepare(rig, published);
            ItemVector list;
            std::shared_ptr<mivo::HistoryItem> record;
            rig.onServices([&] {
                list = *rig.service()->getCallEvents();
                record = std::dynamic_pointer_cast<CommunicationHistoryItemImpl>(list.back())->getHistoryItem();
            });
            auto extraRecord = std::make_shared<mivo::HistoryItem>(*record);
            extraRecord->setId(kExtraId);
            const auto extra = std::make_shared<CommunicationHistoryItemImpl>(extraRecord, rig.factory(), false);
            const std::int32_t extraId = extra->getEventId();

            auto notifier = std::make_shared<MivoUnified::PropertyListNotifierImpl<CommunicationHistoryItem>>();
            std::size_t heard = 0;
            const auto connection = notifier->connect([&heard](bool, auto, auto) { ++heard; });

            const std::size_t changes = samplesOf(kCeilingChanges);
            Samples samples(changes);
            for (std::size_t i = 0; i < changes; ++i) {
                if (change == Change::Purged) {
                    list.push_back(extra);
                }
                const auto begun = Clock::now();
                auto added = std::make_shared<ItemVector>();
                auto removed = std::make_shared<ItemVector>();
                switch (change) {
                case Change::Added: {
                    auto item = std::make_shared<CommunicationHistoryItemImpl>(record, rig.factory(), false);
                    added->push_back(item);
                    list.push_back(std::move(item));
                    break;
                }
                case Change::Modified: {
                    auto item = std::make_shared<CommunicationHistoryItemImpl>(record, rig.factory(), false);
                    const std::int32_t id = item->getEventId();
                    added->push_back(item);
                    const auto match = std::find_if(list.begin(), list.end(),
                                                    [id](const auto& old) { return old->getEventId() == id; });
                    if (match != list.end()) {
                        removed->push_back(*match);
                        *match = std::move(item);
                    }
                    break;
                }
                case Change::Purged:
                    std::erase_if(list, [&](const auto& old) {
                        const bool purged = old->getEventId() == extraId;
                        if (purged) {
                            removed->push_back(old);
                        }
                        return purged;
                    });
                    break;
                }
                notifier->fire(added, removed);
                samples.add(Clock::now() - begun);
                if (change == Change::Added) {
                    list.pop_back();
                }
            }
            rig.settle();
            report(state, samples);
            state.counters["published"] = static_cast<double>(list.size());
            benchmark::DoNotOptimize(heard);
        });
    }
}

/// The added case at the large list costs no more than at the small one (plus noise), in the
/// median and in the mean (a rare long change, such as a moved list, shows in the mean only).
Goal independentOfSize() {
    const std::string small = std::string("ui/added/") + std::to_string(kSmall);
    return {"median, mean <= 1.25 x at " + std::to_string(kSmall) + " + 1 us",
            [small](const FigureValues& own, const FigureLookup& lookup) -> std::optional<bool> {
                const FigureValues smallValues = lookup(small);
                const auto mean = own.oursCounters.find("mean_us");
                const auto smallMean = smallValues.oursCounters.find("mean_us");
                if (!own.ours || !smallValues.ours || mean == own.oursCounters.end() ||
                    smallMean == smallValues.oursCounters.end()) {
                    return std::nullopt;
                }
                return *own.ours <= 1.25 * *smallValues.ours + 1e3 && mean->second <= 1.25 * smallMean->second + 1.0;
            }};
}

/// From the small list to the large one, the change costs no more than 1.5 times what one pass
/// over the extra items costs the ceiling.
Goal growsByOnePass(Change change) {
    const std::string small = std::string("ui/") + nameOf(change) + "/" + std::to_string(kSmall);
    return {"growth <= 1.5x pass + 2 us",
            [small](const FigureValues& own, const FigureLookup& lookup) -> std::optional<bool> {
                const FigureValues smallValues = lookup(small);
                if (!own.ours || !own.ceiling || !smallValues.ours || !smallValues.ceiling) {
                    return std::nullopt;
                }
                return *own.ours - *smallValues.ours <= 1.5 * (*own.ceiling - *smallValues.ceiling) + 2e3;
            }};
}

[[maybe_unused]] const bool kRegistered = [] {
    constexpr Change kChangeKinds[] = {Change::Added, Change::Modified, Change::Purged};
    // List size outermost: the rig grows the list once instead of once per kind of change.
    for (const long long published : {kSmall, kLarge}) {
        for (const Change change : kChangeKinds) {
            const std::string figure = std::string("ui/") + nameOf(change);
            benchmark::RegisterBenchmark((figure + "/ours").c_str(), uiOurs, change)->Arg(published)->Apply(sampled);
            benchmark::RegisterBenchmark((figure + "/ceiling").c_str(), uiCeiling, change)->Arg(published)->Apply(sampled);
        }
    }
    for (const Change change : kChangeKinds) {
        const std::string large = std::string("ui/") + nameOf(change) + "/" + std::to_string(kLarge);
        addGoal(large, change == Change::Added ? independentOfSize() : growsByOnePass(change));
    }
    return true;
}();

} // namespace
} // namespace bench
