// A list notifier's fire with 1, 10 and 100 connections, beside the floor: a plain loop over a copy
// of the same number of std::functions with the same signature and arguments. What the notifier
// adds is the snapshot of its connection handles and the connected check of each.
#include "BenchGoals.h"

#include "objectmodel/CommunicationHistoryItem.h"
#include "objectmodel/PropertyNotifierImpl.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace bench {
namespace {

using MivoUnified::CommunicationHistoryItem;
using Notifier = MivoUnified::PropertyListNotifierImpl<CommunicationHistoryItem>;
using List = Notifier::List;

constexpr int kConnections[] = {1, 10, 100};

/// The lists a change carries: one item added, none removed (the item is never read).
struct Change {
    List added = std::make_shared<std::vector<std::shared_ptr<CommunicationHistoryItem>>>(1);
    List removed = std::make_shared<std::vector<std::shared_ptr<CommunicationHistoryItem>>>();
};

void fireOurs(benchmark::State& state) {
    const auto notifier = std::make_shared<Notifier>();
    long long heard = 0;
    // The clients keep only their weak handles, as real clients do.
    std::vector<std::weak_ptr<MivoUnified::PropertyNotifierConnection>> handles;
    for (int i = 0; i < state.range(0); ++i) {
        handles.push_back(notifier->connect([&heard](bool, List, List) { ++heard; }));
    }
    const Change change;
    for (auto _ : state) {
        notifier->fire(change.added, change.removed);
    }
    benchmark::DoNotOptimize(heard);
}

void fireFloor(benchmark::State& state) {
    long long heard = 0;
    const std::vector<Notifier::Callback> callbacks(static_cast<std::size_t>(state.range(0)),
                                                    [&heard](bool, List, List) { ++heard; });
    const Change change;
    for (auto _ : state) {
        const std::vector<Notifier::Callback> copy = callbacks;
        for (const auto& callback : copy) {
            callback(false, change.added, change.removed);
        }
    }
    benchmark::DoNotOptimize(heard);
}

[[maybe_unused]] const bool kRegistered = [] {
    for (const int connections : kConnections) {
        benchmark::RegisterBenchmark("notifier/fire/ours", fireOurs)->Arg(connections);
        benchmark::RegisterBenchmark("notifier/fire/ceiling", fireFloor)->Arg(connections);
        // A fixed allowance of 40 ns for the snapshot and 11 ns per connection for its check,
        // shown as the figure's own sum so that the table says what it checks.
        const int allowance = 40 + 11 * connections;
        addGoal("notifier/fire/" + std::to_string(connections),
                withinCeiling(1.5, allowance, "<= 1.5x floor + " + std::to_string(allowance) + " ns"));
    }
    return true;
}();

} // namespace
} // namespace bench
