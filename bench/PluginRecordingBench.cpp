// Recording, end to end: AddCallHistoryEvent on the benchmark's thread until the connected
// call-list notifier has announced the item, through both workers and the store, beside raw SQLite
// doing the store's durable work for the same rows.
//   recording/latency-p50, recording/latency-p99, recording/throughput: one call at a time (closed
//       loop); the throughput is that loop's calls per second, shown as the mean time per call.
//       Ceiling: one transaction per call holding the insert and the cap's delete of the oldest
//       call, on a file with the store's schema and indexes, as full as the plug-in's history.
//   recording/bare-insert-p50: the insert alone, one transaction each, as a second reference (a
//       ceiling without a figure of ours).
//   recording/hop-floor-p50: the hop floor, a reference too: how long a thread asleep on a
//       condition variable takes to run after another thread notified it. A recorded call crosses
//       two such hand-overs by design (caller to background worker, store to services worker), so
//       the latency goal allows the ceiling plus two hop floors and 10 us for our own work.
//   recording/burst/1000: 1,000 calls issued back to back, until the observer has all of them,
//       beside raw SQLite recording the same 1,000 calls one transaction each (insert and delete).
//   recording/services-stall: the services (user-interface) thread's longest stall during such a
//       burst: another thread keeps one small task queued on the services dispatcher at a time
//       and times how long each waits before it runs. No ceiling.
// The disk's speed drifts from minute to minute, and the processors' load with it, so ours and the
// references are measured side by side: the closed loop alternates one sample of each (in turns,
// so none always goes first), and the burst alternates whole bursts. Every figure of a kind comes
// from one such run.
// The history is full at the start cap, as a user's soon is: every new call pushes out the oldest,
// in the same transaction.
#include "BenchGoals.h"
#include "PluginRig.h"
#include "RunMode.h"

#include "NerraCoreUtils/FunctionTask.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

namespace bench {
namespace {

constexpr std::size_t kClosedLoopCalls = 1000;
constexpr std::size_t kBurstCalls = 1000;
constexpr std::size_t kBursts = 3;

// The store's removal order under the cap (served by its index), and the removal.
constexpr char kOldestCallSql[] =
    "SELECT id FROM events WHERE kind = 1 ORDER BY is_deleted DESC, date ASC, id ASC LIMIT 1";
constexpr char kDeleteEventSql[] = "DELETE FROM events WHERE id = ?1";

/// A new file with the store's schema beside the history file, holding as many calls as the
/// plug-in's history at the start cap.
class CeilingFile {
public:
    CeilingFile(PluginRig& rig, const std::string& stem)
        : m_rows(rig.recordedRows()), m_connection(newStoreFile(rig, stem)), m_begin(m_connection, "BEGIN IMMEDIATE"),
          m_commit(m_connection, "COMMIT"), m_insert(m_connection, m_rows.insertSql()),
          m_oldest(m_connection, kOldestCallSql), m_delete(m_connection, kDeleteEventSql) {
        m_rows.fill(m_connection, PluginRig::kStartCap, rig.nextDates(PluginRig::kStartCap));
    }

    /// One call as the store records it at its cap: the insert and the delete of the oldest call,
    /// in one durable transaction.
    void record(std::size_t index, long long date) {
        run(m_begin);
        m_rows.insert(m_insert, index, date);
        const bool found = m_oldest.step();
        const long long oldest = found ? sqlite3_column_int64(m_oldest.get(), 0) : 0;
        m_oldest.reset();
        if (found) {
            sqlite3_bind_int64(m_delete.get(), 1, oldest);
            run(m_delete);
        }
        run(m_commit);
    }

    /// The insert alone, in one durable transaction.
    void insert(std::size_t index, long long date) {
        run(m_begin);
        m_rows.insert(m_insert, index, date);
        run(m_commit);
    }

private:
    static std::string newStoreFile(PluginRig& rig, const std::string& stem) {
        std::string path = rig.freshFile(stem);
        makeStoreFile(path);
        return path;
    }

