#pragma once
// The web view's history while inspecting: the file opened read-only through the store library,
// as the console's inspection mode opens it. Nothing caps, migrates, recovers or moves the file,
// and every change is refused. The lists are read from the file again at each request for them,
// so a reload of the page shows what other processes wrote meanwhile; streams get the lists once.
// The server's threads call it at the same time: the file is read under one lock.
#include "HistoryBackend.h"

#include "StoredHistory.h"

#include "support/PlainMutex.h"

#include <memory>
#include <string>

namespace web {

class ReadOnlyBackend final : public HistoryBackend {
public:
    explicit ReadOnlyBackend(std::unique_ptr<console::StoredHistory> stored) : m_stored(std::move(stored)) {}

    [[nodiscard]] std::string mode() const override { return "read-only"; }
    [[nodiscard]] std::optional<nlohmann::ordered_json> lists() override;
    [[nodiscard]] std::shared_ptr<Stream> subscribe(const nlohmann::ordered_json& head) override;
    [[nodiscard]] std::string change(Change change, const std::vector<std::int64_t>& ids) override;
    [[nodiscard]] std::string recordCall(const nlohmann::json& call) override;
    void close() override { m_hub.close(); }

private:
    mivo::PlainMutex m_lock;
    const std::unique_ptr<console::StoredHistory> m_stored PT_GUARDED_BY(m_lock);
    StreamHub m_hub;
};

} // namespace web
