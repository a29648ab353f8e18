// The core utilities' logger handle.
#include "CoreUtilsLog.h"

namespace NerraCoreUtils::internal {

MivoLoggerHandle coreUtilsLogger() {
    static const MivoLoggerHandle handle = MivoLogger_getLogger("NerraCoreUtils");
    return handle;
}

} // namespace NerraCoreUtils::internal
