// Publication of the call list, until the connected call-list notifier has announced it, beside
// raw SQLite stepping the same rows with the store's query.
//   publication/start/<n>: StartFeatureSet(1400) on a stopped plug-in with n stored calls (the
//       store is opened, capped, read; every item built; the call list and then the chat list
//       announced). Ceiling: opening the file and stepping the rows of both lists. Closing is left
//       out on both sides: ours closes at the stop before, the ceiling's connection after its clock
//       has stopped. For n above 250 the cap a start sets is raised to n for the figure.
//   publication/request/<n>: RequestEvents on the running plug-in with n stored calls (the cap
//       raised to n first): the same read, build and announcement without the open. Ceiling:
//       stepping the rows on an open connection.
// Samples of ours and of the ceiling alternate, so a slower minute of the machine hits both.
#include "BenchGoals.h"
#include "PluginRig.h"
#include "RunMode.h"

#include <algorithm>
#include <map>
#include <utility>

namespace bench {
namespace {

constexpr long long kStartCalls = PluginRig::kStartCap;
constexpr long long kStartSizes[] = {kStartCalls, 100000};
constexpr long long kSizes[] = {250, 10000, 100000};

/// Samples per figure: enough for a steady median, few enough for the large lists.
std::size_t samplesFor(long long calls) {
    if (calls <= 1000) {
        return samplesOf(40);
    }
    return samplesOf(calls <= 10000 ? 20 : 8, 1);
}

/// Samples of ours and of the ceiling for one figure, taken alternately.
struct Interleaved {
    Samples ours;
    Samples ceiling;
    double published = 0;
    double servicesMicroseconds = 0;    ///< the services worker's mean busy time per sample of ours
    double backgroundMicroseconds = 0;  ///< the background worker's (the store's read)
};

/// Adds one sample of ours: `work` runs with both workers' busy time counted and gives the time
/// it measured; `settle` runs after the counting stopped and before it is read, so that tasks
/// begun meanwhile are counted whole.
template <class Work, class Settle>
void sampleOurs(PluginRig& rig, Interleaved& run, Work work, Settle settle) {
    const std::int64_t servicesBefore = rig.services().busyNanoseconds();
    const std::int64_t backgroundBefore = rig.background().busyNanoseconds();
    rig.services().setTiming(true);
    rig.background().setTiming(true);
    run.ours.add(work());
    rig.services().setTiming(false);
    rig.background().setTiming(false);
    settle();
    run.servicesMicroseconds += static_cast<double>(rig.services().busyNanoseconds() - servicesBefore) / 1e3;
    run.backgroundMicroseconds += static_cast<double>(rig.background().busyNanoseconds() - backgroundBefore) / 1e3;
}

/// The published count, and the workers' busy times as means over the `count` samples.
void finish(PluginRig& rig, Interleaved& run, std::size_t count) {
    run.published = static_cast<double>(rig.publishedCalls());
    run.servicesMicroseconds /= static_cast<double>(count);
    run.backgroundMicroseconds /= static_cast<double>(count);
}

/// StartFeatureSet on a stopped plug-in against opening the file and stepping its rows.
Interleaved measureStart(PluginRig& rig, long long calls) {
    const int cap = static_cast<int>(std::max(calls, kStartCalls));
    rig.setStartCap(cap);
    rig.prepareCalls(static_cast<std::size_t>(calls), cap);
    const std::size_t count = samplesFor(calls);
    Interleaved run{Samples(count), Samples(count)};
    for (std::size_t i = 0; i < count; ++i) {
        // The store's own connection is closed, as before a start.
        rig.stop();
        {
            const auto begun = Clock::now();
            RawConnection connection(rig.historyFile());
            RawStatement calls(connection, kSelectCallListSql);
            stepCallList(calls);
            RawStatement chats(connection, kSelectCallListSql);
            stepChatList(chats);
            run.ceiling.add(Clock::now() - begun);
        }
        // The whole start, until both lists were announced.
        sampleOurs(rig, run, [&] { return rig.start(); }, [] {});
    }
    finish(rig, run, count);
    rig.setStartCap(PluginRig::kStartCap);
    return run;
}

/// RequestEvents on the running plug-in against stepping the rows on an open connection.
Interleaved measureRequest(PluginRig& rig, long long calls) {
    rig.prepareCalls(static_cast<std::size_t>(calls), static_cast<int>(std::max(calls, kStartCalls)));
    RawConnection connection(rig.historyFile());
    RawStatement select(connection, kSelectCallListSql);
    stepCallList(select);  // the store's connection is warm too
    const std::size_t count = samplesFor(calls);
    Interleaved run{Samples(count), Samples(count)};
    for (std::size_t i = 0; i < count; ++i) {
        const auto stepped = Clock::now();
        stepCallList(select);
        run.ceiling.add(Clock::now() - stepped);
        const std::uint64_t fires = rig.probe().fires.load(std::memory_order_acquire);
        // Up to the announcement, and in the workers' time what follows it (the release of the
        // replaced list).
        sampleOurs(
            rig, run,
            [&] {
                const auto begun = Clock::now();
                rig.adapter().RequestEvents();
                rig.waitForFires(fires + 1);
                return Clock::now() - begun;
            },
            [&] { rig.settle(); });
    }
    finish(rig, run, count);
    return run;
}

/// One side of the figure of `calls`, measured with its other side on first use.
void publicationFigure(benchmark::State& state, bool ours, bool start) {
    static std::map<std::pair<bool, long long>, Interleaved> measured;
    const long long calls = state.range(0);
    const auto key = std::make_pair(start, calls);
    for (auto _ : state) {
        withRig(state, [&](PluginRig& rig) {
            auto found = measured.find(key);
            if (found == measured.end()) {
                found = measured.emplace(key, start ? measureStart(rig, calls) : measureRequest(rig, calls)).first;
            }
            report(state, ours ? found->second.ours : found->second.ceiling);
            state.counters["published"] = found->second.published;
            if (ours) {
                state.counters["services_us"] = found->second.servicesMicroseconds;
                state.counters["background_us"] = found->second.backgroundMicroseconds;
            }
        });
    }
}

/// Within `ratio` of the ceiling and linear in n: the time per item at `calls` no more than 1.3
/// times that at `smaller`.
Goal linearFrom(long long smaller, long long calls, double ratio) {
    const std::string base = "publication/request/" + std::to_string(smaller);
    const double factor = static_cast<double>(calls) / static_cast<double>(smaller);
    return {"<= 1.3x ceiling (1.5x at least), linear",
            [base, factor, ratio](const FigureValues& own, const FigureLookup& lookup) -> std::optional<bool> {
                const FigureValues smallerValues = lookup(base);
                if (!own.ours || !own.ceiling || !smallerValues.ours) {
                    return std::nullopt;
                }
                return *own.ours <= ratio * *own.ceiling && *own.ours <= 1.3 * factor * *smallerValues.ours;
            }};
}

/// Within 1.3 times the ceiling, and 1.5 times at the very least.
Goal nearCeiling() {
    return withAtLeast(withinCeiling(1.3, 0, "<= 1.3x ceiling (1.5x at least)"), withinCeiling(1.5, 0, ""));
}

[[maybe_unused]] const bool kRegistered = [] {
    for (const long long calls : kStartSizes) {
        benchmark::RegisterBenchmark("publication/start/ours", publicationFigure, true, true)->Arg(calls)->Apply(sampled);
        benchmark::RegisterBenchmark("publication/start/ceiling", publicationFigure, false, true)
            ->Arg(calls)
            ->Apply(sampled);
    }
    for (const long long calls : kSizes) {
        benchmark::RegisterBenchmark("publication/request/ours", publicationFigure, true, false)->Arg(calls)->Apply(sampled);
        benchmark::RegisterBenchmark("publication/request/ceiling", publicationFigure, false, false)
            ->Arg(calls)
            ->Apply(sampled);
    }
    addGoal("publication/start/250", nearCeiling());
    addGoal("publication/start/100000", nearCeiling());
    addGoal("publication/request/250", nearCeiling());
    addGoal("publication/request/10000", withAtLeast(linearFrom(250, 10000, 1.3), linearFrom(250, 10000, 1.5)));
    addGoal("publication/request/100000", withAtLeast(linearFrom(10000, 100000, 1.3), linearFrom(10000, 100000, 1.5)));
    return true;
}();

} // namespace
} // namespace bench