    static void run(RawStatement& statement) {
        statement.step();
        statement.reset();
    }

    const EventRows& m_rows;
    RawConnection m_connection;
    RawStatement m_begin;
    RawStatement m_commit;
    RawStatement m_insert;
    RawStatement m_oldest;
    RawStatement m_delete;
};

/// A thread that sleeps on a condition variable until told to wake, and notes when it ran.
/// sample() is called on the bench thread; the sleeper's state is guarded by m_lock, its waking
/// time is an atomic read by the bench thread.
class HopFloor {
public:
    HopFloor() : m_sleeper([this] { sleep(); }) {}
    ~HopFloor() {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_quit = true;
        }
        m_wake.notify_one();
        m_sleeper.join();
    }
    HopFloor(const HopFloor&) = delete;
    HopFloor& operator=(const HopFloor&) = delete;

    /// From the notification until the sleeper ran. The sleeper must have been idle for a while
    /// (the other samples of the turn), so that it is really asleep.
    Clock::duration sample() {
        m_wokeAt.store(0, std::memory_order_relaxed);
        const auto begun = Clock::now();
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_go = true;
        }
        m_wake.notify_one();
        Clock::rep wokeAt = 0;
        while ((wokeAt = m_wokeAt.load(std::memory_order_acquire)) == 0) {
            std::this_thread::yield();
        }
        return Clock::time_point(Clock::duration(wokeAt)) - begun;
    }

private:
    void sleep() {
        std::unique_lock<std::mutex> guard(m_lock);
        for (;;) {
            m_wake.wait(guard, [this] { return m_go || m_quit; });
            if (m_quit) {
                return;
            }
            m_go = false;
            m_wokeAt.store(Clock::now().time_since_epoch().count(), std::memory_order_release);
        }
    }

    std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_go = false;    ///< guarded by m_lock
    bool m_quit = false;  ///< guarded by m_lock
    std::atomic<Clock::rep> m_wokeAt{0};
    std::thread m_sleeper;  ///< last: started once the rest is made
};

/// One call through the plug-in, until announced.
Clock::duration recordThroughPlugin(PluginRig& rig) {
    const std::uint64_t added = rig.probe().added.load(std::memory_order_acquire);
    const auto begun = Clock::now();
    rig.recordCall();
    rig.waitForAdded(added + 1);
    return Clock::now() - begun;
}

template <class Work>
Clock::duration timed(Work work) {
    const auto begun = Clock::now();
    work();
    return Clock::now() - begun;
}

/// The closed loop, measured once per process for all its figures.
struct ClosedLoop {
    Samples ours{samplesOf(kClosedLoopCalls)};
    Samples durable{samplesOf(kClosedLoopCalls)};  ///< the ceiling: insert and delete
    Samples bare{samplesOf(kClosedLoopCalls)};     ///< the insert alone
    Samples hop{samplesOf(kClosedLoopCalls)};      ///< the hop floor
};

ClosedLoop measureClosedLoop(PluginRig& rig) {
    rig.prepareCalls(PluginRig::kStartCap, PluginRig::kStartCap);
    CeilingFile durableFile(rig, "recording-ceiling");
    CeilingFile bareFile(rig, "recording-bare-insert");
    const std::size_t calls = samplesOf(kClosedLoopCalls);
    const long long firstDate = rig.nextDates(calls);
    ClosedLoop loop;
    HopFloor hopFloor;
    for (std::size_t i = 0; i < calls; ++i) {
        const long long date = firstDate + static_cast<long long>(i);
        // Each of the four goes first, second, third and fourth in turn.
        for (std::size_t turn = 0; turn < 4; ++turn) {
            switch ((i + turn) % 4) {
            case 0:
                loop.ours.add(recordThroughPlugin(rig));
                break;
            case 1:
                loop.durable.add(timed([&] { durableFile.record(i, date); }));
                break;
            case 2:
                loop.hop.add(hopFloor.sample());
                break;
            default:
                loop.bare.add(timed([&] { bareFile.insert(i, date); }));
                break;
            }
        }
    }
    rig.settle();
    return loop;
}

