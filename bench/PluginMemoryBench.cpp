// Memory per call event, measured on the heap (every arena of the allocator, mapped blocks
// included) while every thread of the plug-in is idle.
//   memory/published-item/<n>: what one more published call list of n items costs per item: items,
//       their records and their vectors (the list it replaces is held meanwhile, so nothing is
//       freed in between). Ceiling: the records alone, as the store's list read hands them out.
//   memory/stored-event: what an open store holds per stored event after a whole-list read (its
//       connection, statements and page cache), beside a raw connection that stepped the same rows.
//       The disk bytes per event go along as a counter.
// The value is the counter "bytes"; the time shown with it is that of the measured operation.
#include "BenchGoals.h"
#include "PluginRig.h"

#include "mivocommunicationhistory/HistoryManager.h"

#include <malloc.h>

#include <filesystem>

namespace bench {
namespace {

/// The history of the stored-event figure.
constexpr long long kEvents = 10000;
constexpr long long kPublishedSizes[] = {10000, 100000};

/// Bytes in use on the heap now.
double heapInUse() {
    const struct mallinfo2 info = mallinfo2();
    return static_cast<double>(info.uordblks + info.hblkhd);
}

void reportBytes(benchmark::State& state, double bytes, long long count, Clock::duration elapsed) {
    if (heapInUse() == 0) {
        // A sanitizer's allocator stands in for the system's and reports nothing.
        state.SkipWithError("this allocator does not report its heap");
        return;
    }
    state.SetIterationTime(std::chrono::duration<double>(elapsed).count());
    state.counters["bytes"] = bytes / static_cast<double>(count);
    state.counters["total_kib"] = bytes / 1024;
}

/// A history file made by the store with kEvents copies of the plug-in's rows; gives its path.
std::string filledStoreFile(PluginRig& rig, const std::string& stem) {
    const std::string path = rig.freshFile(stem);
    makeStoreFile(path);
    RawConnection connection(path);
    rig.recordedRows().fill(connection, kEvents, rig.nextDates(kEvents));
    return path;
}

double diskBytes(const std::string& path) {
    std::error_code ignored;
    double bytes = 0;
    for (const char* suffix : {"", "-wal"}) {
        const auto size = std::filesystem::file_size(path + suffix, ignored);
        bytes += ignored ? 0 : static_cast<double>(size);
    }
    return bytes;
}

void publishedItemOurs(benchmark::State& state) {
    const long long events = state.range(0);
    for (auto _ : state) {
        withRig(state, [&](PluginRig& rig) {
            rig.prepareCalls(static_cast<std::size_t>(events), static_cast<int>(events));
            // Twice first, so that every cache and pool on the way has its steady size.
            rig.republish();
            rig.republish();
            MivoUnified::CommunicationHistoryItemList held;
            rig.onServices([&] { held = rig.service()->getCallEvents(); });
            const double before = heapInUse();
            const auto begun = Clock::now();
            rig.republish();
            const auto elapsed = Clock::now() - begun;
            const double after = heapInUse();
            rig.onServices([&] { held.reset(); });
            reportBytes(state, after - before, events, elapsed);
        });
    }
}

void publishedItemCeiling(benchmark::State& state) {
    const long long events = state.range(0);
    for (auto _ : state) {
        withRig(state, [&](PluginRig& rig) {
            rig.prepareCalls(static_cast<std::size_t>(events), static_cast<int>(events));
            const auto store = rig.store();
            store->getCallHistoryItems();
            const double before = heapInUse();
            const auto begun = Clock::now();
            const auto records = store->getCallHistoryItems();
            const auto elapsed = Clock::now() - begun;
            reportBytes(state, heapInUse() - before, events, elapsed);
        });
    }
}

void storedEventOurs(benchmark::State& state) {
    for (auto _ : state) {
        withRig(state, [&](PluginRig& rig) {
            const std::string path = filledStoreFile(rig, "memory-store");
            const double before = heapInUse();
            const auto begun = Clock::now();
            const auto store = mivo::HistoryManager::getFileSystemInstance(path);
            store->getCallHistoryItems();
            const auto elapsed = Clock::now() - begun;
            reportBytes(state, heapInUse() - before, kEvents, elapsed);
            state.counters["disk_bytes"] = diskBytes(path) / kEvents;
        });
    }
}

void storedEventCeiling(benchmark::State& state) {
    for (auto _ : state) {
        withRig(state, [&](PluginRig& rig) {
            const std::string path = filledStoreFile(rig, "memory-raw");
            const double before = heapInUse();
            const auto begun = Clock::now();
            RawConnection connection(path);
            RawStatement select(connection, kSelectCallListSql);
            stepCallList(select);
            const auto elapsed = Clock::now() - begun;
            reportBytes(state, heapInUse() - before, kEvents, elapsed);
            state.counters["disk_bytes"] = diskBytes(path) / kEvents;
        });
    }
}

[[maybe_unused]] const bool kRegistered = [] {
    for (const long long events : kPublishedSizes) {
        benchmark::RegisterBenchmark("memory/published-item/ours", publishedItemOurs)->Arg(events)->Apply(sampled);
        benchmark::RegisterBenchmark("memory/published-item/ceiling", publishedItemCeiling)->Arg(events)->Apply(sampled);
        addGoal("memory/published-item/" + std::to_string(events), atMost(600, "<= 600 B"));
    }
    benchmark::RegisterBenchmark("memory/stored-event/ours", storedEventOurs)->Arg(kEvents)->Apply(sampled);
    benchmark::RegisterBenchmark("memory/stored-event/ceiling", storedEventCeiling)->Arg(kEvents)->Apply(sampled);
    return true;
}();

} // namespace
} // namespace bench
