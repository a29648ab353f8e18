// What an idle plug-in costs in processor time: the workers spin for a while after their last
// task so that the next one starts at once (ThreadedDispatcher.h), and must then sleep.
//   idle/after-call/ours: the processor time of the whole process in the second after a recorded
//       call was announced (the spins that follow the call, the store's idle checkpoint and
//       timers included); the counter steady_us is that of the second after it, when nothing at
//       all should run. No ceiling: the figure is against a limit.
#include "BenchGoals.h"
#include "PluginRig.h"
#include "RunMode.h"

#include <ctime>
#include <thread>

namespace bench {
namespace {

std::chrono::nanoseconds processTime() {
    timespec now{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

/// The processor time the process used while the bench thread slept for `window`.
std::chrono::nanoseconds usedWhileAsleep(std::chrono::milliseconds window) {
    const auto before = processTime();
    std::this_thread::sleep_for(window);
    return processTime() - before;
}

void idleAfterCall(benchmark::State& state) {
    const auto window = smokeRun() ? std::chrono::milliseconds(50) : std::chrono::milliseconds(1000);
    for (auto _ : state) {
        withRig(state, [&](PluginRig& rig) {
            rig.prepareCalls(PluginRig::kStartCap, PluginRig::kStartCap);
            rig.settle();
            (void)rig.recordAndWait();
            const auto afterCall = usedWhileAsleep(window);
            const auto steady = usedWhileAsleep(window);
            state.SetIterationTime(std::chrono::duration<double>(afterCall).count());
            state.counters["steady_us"] = std::chrono::duration<double, std::micro>(steady).count();
        });
    }
}

[[maybe_unused]] const bool kRegistered = [] {
    benchmark::RegisterBenchmark("idle/after-call/ours", idleAfterCall)->Apply(sampled);
    // Two spins of at most 2 ms each follow a call; everything else is asleep.
    addGoal("idle/after-call", atMost(10e6, "<= 10 ms of processor time in the second after a call"));
    return true;
}();

} // namespace
} // namespace bench
