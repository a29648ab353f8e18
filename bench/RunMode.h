#pragma once
// How the benchmark program runs: a full run measures every figure with its full number of
// samples and checks the goals; a smoke run (--smoke) runs every figure once with a few samples,
// only to show that each still runs to the end (the test command uses it), and checks no goal.
//
// Set by main before any benchmark runs; read on the benchmark's thread.
#include <cstddef>

namespace bench {

[[nodiscard]] bool smokeRun();
void setSmokeRun(bool smoke);

/// `count` in a full run; in a smoke run at most `smokeCount`.
[[nodiscard]] std::size_t samplesOf(std::size_t count, std::size_t smokeCount = 3);

} // namespace bench