const ClosedLoop& closedLoop(PluginRig& rig) {
    static std::optional<ClosedLoop> measured;
    if (!measured) {
        measured = measureClosedLoop(rig);
    }
    return *measured;
}

enum class Side { Ours, Ceiling, BareInsert, HopFloor };

const Samples& samplesOfSide(const ClosedLoop& loop, Side side) {
    switch (side) {
    case Side::Ours:
        return loop.ours;
    case Side::Ceiling:
        return loop.durable;
    case Side::BareInsert:
        return loop.bare;
    case Side::HopFloor:
        return loop.hop;
    }
    return loop.ours;
}

/// A percentile (or the mean) of one side of the closed loop.
void closedLoopFigure(benchmark::State& state, Side side, double percentile) {
    for (auto _ : state) {
        withRig(state, [&](PluginRig& rig) {
            const Samples& samples = samplesOfSide(closedLoop(rig), side);
            report(state, samples, percentile);
            if (percentile == kMean) {
                state.counters["calls_per_s"] = 1e9 / samples.mean();
            }
        });
    }
}

/// Bursts of ours and of the ceiling, alternating; the time per call of each side over all its bursts.
struct Bursts {
    double oursNanosecondsPerCall = 0;
    double ceilingNanosecondsPerCall = 0;
};

Bursts measureBursts(PluginRig& rig) {
    rig.prepareCalls(PluginRig::kStartCap, PluginRig::kStartCap);
    CeilingFile file(rig, "recording-burst-ceiling");
    Clock::duration ours{};
    Clock::duration ceiling{};
    const std::size_t bursts = samplesOf(kBursts, 1);
    for (std::size_t burst = 0; burst < bursts; ++burst) {
        const std::uint64_t added = rig.probe().added.load(std::memory_order_acquire);
        ours += timed([&] {
            for (std::size_t i = 0; i < kBurstCalls; ++i) {
                rig.recordCall();
            }
            rig.waitForAdded(added + kBurstCalls);
        });
        rig.settle();
        const long long firstDate = rig.nextDates(kBurstCalls);
        ceiling += timed([&] {
            for (std::size_t i = 0; i < kBurstCalls; ++i) {
                file.record(i, firstDate + static_cast<long long>(i));
            }
        });
    }
    const double calls = static_cast<double>(bursts * kBurstCalls);
    return {std::chrono::duration<double, std::nano>(ours).count() / calls,
            std::chrono::duration<double, std::nano>(ceiling).count() / calls};
}

void burstFigure(benchmark::State& state, Side side) {
    static std::optional<Bursts> measured;
    for (auto _ : state) {
        withRig(state, [&](PluginRig& rig) {
            if (!measured) {
                measured = measureBursts(rig);
            }
            const double perCall =
                side == Side::Ours ? measured->oursNanosecondsPerCall : measured->ceilingNanosecondsPerCall;
            state.SetIterationTime(perCall / 1e9);
            state.counters["calls_per_s"] = 1e9 / perCall;
        });
    }
}

/// The two hand-overs of a call at the hop floor of this run, and 10 us of our own work.
Goal withinHopFloors() {
    return {"<= ceiling + 2 x hop floor + 10 us", [](const FigureValues& own, const FigureLookup& lookup) -> std::optional<bool> {
                const FigureValues hop = lookup("recording/hop-floor-p50");
                if (!own.ours || !own.ceiling || !hop.ceiling) {
                    return std::nullopt;
                }
                return *own.ours <= *own.ceiling + 2 * *hop.ceiling + 10e3;
            }};
}

