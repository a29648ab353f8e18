#pragma once
// What the tests' hosts share: their embedding host's settings (the plug-in linked in), and the
// view of the plug-in that a host injected: the adapter registered as feature set 1400, the store
// it opened and the service object it keeps, read through the adapter's test peer. Any thread; the
// store is read under the adapter's store lock.
#include "EmbeddedHost/EmbeddedHost.h"
#include "mivocommunicationhistory/HistoryManager.h"

#include <memory>
#include <string>

namespace MivoUnified {
class CommunicationHistoryAdapter;
class CommunicationHistoryServiceImpl;
} // namespace MivoUnified

namespace testsupport {

/// The adapter registered in the factory; empty before the entry ran.
[[nodiscard]] std::shared_ptr<MivoUnified::CommunicationHistoryAdapter> registeredAdapter(MivoUnified::UnifiedFactory& factory);
/// The adapter's store pointer (kept after a stop; replaced by the next start); empty without an adapter.
[[nodiscard]] std::shared_ptr<mivo::HistoryManager> storeOf(const std::shared_ptr<MivoUnified::CommunicationHistoryAdapter>& adapter);
/// The service object the adapter keeps; empty without an adapter.
[[nodiscard]] std::shared_ptr<MivoUnified::CommunicationHistoryServiceImpl> serviceOf(
    const std::shared_ptr<MivoUnified::CommunicationHistoryAdapter>& adapter);

/// Settings for a test host: the plug-in linked in, the history root, the dispatchers and the services.
[[nodiscard]] MivoUnified::EmbeddedHost::Settings linkedPluginSettings(const std::string& historyRoot,
                                                                       MivoUnified::EmbeddedHost::DispatcherKind dispatchers,
                                                                       const MivoUnified::InProcessClientServices& services);

/// EmbeddedHost::open, failing the running test with the host's reason when it does not succeed.
void openOrFail(MivoUnified::EmbeddedHost& host);

} // namespace testsupport
