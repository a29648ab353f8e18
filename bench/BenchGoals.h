#pragma once
// Goals of the benchmark figures, shown in the table that BenchMain prints after the run.
//
// A figure is named as the table names it: the benchmark's name without its "ours"/"ceiling" part,
// followed by its arguments ("recording/latency-p50", "publication/request/10000"). Values are in
// nanoseconds for time figures and in bytes for memory figures. A goal may look at any figure of
// the run, so that goals such as "linear in N" or "independent of N" can compare two of them.
//
// Goals are registered while the program starts (from namespace-scope initialisers of the bench
// files) and read by main after the run; nothing here is used from more than one thread.
#include <functional>
#include <map>
#include <optional>
#include <string>

namespace bench {

/// What the table holds of one figure; a side is empty when it was not measured in this run.
struct FigureValues {
    std::optional<double> ours;
    std::optional<double> ceiling;
    /// The custom counters of our run, by name (e.g. "mean_us").
    std::map<std::string, double> oursCounters;
};

using FigureLookup = std::function<FigureValues(const std::string& figure)>;

struct Goal {
    std::string text;  ///< shown in the table, e.g. "<= ceiling + 30 us"
    /// Given the figure's own values and a lookup of every figure: true when met, false when
    /// missed, empty when a value it needs was not measured.
    std::function<std::optional<bool>(const FigureValues& own, const FigureLookup& lookup)> check;
    /// A weaker level that must be met at the very least, checked the same way when the goal is
    /// missed; empty when the goal has none.
    std::function<std::optional<bool>(const FigureValues& own, const FigureLookup& lookup)> atLeast = nullptr;
};

/// The goal with `weaker`'s check as its at-the-very-least level.
Goal withAtLeast(Goal goal, const Goal& weaker);

/// Registers the goal of a figure, replacing an earlier one. Gives true, so that a bench file can
/// register from the initialiser of a namespace-scope constant.
bool addGoal(const std::string& figure, Goal goal);

/// The registered goals by figure name.
const std::map<std::string, Goal>& goals();

/// ours <= ratio x ceiling + slack (slack in the figure's unit).
Goal withinCeiling(double ratio, double slack, std::string text);
/// ours <= limit (in the figure's unit); the ceiling is not looked at.
Goal atMost(double limit, std::string text);

} // namespace bench
