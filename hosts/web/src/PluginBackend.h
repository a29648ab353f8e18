#pragma once
// The web view's history while the plug-in runs: the embedding host with the profile's client
// services, the plug-in loaded by its module name, started as the client's framework starts it,
// and the live lists registered as the service's observer. Made, opened and shut down on the main
// thread; the HistoryBackend members may be called from the server's threads between open() and
// shutdown() (the service's operations may be called from any thread).
#include "HistoryBackend.h"
#include "LiveLists.h"

#include "PhoneNumbers.h"
#include "Profile.h"

#include "EmbeddedHost/EmbeddedHost.h"

#include <memory>
#include <string>

namespace web {

class PluginBackend final : public HistoryBackend {
public:
    PluginBackend() = default;
    /// shutdown().
    ~PluginBackend() override;
    PluginBackend(const PluginBackend&) = delete;
    PluginBackend& operator=(const PluginBackend&) = delete;

    /// Loads, checks and injects the plug-in, registers the live lists and starts the feature
    /// set; returns once the store is open and the lists published. Empty on success, else what
    /// failed.
    [[nodiscard]] std::string open(const console::Profile& profile, const console::PhoneNumberNormaliser& normaliser,
                                   const std::string& pluginDirectory);
    /// Stops the plug-in and shuts the dispatchers down (after close(), once the server's threads
    /// have ended). Idempotent.
    void shutdown();

    [[nodiscard]] std::string mode() const override { return "plugin"; }
    [[nodiscard]] std::optional<nlohmann::ordered_json> lists() override;
    [[nodiscard]] std::shared_ptr<Stream> subscribe(const nlohmann::ordered_json& head) override;
    [[nodiscard]] std::string change(Change change, const std::vector<std::int64_t>& ids) override;
    [[nodiscard]] std::string recordCall(const nlohmann::json& call) override;
    void close() override;

private:
    // Set by open() on the main thread before the server starts, only read while it serves.
    MivoUnified::InProcessClientServices m_clients;
    std::unique_ptr<MivoUnified::EmbeddedHost> m_host;
    std::shared_ptr<LiveLists> m_live;
};

} // namespace web
