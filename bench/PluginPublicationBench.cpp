// Publication of the call list, until the connected call-list notifier has announced it, beside
// raw SQLite stepping the same rows with the store's query.
//   publication/start/250: StartFeatureSet(1400) on a stopped plug-in (the store is opened, capped,
//       read; every item built and announced). Ceiling: opening the file and stepping the rows.
//   publication/request/<n>: RequestEvents on the running plug-in with n stored calls (the cap
//       raised to n first): the same read, build and announcement without the open. Ceiling:
//       stepping the rows on an open connection.
// A start always caps the store at 250 again, purging what is above (the adapter's start sets the
// cap before anything else), so the larger histories are measured on the request path.
#include "BenchGoals.h"
#include "PluginRig.h"

#include <algorithm>

namespace bench {
namespace {

constexpr long long kStartCalls = PluginRig::kStartCap;
constexpr long long kSizes[] = {250, 10000, 100000};

/// Samples per figure: enough for a steady median, few enough for the large lists.
std::size_t samplesFor(long long calls) {
    if (calls <= 1000) {
        return 40;
    }
    return calls <= 10000 ? 10 : 4;
}

void startOurs(benchmark::State& state) {
    for (auto _ : state) {
        withRig(state, [&](PluginRig& rig) {
            rig.prepareCalls(kStartCalls, PluginRig::kStartCap);
            const std::size_t count = samplesFor(kStartCalls);
            Samples samples(count);
            for (std::size_t i = 0; i < count; ++i) {
                rig.stop();
                samples.add(rig.start());
            }
            report(state, samples);
            state.counters["published"] = static_cast<double>(rig.publishedCalls());
        });
    }
}

void startCeiling(benchmark::State& state) {
    for (auto _ : state) {
        withRig(state, [&](PluginRig& rig) {
            rig.prepareCalls(kStartCalls, PluginRig::kStartCap);
            // The store's own connection is closed, as before a start.
            rig.stop();
            const std::size_t count = samplesFor(kStartCalls);
            Samples samples(count);
            std::size_t rows = 0;
            for (std::size_t i = 0; i < count; ++i) {
                const auto begun = Clock::now();
                RawConnection connection(rig.historyFile());
                RawStatement select(connection, kSelectCallListSql);
                rows = stepCallList(select);
                samples.add(Clock::now() - begun);
            }
            report(state, samples);
            state.counters["published"] = static_cast<double>(rows);
        });
    }
}

void requestOurs(benchmark::State& state) {
    const long long calls = state.range(0);
    for (auto _ : state) {
        withRig(state, [&](PluginRig& rig) {
            rig.prepareCalls(static_cast<std::size_t>(calls), static_cast<int>(std::max(calls, kStartCalls)));
            const std::size_t count = samplesFor(calls);
            Samples samples(count);
            for (std::size_t i = 0; i < count; ++i) {
                const std::uint64_t fires = rig.probe().fires.load(std::memory_order_acquire);
                const auto begun = Clock::now();
                rig.adapter().RequestEvents();
                rig.waitForFires(fires + 1);
                samples.add(Clock::now() - begun);
                rig.settle();
            }
            report(state, samples);
            state.counters["published"] = static_cast<double>(rig.publishedCalls());
        });
    }
}

void requestCeiling(benchmark::State& state) {
    const long long calls = state.range(0);
    for (auto _ : state) {
        withRig(state, [&](PluginRig& rig) {
            rig.prepareCalls(static_cast<std::size_t>(calls), static_cast<int>(std::max(calls, kStartCalls)));
            RawConnection connection(rig.historyFile());
            RawStatement select(connection, kSelectCallListSql);
            stepCallList(select);  // the store's connection is warm too
            const std::size_t count = samplesFor(calls);
            Samples samples(count);
            std::size_t rows = 0;
            for (std::size_t i = 0; i < count; ++i) {
                const auto begun = Clock::now();
                rows = stepCallList(select);
                samples.add(Clock::now() - begun);
            }
            report(state, samples);
            state.counters["published"] = static_cast<double>(rows);
        });
    }
}

/// Linear in n: the time per item at `calls` no more than 1.3 times that at `smaller`.
Goal linearFrom(long long smaller, long long calls) {
    const std::string base = "publication/request/" + std::to_string(smaller);
    const double factor = static_cast<double>(calls) / static_cast<double>(smaller);
    return {"<= 1.3x ceiling, linear",
            [base, factor](const FigureValues& own, const FigureLookup& lookup) -> std::optional<bool> {
                const FigureValues smallerValues = lookup(base);
                if (!own.ours || !own.ceiling || !smallerValues.ours) {
                    return std::nullopt;
                }
                return *own.ours <= 1.3 * *own.ceiling && *own.ours <= 1.3 * factor * *smallerValues.ours;
            }};
}

[[maybe_unused]] const bool kRegistered = [] {
    benchmark::RegisterBenchmark("publication/start/ours", startOurs)->Arg(kStartCalls)->Apply(sampled);
    benchmark::RegisterBenchmark("publication/start/ceiling", startCeiling)->Arg(kStartCalls)->Apply(sampled);
    for (const long long calls : kSizes) {
        benchmark::RegisterBenchmark("publication/request/ours", requestOurs)->Arg(calls)->Apply(sampled);
        benchmark::RegisterBenchmark("publication/request/ceiling", requestCeiling)->Arg(calls)->Apply(sampled);
    }
    addGoal("publication/start/250", withinCeiling(1.3, 0, "<= 1.3 x ceiling"));
    addGoal("publication/request/250", withinCeiling(1.3, 0, "<= 1.3 x ceiling"));
    addGoal("publication/request/10000", linearFrom(250, 10000));
    addGoal("publication/request/100000", linearFrom(10000, 100000));
    return true;
}();

} // namespace
} // namespace bench
