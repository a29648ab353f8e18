// The program's run mode.
#include "RunMode.h"

#include <algorithm>

namespace bench {
namespace {

bool g_smoke = false;

} // namespace

bool smokeRun() { return g_smoke; }

void setSmokeRun(bool smoke) { g_smoke = smoke; }

std::size_t samplesOf(std::size_t count, std::size_t smokeCount) {
    return g_smoke ? std::min(count, smokeCount) : count;
}

} // namespace bench
