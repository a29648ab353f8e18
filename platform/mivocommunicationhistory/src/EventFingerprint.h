#pragma once
// A 64-bit hash of everything an event is stored with, made the same way from a stored row and
// from a record, so that the store can tell cheaply whether an event another connection wrote
// differs from what its listeners were last told (ExternalChanges.h). Pure; any thread.
#include "mivocommunicationhistory/HistoryItem.h"

#include <cstdint>
#include <optional>
#include <string_view>

namespace mivo::internal {

/// The stored fields of one event, as the row holds them; the participant columns as their bytes
/// (empty optional: NULL).
struct StoredEventFields {
    long long date = 0;
    long long duration = 0;
    long long callType = 0;
    long long mediaType = 0;
    long long protocolType = 0;
    bool read = false;
    bool conference = false;
    bool deleted = false;
    std::optional<std::string_view> local;
    std::optional<std::string_view> remotes;
};

[[nodiscard]] std::uint64_t fingerprintOf(const StoredEventFields& fields);
/// The fingerprint of the row the record is stored as.
[[nodiscard]] std::uint64_t fingerprintOf(const HistoryItem& record);

} // namespace mivo::internal
