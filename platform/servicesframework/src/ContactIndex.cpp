// The contact service's indices by address, number key and display name.
#include "ContactIndex.h"

#include <algorithm>
#include <unordered_set>

namespace MivoUnified::internal {
namespace {

/// Fewest ad-hoc contacts made between two sweeps, so a small book is not swept at every call.
constexpr std::size_t kMinimumSweepInterval = 64;

std::string foldedAddress(const std::string& address) {
    std::string folded = address;
    for (char& c : folded) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return folded;
}

/// The texts without empty ones and repeats, in their first order.
std::vector<std::string> distinctKeys(std::vector<std::string> keys) {
    std::vector<std::string> distinct;
    for (auto& key : keys) {
        // A repeated key would put the same id into one bucket twice. The linear search suits the
        // few keys a contact has.
        if (!key.empty() && std::find(distinct.begin(), distinct.end(), key) == distinct.end()) {
            distinct.push_back(std::move(key));
        }
    }
    return distinct;
}

template <class Buckets, class Id>
void insertInto(Buckets& buckets, const std::string& key, Id id) {
    // Without this check, contacts lacking a name or address would share a bucket under the empty
    // key.
    if (!key.empty()) {
        buckets[key].push_back(id);
    }
}

template <class Buckets, class Id>
void eraseFrom(Buckets& buckets, const std::string& key, Id id) {
    auto bucket = buckets.find(key);
    // A missing bucket is normal here: firstLive may already have dropped a released contact's id,
    // and the bucket with it.
    if (bucket == buckets.end()) {
        return;
    }
    std::erase(bucket->second, id);
    // Empty buckets go at once, so the map does not keep keys that no contact has any more.
    if (bucket->second.empty()) {
        buckets.erase(bucket);
    }
}

} // namespace

void ContactIndex::add(std::shared_ptr<SimpleContact> contact, bool held, const std::vector<std::string>& numberKeys) {
    if (!contact) {
        return;
    }
    // Ids only grow and are not reused. Appending each new one keeps every bucket ascending, which
    // is why the front of a bucket is the earliest-added contact.
    const Id id = m_nextId++;
    Entry entry;
    std::vector<std::string> addresses{foldedAddress(contact->jid())};
    for (const auto& uri : contact->sipUris()) {
        addresses.push_back(foldedAddress(uri));
    }
    entry.addressKeys = distinctKeys(std::move(addresses));
    entry.numberKeys = distinctKeys(numberKeys);
    entry.displayNameKey = contact->displayName();
    for (const auto& key : entry.addressKeys) {
        insertInto(m_byAddress, key, id);
    }
    for (const auto& key : entry.numberKeys) {
        insertInto(m_byNumber, key, id);
    }
    insertInto(m_byDisplayName, entry.displayNameKey, id);
    if (held) {
        entry.held = std::move(contact);
    } else {
        entry.adHoc = contact;
        ++m_adHocSinceSweep;
    }
    m_entries.emplace(id, std::move(entry));
    // The larger of the two limits applies: with 10 entries left after the last sweep the next
    // comes after 64 ad-hoc contacts, with 200 left after 200. The contact just added survives a
    // sweep started here, because the parameter still owns it.
    if (m_adHocSinceSweep >= std::max(kMinimumSweepInterval, m_entriesAfterSweep)) {
        sweepReleased();
    }
}

std::vector<std::shared_ptr<SimpleContact>> ContactIndex::removeByJid(const std::string& jid) {
    std::vector<std::shared_ptr<SimpleContact>> removed;
    const std::string key = foldedAddress(jid);
    auto bucket = m_byAddress.find(key);
    if (key.empty() || bucket == m_byAddress.end()) {
        return removed;
    }
    // The bucket also holds contacts that merely have the text as a SIP URI: only jids count here.
    std::vector<Id> matching;
    for (const Id id : bucket->second) {
        const Entry& entry = m_entries.at(id);
        // A released contact is passed over, as its jid can no longer be read; its entry waits for
        // the sweep.
        if (auto contact = entry.live(); contact && foldedAddress(contact->jid()) == key) {
            matching.push_back(id);
        }
    }
    // A second pass is needed because erase takes ids out of this same bucket and may delete it,
    // which would break the loop above.
    for (const Id id : matching) {
        if (auto contact = erase(id)) {
            removed.push_back(std::move(contact));
        }
    }
    return removed;
}

std::shared_ptr<SimpleContact> ContactIndex::findByAddress(const std::string& address) {
    return firstLive(m_byAddress, foldedAddress(address));
}

std::shared_ptr<SimpleContact> ContactIndex::findByNumberKey(const std::string& key) {
    // The key is matched as given, so the caller must have normalised it the same way as the keys
    // passed to add.
    return firstLive(m_byNumber, key);
}

std::shared_ptr<SimpleContact> ContactIndex::findByDisplayName(const std::string& displayName) {
    return firstLive(m_byDisplayName, displayName);
}

std::vector<std::shared_ptr<SimpleContact>> ContactIndex::contacts() const {
    std::vector<std::shared_ptr<SimpleContact>> live;
    // An upper bound, since entries of released contacts are still counted until the sweep.
    live.reserve(m_entries.size());
    for (const auto& [id, entry] : m_entries) {
        if (auto contact = entry.live()) {
            live.push_back(std::move(contact));
        }
    }
    return live;
}

std::vector<std::pair<ContactIndex::Id, std::shared_ptr<SimpleContact>>> ContactIndex::snapshot() const {
    std::vector<std::pair<Id, std::shared_ptr<SimpleContact>>> live;
    live.reserve(m_entries.size());
    for (const auto& [id, entry] : m_entries) {
        if (auto contact = entry.live()) {
            // The id lets the caller compute keys without holding its lock and hand them back to
            // replaceNumberKeys.
            live.emplace_back(id, std::move(contact));
        }
    }
    return live;
}

void ContactIndex::replaceNumberKeys(const std::vector<std::pair<Id, std::vector<std::string>>>& keys) {
    for (const auto& [id, numberKeys] : keys) {
        // The contact may have been removed or swept since the snapshot; its keys are then
        // ignored.
        if (auto found = m_entries.find(id); found != m_entries.end()) {
            found->second.numberKeys = distinctKeys(numberKeys);
        }
    }
    // Rebuilt from the entries in id order, so every bucket stays in ascending order.
    m_byNumber.clear();
    for (const auto& [id, entry] : m_entries) {
        for (const auto& key : entry.numberKeys) {
            insertInto(m_byNumber, key, id);
        }
    }
}

std::shared_ptr<SimpleContact> ContactIndex::firstLive(Buckets& buckets, const std::string& key) {
    if (key.empty()) {
        return nullptr;
    }
    auto bucket = buckets.find(key);
    if (bucket == buckets.end()) {
        return nullptr;
    }
    std::vector<Id>& ids = bucket->second;
    std::shared_ptr<SimpleContact> found;
    // Steps to the first live contact. With ids 3, 7 and 9 where only 3 is released, it stops at
    // 7, the bucket shrinks to 7 and 9, and contact 7 is returned.
    auto firstKept = ids.begin();
    for (; firstKept != ids.end(); ++firstKept) {
        // at() relies on every id in a bucket having an entry; erase and sweepReleased keep that
        // true by removing ids and entries together.
        found = m_entries.at(*firstKept).live();
        if (found) {
            break;
        }
    }
    // The released ones stepped over go from this key now; the sweep takes the rest of them.
    ids.erase(ids.begin(), firstKept);
    if (ids.empty()) {
        buckets.erase(bucket);
    }
    return found;
}

std::shared_ptr<SimpleContact> ContactIndex::erase(Id id) {
    auto found = m_entries.find(id);
    if (found == m_entries.end()) {
        return nullptr;
    }
    const Entry& entry = found->second;
    // The entry's stored keys name the buckets to visit, so it must stay in m_entries until all
    // three indices are done.
    for (const auto& key : entry.addressKeys) {
        eraseFrom(m_byAddress, key, id);
    }
    for (const auto& key : entry.numberKeys) {
        eraseFrom(m_byNumber, key, id);
    }
    eraseFrom(m_byDisplayName, entry.displayNameKey, id);
    // Taken before the entry goes, so a held contact is passed to the caller instead of being
    // destroyed here.
    auto contact = entry.live();
    m_entries.erase(found);
    return contact;
}

void ContactIndex::sweepReleased() {
    // Collecting the released ids first lets one pass over the buckets remove them all.
    std::unordered_set<Id> released;
    for (auto it = m_entries.begin(); it != m_entries.end();) {
        // The test of held must come first: a held entry's weak pointer was never set and so
        // counts as expired.
        if (!it->second.held && it->second.adHoc.expired()) {
            released.insert(it->first);
            it = m_entries.erase(it);
        } else {
            ++it;
        }
    }
    if (!released.empty()) {
        for (Buckets* buckets : {&m_byAddress, &m_byNumber, &m_byDisplayName}) {
            for (auto bucket = buckets->begin(); bucket != buckets->end();) {
                std::erase_if(bucket->second, [&](Id id) { return released.count(id) != 0; });
                bucket = bucket->second.empty() ? buckets->erase(bucket) : std::next(bucket);
            }
        }
    }
    // Reset even when nothing was released, so the next sweep is again a full interval away.
    m_adHocSinceSweep = 0;
    m_entriesAfterSweep = m_entries.size();
}

} // namespace MivoUnified::internal
