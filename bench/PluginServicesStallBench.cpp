// The services (user-interface) thread's longest stall while a burst of 1,000 recordings is
// written: the longest single task the services worker ran from the first recording until the
// observer had heard of the last. Every 100 recordings a local-number update reaches the services
// thread (as the store reports one after a line-id upgrade), the handler that once waited there
// for the plug-in's store lock, which a background batch holds across its sync.
//   recording/burst-services-longest-stall/ours: that longest task, over 3 bursts (the worst).
// No ceiling: the figure is read against the time of one batch's sync in the recording figures.
#include "BenchGoals.h"
#include "PluginRig.h"

#include "NerraCoreUtils/FunctionTask.h"

#include <algorithm>

namespace bench {
namespace {

constexpr std::size_t kBurstCalls = 1000;
constexpr std::size_t kUpdateEvery = 100;
constexpr std::size_t kBursts = 3;

std::int64_t longestStall(PluginRig& rig) {
    rig.prepareCalls(PluginRig::kStartCap, PluginRig::kStartCap);
    std::int64_t worst = 0;
    for (std::size_t burst = 0; burst < kBursts; ++burst) {
        rig.settle();
        rig.services().resetLongest();
        rig.services().setTiming(true);
        const std::uint64_t added = rig.probe().added.load(std::memory_order_acquire);
        auto& adapter = rig.adapter();
        for (std::size_t i = 0; i < kBurstCalls; ++i) {
            rig.recordCall();
            if (i % kUpdateEvery == kUpdateEvery / 2) {
                rig.services().enqueue(std::make_shared<NerraCoreUtils::FunctionTask>(
                                           [&adapter] { adapter.onLocalNumberUpdated(); }, "local number updated"),
                                       false);
            }
        }
        rig.waitForAdded(added + kBurstCalls);
        rig.settle();
        rig.services().setTiming(false);
        worst = std::max(worst, rig.services().longestNanoseconds());
    }
    return worst;
}

void stallFigure(benchmark::State& state) {
    static std::int64_t measured = -1;
    for (auto _ : state) {
        withRig(state, [&](PluginRig& rig) {
            if (measured < 0) {
                measured = longestStall(rig);
            }
            state.SetIterationTime(static_cast<double>(measured) / 1e9);
        });
    }
}

[[maybe_unused]] const bool kRegistered = [] {
    benchmark::RegisterBenchmark("recording/burst-services-longest-stall/ours", stallFigure)
        ->Arg(kBurstCalls)
        ->Apply(sampled);
    return true;
}();

} // namespace
} // namespace bench
