#pragma once
// The store's records: its logger ("mivocommunicationhistory"), and the scope that qualifies the
// names of HistoryManager's functions. Shared by the store's sources.
#include "mivologger/MivoLogger.h"

namespace mivo {

inline constinit logging::LogSource kStoreLog{"mivocommunicationhistory"};
using ManagerScope = logging::LogScope<"mivo::HistoryManager">;

} // namespace mivo
