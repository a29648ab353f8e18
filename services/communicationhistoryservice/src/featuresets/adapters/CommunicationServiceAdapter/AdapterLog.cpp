// The adapter's logger handle, obtained once when the library loads.
#include "featuresets/adapters/CommunicationServiceAdapter/AdapterLog.h"

namespace MivoUnified {
namespace {
const MivoLoggerHandle kAdapterLogger =
    MivoLogger_getLogger("CommunicationHistoryService-CommunicationHistoryAdapter");
} // namespace

MivoLoggerHandle adapterLogger() { return kAdapterLogger; }

} // namespace MivoUnified
