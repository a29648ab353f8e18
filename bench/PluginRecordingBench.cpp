// Recording, end to end: AddCallHistoryEvent on the benchmark's thread until the connected
// call-list notifier has announced the item, through both workers and the store, beside raw
// SQLite inserting the same rows one durable transaction each.
//   recording/latency-p50, recording/latency-p99: one call at a time (closed loop).
//   recording/throughput: calls made back to back; the time per call until all were announced.
// The history is full at the start cap, as a user's soon is: every new call pushes out the oldest,
// in the same transaction. The ceiling's file holds as many rows.
#include "BenchGoals.h"
#include "PluginRig.h"

namespace bench {
namespace {

constexpr std::size_t kClosedLoopCalls = 1000;
constexpr std::size_t kBackToBackCalls = 1000;

/// A new file with the store's schema beside the history file.
std::string newStoreFile(PluginRig& rig) {
    std::string path = rig.freshFile("recording-ceiling");
    makeStoreFile(path);
    return path;
}

/// The ceiling's file, holding as many rows as the plug-in's history.
struct CeilingFile {
    explicit CeilingFile(PluginRig& rig)
        : connection(newStoreFile(rig)), begin(connection, "BEGIN IMMEDIATE"), commit(connection, "COMMIT"),
          insert(connection, rig.recordedRows().insertSql()) {
        rig.recordedRows().fill(connection, PluginRig::kStartCap, rig.nextDates(PluginRig::kStartCap));
    }

    /// One event in one transaction, as the store writes it.
    void insertOne(const EventRows& rows, std::size_t index, long long date) {
        begin.step();
        begin.reset();
        rows.insert(insert, index, date);
        commit.step();
        commit.reset();
    }

    RawConnection connection;
    RawStatement begin;
    RawStatement commit;
    RawStatement insert;
};

void latencyOurs(benchmark::State& state, double percentile) {
    for (auto _ : state) {
        withRig(state, [&](PluginRig& rig) {
            rig.prepareCalls(PluginRig::kStartCap, PluginRig::kStartCap);
            Samples samples(kClosedLoopCalls);
            for (std::size_t i = 0; i < kClosedLoopCalls; ++i) {
                const std::uint64_t added = rig.probe().added.load(std::memory_order_acquire);
                const auto begun = Clock::now();
                rig.recordCall();
                rig.waitForAdded(added + 1);
                samples.add(Clock::now() - begun);
            }
            rig.settle();
            report(state, samples, percentile);
        });
    }
}

void latencyCeiling(benchmark::State& state, double percentile) {
    for (auto _ : state) {
        withRig(state, [&](PluginRig& rig) {
            CeilingFile file(rig);
            const long long firstDate = rig.nextDates(kClosedLoopCalls);
            Samples samples(kClosedLoopCalls);
            for (std::size_t i = 0; i < kClosedLoopCalls; ++i) {
                const auto begun = Clock::now();
                file.insertOne(rig.recordedRows(), i, firstDate + static_cast<long long>(i));
                samples.add(Clock::now() - begun);
            }
            report(state, samples, percentile);
        });
    }
}

/// Sets the time per call of `calls` calls that took `elapsed` and the calls per second.
void reportThroughput(benchmark::State& state, Clock::duration elapsed, std::size_t calls) {
    const double seconds = std::chrono::duration<double>(elapsed).count();
    state.SetIterationTime(seconds / static_cast<double>(calls));
    state.counters["calls_per_s"] = static_cast<double>(calls) / seconds;
}

void throughputOurs(benchmark::State& state) {
    for (auto _ : state) {
        withRig(state, [&](PluginRig& rig) {
            rig.prepareCalls(PluginRig::kStartCap, PluginRig::kStartCap);
            const std::uint64_t added = rig.probe().added.load(std::memory_order_acquire);
            const auto begun = Clock::now();
            for (std::size_t i = 0; i < kBackToBackCalls; ++i) {
                rig.recordCall();
            }
            rig.waitForAdded(added + kBackToBackCalls);
            const auto elapsed = Clock::now() - begun;
            rig.settle();
            reportThroughput(state, elapsed, kBackToBackCalls);
        });
    }
}

void throughputCeiling(benchmark::State& state) {
    for (auto _ : state) {
        withRig(state, [&](PluginRig& rig) {
            CeilingFile file(rig);
            const long long firstDate = rig.nextDates(kBackToBackCalls);
            const auto begun = Clock::now();
            for (std::size_t i = 0; i < kBackToBackCalls; ++i) {
                file.insertOne(rig.recordedRows(), i, firstDate + static_cast<long long>(i));
            }
            reportThroughput(state, Clock::now() - begun, kBackToBackCalls);
        });
    }
}

[[maybe_unused]] const bool kRegistered = [] {
    for (const auto& [name, percentile] : {std::pair{"recording/latency-p50", 50.0}, std::pair{"recording/latency-p99", 99.0}}) {
        const std::string figure = name;
        benchmark::RegisterBenchmark((figure + "/ours").c_str(), latencyOurs, percentile)->Apply(sampled);
        benchmark::RegisterBenchmark((figure + "/ceiling").c_str(), latencyCeiling, percentile)->Apply(sampled);
    }
    benchmark::RegisterBenchmark("recording/throughput/ours", throughputOurs)->Apply(sampled);
    benchmark::RegisterBenchmark("recording/throughput/ceiling", throughputCeiling)->Apply(sampled);
    addGoal("recording/latency-p50", withinCeiling(1.0, 30e3, "<= ceiling + 30 us"));
    addGoal("recording/latency-p99", withinCeiling(1.0, 50e3, "<= ceiling + 50 us"));
    // Time per call against the ceiling's: calls per second at least 0.9 of the ceiling's.
    addGoal("recording/throughput", withinCeiling(1.0 / 0.9, 0, "calls/s >= 0.9 x ceiling"));
    return true;
}();

} // namespace
} // namespace bench
