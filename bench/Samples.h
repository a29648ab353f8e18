#pragma once
// Figures measured call by call. A sampled benchmark runs one benchmark iteration that takes a
// fixed number of samples (so that a whole run stays short and every run measures the same work),
// and reports a percentile of them (the median unless said otherwise) as that iteration's manual
// time. The median, 99th percentile and mean go along as counters, in microseconds.
//
// Used on the benchmark's thread only.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstddef>
#include <vector>

namespace bench {

using Clock = std::chrono::steady_clock;

class Samples {
public:
    explicit Samples(std::size_t expected) { m_nanoseconds.reserve(expected); }

    void add(Clock::duration elapsed) { m_nanoseconds.push_back(std::chrono::duration<double, std::nano>(elapsed).count()); }
    void addNanoseconds(double nanoseconds) { m_nanoseconds.push_back(nanoseconds); }

    [[nodiscard]] std::size_t size() const { return m_nanoseconds.size(); }
    /// The nearest-rank percentile (0 < p <= 100); 0 without samples.
    [[nodiscard]] double percentile(double p) const;
    [[nodiscard]] double mean() const;

private:
    std::vector<double> m_nanoseconds;
};

/// Passed as the percentile of report: the mean instead.
inline constexpr double kMean = -1;

/// Sets the iteration's manual time to the percentile of the samples (or their mean) and adds the
/// counters p50_us, p99_us, mean_us and samples. A benchmark without samples is marked as failed.
void report(benchmark::State& state, const Samples& samples, double percentile = 50);

/// The registration every sampled benchmark shares: one iteration, manual time, microseconds.
/// Usable as an argument of Benchmark::Apply.
void sampled(benchmark::internal::Benchmark* benchmark);

} // namespace bench
