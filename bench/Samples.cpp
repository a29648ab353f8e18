// Percentiles of per-call samples and their report as a benchmark's time.
#include "Samples.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace bench {

double Samples::percentile(double p) const {
    if (m_nanoseconds.empty()) {
        return 0;
    }
    std::vector<double> sorted = m_nanoseconds;
    // Ranks count from 1: for five samples and p = 50, 2.5 rounds up to rank 3, which is index 2.
    const auto rank = static_cast<std::size_t>(std::ceil(p / 100.0 * static_cast<double>(sorted.size())));
    // The lower bound keeps a rank of 0 from wrapping round when 1 is subtracted.
    const std::size_t index = std::clamp<std::size_t>(rank, 1, sorted.size()) - 1;
    // Puts only the wanted element in its sorted place, which is cheaper than a full sort. It
    // works on a copy, so the samples keep their order.
    std::nth_element(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(index), sorted.end());
    return sorted[index];
}

double Samples::mean() const {
    if (m_nanoseconds.empty()) {
        return 0;
    }
    return std::accumulate(m_nanoseconds.begin(), m_nanoseconds.end(), 0.0) / static_cast<double>(m_nanoseconds.size());
}

void report(benchmark::State& state, const Samples& samples, double percentile) {
    if (samples.size() == 0) {
        state.SkipWithError("no samples taken");
        return;
    }
    // Manual time is in seconds and the counters in microseconds: 2500 ns becomes 0.0000025 and
    // 2.5.
    state.SetIterationTime((percentile == kMean ? samples.mean() : samples.percentile(percentile)) / 1e9);
    state.counters["p50_us"] = samples.percentile(50) / 1e3;
    state.counters["p99_us"] = samples.percentile(99) / 1e3;
    state.counters["mean_us"] = samples.mean() / 1e3;
    state.counters["samples"] = static_cast<double>(samples.size());
}

void sampled(benchmark::internal::Benchmark* benchmark) {
    // One iteration matches the single time that report sets.
    benchmark->Iterations(1)->UseManualTime()->Unit(benchmark::kMicrosecond);
}

} // namespace bench
