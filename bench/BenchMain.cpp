// The benchmark program's entry: runs the registered benchmarks with the console reporter (and
// the file of --benchmark_out, as usual), then prints a table of the figures measured twice, by
// our code ("<figure>/ours") and by the best the layer underneath can do ("<figure>/ceiling"),
// with their ratio, the figure's goal (BenchGoals.h) and the custom counters of our run.
//
// A figure is the benchmark's name without its "ours"/"ceiling" part, followed by its arguments
// ("store/read-calls/10000"); run options such as "real_time" are not part of it. Values are
// compared in nanoseconds, or in bytes for a memory figure (a run carrying the counter "bytes");
// a mean over repetitions is preferred to single runs.
//
// A figure that reports an error fails the program (exit status 1, the failed figures listed
// after the table), so that a figure that stopped working cannot go unnoticed. With --smoke the
// program runs every figure once with a few samples (RunMode.h) and shows no goals: a run that
// only proves that every figure still runs.
#include "BenchGoals.h"
#include "RunMode.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr char kOurs[] = "ours";
constexpr char kCeiling[] = "ceiling";
/// The counter whose value a memory figure shows instead of the run's time.
constexpr char kBytesCounter[] = "bytes";
constexpr char kSmokeFlag[] = "--smoke";
/// A smoke run's minimum time per benchmark: one short round each.
constexpr char kSmokeMinTime[] = "--benchmark_min_time=0.001";

struct Measurement {
    double value = 0;    ///< nanoseconds, or bytes when `bytes` is set
    bool bytes = false;  ///< a memory figure
    bool fromMean = false;
    bool present = false;
    std::string counters;
    std::map<std::string, double> counterValues;
};

struct Figure {
    Measurement ours;
    Measurement ceiling;
};

double toNanoseconds(double value, benchmark::TimeUnit unit) {
    switch (unit) {
    case benchmark::kNanosecond:
        return value;
    case benchmark::kMicrosecond:
        return value * 1e3;
    case benchmark::kMillisecond:
        return value * 1e6;
    case benchmark::kSecond:
        return value * 1e9;
    }
    return value;
}

std::string formatValue(const Measurement& measurement) {
    if (!measurement.present) {
        return "-";
    }
    char text[32];
    if (measurement.bytes) {
        std::snprintf(text, sizeof text, "%.0f B", measurement.value);
        return text;
    }
    const double nanoseconds = measurement.value;
    if (nanoseconds >= 1e9) {
        std::snprintf(text, sizeof text, "%.3f s", nanoseconds / 1e9);
    } else if (nanoseconds >= 1e6) {
        std::snprintf(text, sizeof text, "%.3f ms", nanoseconds / 1e6);
    } else if (nanoseconds >= 1e3) {
        std::snprintf(text, sizeof text, "%.2f us", nanoseconds / 1e3);
    } else {
        std::snprintf(text, sizeof text, "%.1f ns", nanoseconds);
    }
    return text;
}

std::string formatCounters(const benchmark::UserCounters& counters) {
    std::ostringstream text;
    for (const auto& [name, counter] : counters) {
        text << (text.tellp() > 0 ? " " : "") << name << "=" << counter.value;
    }
    return text.str();
}

/// The figure and side of a run: "<figure>/ours" or "<figure>/ceiling" (the side may stand anywhere
/// in the function name), with the run's arguments appended. False for other benchmarks.
bool figureOf(const benchmark::BenchmarkReporter::Run& run, std::string& figure, std::string& side) {
    figure.clear();
    side.clear();
    std::stringstream parts(run.run_name.function_name);
    for (std::string part; std::getline(parts, part, '/');) {
        if (side.empty() && (part == kOurs || part == kCeiling)) {
            side = part;
            continue;
        }
        figure += (figure.empty() ? "" : "/") + part;
    }
    if (!run.run_name.args.empty()) {
        figure += "/" + run.run_name.args;
    }
    return !side.empty() && !figure.empty();
}

/// The console reporter, also keeping the figures of the runs it prints.
class PairingReporter : public benchmark::ConsoleReporter {
public:
    explicit PairingReporter(OutputOptions options) : ConsoleReporter(options) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs) {
            if (run.error_occurred) {
                m_failed.push_back(run.benchmark_name() + ": " + run.error_message);
            }
            keep(run);
        }
        ConsoleReporter::ReportRuns(runs);
    }

    /// Lists the benchmarks that reported an error; true when there were none.
    bool reportFailures() const {
        if (m_failed.empty()) {
            return true;
        }
        std::fprintf(stderr, "\n%zu benchmark(s) failed:\n", m_failed.size());
        for (const auto& failure : m_failed) {
            std::fprintf(stderr, "  %s\n", failure.c_str());
        }
        return false;
    }

    void printTable() const {
        if (m_order.empty()) {
            return;
        }
        std::size_t width = 6;
        for (const auto& name : m_order) {
            width = std::max(width, name.size());
        }
        const int w = static_cast<int>(width);
        std::printf("\n%-*s | %12s | %12s | %7s | %-36s | %s\n", w, "figure", "ours", "ceiling", "ratio", "goal",
                    "counters");
        for (const auto& name : m_order) {
            const Figure& figure = m_figures.at(name);
            std::printf("%-*s | %12s | %12s | %7s | %-36s | %s\n", w, name.c_str(), formatValue(figure.ours).c_str(),
                        formatValue(figure.ceiling).c_str(), ratio(figure).c_str(), goal(name).c_str(),
                        figure.ours.counters.c_str());
        }
    }

