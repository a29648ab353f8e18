#pragma once
// What the web view shows and changes, behind the server: the running plug-in (PluginBackend) or
// a history file opened read-only for inspection (ReadOnlyBackend). Every member may be called
// from any of the server's threads, at the same time.
#include "Stream.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace web {

/// The changes the page may ask for, each of one or more event ids.
enum class Change { Read, Unread, Delete, Undelete, Purge };

class HistoryBackend {
public:
    virtual ~HistoryBackend() = default;

    /// "plugin" or "read-only".
    [[nodiscard]] virtual std::string mode() const = 0;
    /// Both lists as shown now: {"calls": [items], "chats": [items]}; nothing when they cannot be
    /// read now (the history is being shut down, the file cannot be read).
    [[nodiscard]] virtual std::optional<nlohmann::ordered_json> lists() = 0;
    /// A stream that starts with the lists (as a "lists" event holding `head` and them) and goes
    /// on with every change; null when none can be opened now.
    [[nodiscard]] virtual std::shared_ptr<Stream> subscribe(const nlohmann::ordered_json& head) = 0;
    /// Asks for the change; empty when it was asked for, else why it was refused. The effect
    /// arrives on the streams once the history has made it.
    [[nodiscard]] virtual std::string change(Change change, const std::vector<std::int64_t>& ids) = 0;
    /// Records a call as the client would (kind, party, duration, time, video); empty when asked
    /// for, else why refused.
    [[nodiscard]] virtual std::string recordCall(const nlohmann::json& call) = 0;
    /// Ends every stream, now and later, so that the server's threads end.
    virtual void close() = 0;
};

} // namespace web
