#pragma once
// The log source and scope of the file helpers, shared by their units.
#include "mivologger/MivoLogger.h"

namespace NerraCoreUtils::internal {

inline constinit mivo::logging::LogSource kCoreUtilsLog{"NerraCoreUtils"};
using FileUtilsScope = mivo::logging::LogScope<"NerraCoreUtils::FileUtils">;

} // namespace NerraCoreUtils::internal