private:
    void keep(const Run& run) {
        if (run.error_occurred) {
            return;
        }
        const bool mean = run.run_type == Run::RT_Aggregate;
        if (mean && run.aggregate_name != "mean") {
            return;
        }
        std::string figure;
        std::string side;
        if (!figureOf(run, figure, side)) {
            return;
        }
        if (m_figures.find(figure) == m_figures.end()) {
            m_order.push_back(figure);
        }
        Measurement& slot = side == kOurs ? m_figures[figure].ours : m_figures[figure].ceiling;
        if (slot.fromMean && !mean) {
            return;
        }
        const auto bytes = run.counters.find(kBytesCounter);
        slot.bytes = bytes != run.counters.end();
        slot.value = slot.bytes ? bytes->second.value : toNanoseconds(run.GetAdjustedRealTime(), run.time_unit);
        slot.fromMean = mean;
        slot.present = true;
        slot.counters = formatCounters(run.counters);
        slot.counterValues.clear();
        for (const auto& [counterName, counter] : run.counters) {
            slot.counterValues[counterName] = counter.value;
        }
    }

    static std::string ratio(const Figure& figure) {
        if (!figure.ours.present || !figure.ceiling.present || figure.ceiling.value <= 0) {
            return "-";
        }
        char text[16];
        std::snprintf(text, sizeof text, "%.2f", figure.ours.value / figure.ceiling.value);
        return text;
    }

    bench::FigureValues valuesOf(const std::string& name) const {
        bench::FigureValues values;
        const auto found = m_figures.find(name);
        if (found == m_figures.end()) {
            return values;
        }
        if (found->second.ours.present) {
            values.ours = found->second.ours.value;
            values.oursCounters = found->second.ours.counterValues;
        }
        if (found->second.ceiling.present) {
            values.ceiling = found->second.ceiling.value;
        }
        return values;
    }

    std::string goal(const std::string& name) const {
        if (bench::smokeRun()) {
            return "(smoke run, not checked)";
        }
        const auto& goals = bench::goals();
        const auto found = goals.find(name);
        if (found == goals.end()) {
            return "-";
        }
        const auto lookup = [this](const std::string& other) { return valuesOf(other); };
        const auto met = found->second.check(valuesOf(name), lookup);
        if (met && !*met && found->second.atLeast) {
            const auto weaker = found->second.atLeast(valuesOf(name), lookup);
            if (weaker && *weaker) {
                return found->second.text + " MISSED, at least met";
            }
        }
        return found->second.text + (!met ? " (not measured)" : *met ? " met" : " MISSED");
    }

    std::vector<std::string> m_order;  ///< figures in the order first reported
    std::map<std::string, Figure> m_figures;
    std::vector<std::string> m_failed;  ///< "benchmark: error" of each run that reported one
};

} // namespace

int main(int argc, char** argv) {
    // --smoke is ours; it stands for a short minimum time of Google Benchmark's, given first so
    // that an explicit --benchmark_min_time still wins.
    std::vector<char*> arguments(argv, argv + argc);
    const auto smoke = std::find_if(arguments.begin() + 1, arguments.end(),
                                    [](const char* argument) { return std::strcmp(argument, kSmokeFlag) == 0; });
    if (smoke != arguments.end()) {
        bench::setSmokeRun(true);
        arguments.erase(smoke);
        static char minTime[sizeof kSmokeMinTime];
        std::memcpy(minTime, kSmokeMinTime, sizeof kSmokeMinTime);
        arguments.insert(arguments.begin() + 1, minTime);
    }
    arguments.push_back(nullptr);
    argc = static_cast<int>(arguments.size()) - 1;
    argv = arguments.data();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    const auto options = ::isatty(STDOUT_FILENO) != 0 ? benchmark::ConsoleReporter::OO_ColorTabular
                                                      : benchmark::ConsoleReporter::OO_Tabular;
    PairingReporter reporter(options);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printTable();
    benchmark::Shutdown();
    return reporter.reportFailures() ? 0 : 1;
}
