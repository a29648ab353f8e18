// The benchmark program's entry: runs the registered benchmarks with the console reporter (and
// the JSON file of --benchmark_out, as usual), then prints each figure measured twice, by our code
// ("<figure>/ours") and by the best that the layer underneath can do ("<figure>/ceiling"), side by
// side with their ratio. Custom counters of our run are shown beside it.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr char kOurs[] = "ours";
constexpr char kCeiling[] = "ceiling";

struct Measurement {
    double nanoseconds = 0;
    bool fromMean = false;  ///< a mean over repetitions wins over single runs
    bool present = false;
    std::string counters;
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

std::string formatTime(double nanoseconds) {
    char text[32];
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

/// Splits "<figure>/ours/<args>" into the figure ("<figure>/<args>") and the side.
bool splitName(const std::string& name, std::string& figure, std::string& side) {
    std::vector<std::string> parts;
    std::stringstream stream(name);
    for (std::string part; std::getline(stream, part, '/');) {
        parts.push_back(part);
    }
    figure.clear();
    side.clear();
    for (const auto& part : parts) {
        if (side.empty() && (part == kOurs || part == kCeiling)) {
            side = part;
            continue;
        }
        figure += (figure.empty() ? "" : "/") + part;
    }
    return !side.empty() && !figure.empty();
}

/// The console reporter, also keeping the runs it prints.
class PairingReporter : public benchmark::ConsoleReporter {
public:
    explicit PairingReporter(OutputOptions options) : ConsoleReporter(options) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs) {
            keep(run);
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void printTable() const {
        if (m_order.empty()) {
            return;
        }
        std::size_t width = 6;
        for (const auto& name : m_order) {
            width = std::max(width, name.size());
        }
        std::printf("\n%-*s | %12s | %12s | %7s | %s\n", static_cast<int>(width), "figure", "ours", "ceiling", "ratio",
                    "counters");
        for (const auto& name : m_order) {
            const Figure& figure = m_figures.at(name);
            const std::string ours = figure.ours.present ? formatTime(figure.ours.nanoseconds) : "-";
            const std::string ceiling = figure.ceiling.present ? formatTime(figure.ceiling.nanoseconds) : "-";
            std::string ratio = "-";
            if (figure.ours.present && figure.ceiling.present && figure.ceiling.nanoseconds > 0) {
                char text[16];
                std::snprintf(text, sizeof text, "%.2f", figure.ours.nanoseconds / figure.ceiling.nanoseconds);
                ratio = text;
            }
            std::printf("%-*s | %12s | %12s | %7s | %s\n", static_cast<int>(width), name.c_str(), ours.c_str(),
                        ceiling.c_str(), ratio.c_str(), figure.ours.counters.c_str());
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
        if (!splitName(run.run_name.str(), figure, side)) {
            return;
        }
        if (m_figures.find(figure) == m_figures.end()) {
            m_order.push_back(figure);
        }
        Measurement& slot = side == kOurs ? m_figures[figure].ours : m_figures[figure].ceiling;
        if (slot.fromMean && !mean) {
            return;
        }
        slot.nanoseconds = toNanoseconds(run.GetAdjustedRealTime(), run.time_unit);
        slot.fromMean = mean;
        slot.present = true;
        slot.counters = formatCounters(run.counters);
    }

    std::vector<std::string> m_order;         ///< figures in the order first reported
    std::map<std::string, Figure> m_figures;
};

} // namespace

int main(int argc, char** argv) {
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
    return 0;
}
