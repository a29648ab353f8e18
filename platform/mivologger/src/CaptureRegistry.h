#pragma once
// The live LogCaptures, fed by MivoLog. Internal to the logging library.
#include "mivologger/LogCapture.h"

namespace mivo::logging::internal {

/// True while at least one capture exists; cheap, so MivoLog can skip building a record.
bool anyCapture();

/// Hands a copy of the record to every live capture. Any thread.
void captureRecord(const LogRecord& record);

} // namespace mivo::logging::internal
