// The registry of figure goals and the two common kinds of goal.
#include "BenchGoals.h"

#include <utility>

namespace bench {
namespace {

std::map<std::string, Goal>& registry() {
    // Built on the first call, so addGoal works from another file's namespace-scope initialiser
    // whichever file is initialised first.
    static std::map<std::string, Goal> goals;
    return goals;
}

} // namespace

bool addGoal(const std::string& figure, Goal goal) {
    registry()[figure] = std::move(goal);
    return true;
}

const std::map<std::string, Goal>& goals() { return registry(); }

Goal withinCeiling(double ratio, double slack, std::string text) {
    return {std::move(text), [ratio, slack](const FigureValues& own, const FigureLookup&) -> std::optional<bool> {
                // Tests presence, not value: a measured 0 is still compared.
                if (!own.ours || !own.ceiling) {
                    return std::nullopt;
                }
                // Inclusive: with ratio 1.5, slack 51 and a ceiling of 100, ours passes up to 201.
                return *own.ours <= ratio * *own.ceiling + slack;
            }};
}

Goal withAtLeast(Goal goal, const Goal& weaker) {
    // Takes only the check; the weaker goal's text and its own atLeast are dropped.
    goal.atLeast = weaker.check;
    return goal;
}

Goal atMost(double limit, std::string text) {
    return {std::move(text), [limit](const FigureValues& own, const FigureLookup&) -> std::optional<bool> {
                if (!own.ours) {
                    return std::nullopt;
                }
                return *own.ours <= limit;
            }};
}

} // namespace bench