/// What the pinging thread saw during one burst.
struct Stalls {
    Samples waits{4096};  ///< from the enqueue of a ping until it ran
};

Stalls measureServicesStall(PluginRig& rig) {
    rig.prepareCalls(PluginRig::kStartCap, PluginRig::kStartCap);
    rig.settle();
    Stalls stalls;
    std::atomic<bool> burstDone{false};
    std::thread pinger([&] {
        while (!burstDone.load(std::memory_order_acquire)) {
            auto ran = std::make_shared<std::atomic<Clock::rep>>(0);
            const auto queued = Clock::now();
            rig.services().enqueue(std::make_shared<NerraCoreUtils::FunctionTask>(
                                       [ran] { ran->store(Clock::now().time_since_epoch().count(), std::memory_order_release); },
                                       "services-stall ping"),
                                   false);
            Clock::rep at = 0;
            while ((at = ran->load(std::memory_order_acquire)) == 0) {
                std::this_thread::yield();
            }
            stalls.waits.add(Clock::time_point(Clock::duration(at)) - queued);
        }
    });
    const std::uint64_t added = rig.probe().added.load(std::memory_order_acquire);
    try {
        for (std::size_t i = 0; i < kBurstCalls; ++i) {
            rig.recordCall();
        }
        rig.waitForAdded(added + kBurstCalls);
    } catch (...) {
        burstDone.store(true, std::memory_order_release);
        pinger.join();
        throw;
    }
    burstDone.store(true, std::memory_order_release);
    pinger.join();
    rig.settle();
    return stalls;
}

void servicesStallFigure(benchmark::State& state) {
    for (auto _ : state) {
        withRig(state, [&](PluginRig& rig) {
            const Stalls stalls = measureServicesStall(rig);
            report(state, stalls.waits, 100.0);
        });
    }
}

[[maybe_unused]] const bool kRegistered = [] {
    struct ClosedLoopFigure {
        const char* name;
        double percentile;  ///< or kMean
    };
    for (const auto& figure : std::array<ClosedLoopFigure, 3>{{{"recording/latency-p50", 50.0},
                                                               {"recording/latency-p99", 99.0},
                                                               {"recording/throughput", kMean}}}) {
        const std::string name = figure.name;
        benchmark::RegisterBenchmark((name + "/ours").c_str(), closedLoopFigure, Side::Ours, figure.percentile)
            ->Apply(sampled);
        benchmark::RegisterBenchmark((name + "/ceiling").c_str(), closedLoopFigure, Side::Ceiling, figure.percentile)
            ->Apply(sampled);
    }
    benchmark::RegisterBenchmark("recording/bare-insert-p50/ceiling", closedLoopFigure, Side::BareInsert, 50.0)
        ->Apply(sampled);
    benchmark::RegisterBenchmark("recording/hop-floor-p50/ceiling", closedLoopFigure, Side::HopFloor, 50.0)
        ->Apply(sampled);
    benchmark::RegisterBenchmark("recording/burst/ours", burstFigure, Side::Ours)->Arg(kBurstCalls)->Apply(sampled);
    benchmark::RegisterBenchmark("recording/burst/ceiling", burstFigure, Side::Ceiling)->Arg(kBurstCalls)->Apply(sampled);
    benchmark::RegisterBenchmark("recording/services-stall/ours", servicesStallFigure)->Apply(sampled);
    addGoal("recording/latency-p50", withinHopFloors());
    addGoal("recording/latency-p99", withinCeiling(1.0, 50e3, "<= ceiling + 50 us"));
    // Time per call against the ceiling's: calls per second at least 0.9 of the ceiling's.
    addGoal("recording/throughput", withinCeiling(1.0 / 0.9, 0, "calls/s >= 0.9 x ceiling"));
    addGoal("recording/burst/" + std::to_string(kBurstCalls), withinCeiling(0.1, 0, "calls/s >= 10 x ceiling"));
    return true;
}();

} // namespace
} // namespace bench
