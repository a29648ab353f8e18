// Fingerprints of stored events: FNV-1a over the fields, each participant column with a length
// prefix (or a NULL marker), so that no two different rows are made of the same byte stream.
#include "EventFingerprint.h"

#include "HistoryRecordCodec.h"

#include <string>

namespace mivo::internal {
namespace {

// Both fingerprint functions end in one hashing routine: a record is first turned into the field
// values and encoded participant bytes of a row, then hashed as a stored row is, so equal content
// gives equal fingerprints. Each step works on the hash left by the one before, so the order of
// the fields counts.
class Fnv1a {
public:
    void add(std::string_view bytes) {
        for (const char byte : bytes) {
            m_hash ^= static_cast<unsigned char>(byte);
            m_hash *= 1099511628211ULL;
        }
    }
    // Takes the low byte first by shifting, so the result doesn't depend on the machine's byte
    // order.
    void add(long long value) {
        const auto bits = static_cast<unsigned long long>(value);
        for (int shift = 0; shift < 64; shift += 8) {
            m_hash ^= (bits >> shift) & 0xffU;
            m_hash *= 1099511628211ULL;
        }
    }
    void add(const std::optional<std::string_view>& column) {
        if (!column) {
            // A size is never negative, so NULL stays distinct from an empty column, which adds
            // length 0.
            add(-1LL);
            return;
        }
        add(static_cast<long long>(column->size()));
        add(*column);
    }
    [[nodiscard]] std::uint64_t value() const { return m_hash; }

private:
    std::uint64_t m_hash = 14695981039346656037ULL;
};

} // namespace

std::uint64_t fingerprintOf(const StoredEventFields& fields) {
    Fnv1a hash;
    hash.add(fields.date);
    hash.add(fields.duration);
    hash.add(fields.callType);
    hash.add(fields.mediaType);
    hash.add(fields.protocolType);
    // One bit per flag: read and deleted without conference give 1 + 4 = 5.
    hash.add((fields.read ? 1LL : 0LL) | (fields.conference ? 2LL : 0LL) | (fields.deleted ? 4LL : 0LL));
    hash.add(fields.local);
    hash.add(fields.remotes);
    return hash.value();
}

std::uint64_t fingerprintOf(const HistoryItem& record) {
    // Owns the bytes that fields.local merely views, so it must live until the hash is made.
    std::optional<std::string> local;
    if (const auto participant = record.getLocalParticipant()) {
        local = encodeParticipant(*participant);
    }
    std::optional<std::string> remotes;
    if (const auto list = record.getRemoteParticipants()) {
        remotes = encodeParticipantList(*list);
    }
    StoredEventFields fields;
    fields.date = static_cast<long long>(record.getDate());
    fields.duration = static_cast<long long>(record.getDuration());
    fields.callType = static_cast<long long>(record.getCallType());
    fields.mediaType = static_cast<long long>(record.getMediaType());
    fields.protocolType = static_cast<long long>(record.getProtocolType());
    fields.read = record.IsRead();
    fields.conference = record.IsConf();
    fields.deleted = record.IsDeleted();
    // Without a participant the view stays unset and is hashed as NULL.
    if (local) {
        fields.local = *local;
    }
    if (remotes) {
        fields.remotes = *remotes;
    }
    return fingerprintOf(fields);
}

} // namespace mivo::internal
