#pragma once
// The contacts of the in-process contact service, indexed by address (jid and SIP URIs, ASCII
// letter case folded), by number key (the normalised form of each number) and by display name
// (exact text), so that a lookup costs the same however many contacts there are.
//
// A contact is either held (added by the host: kept until removed) or ad hoc (made by
// getOrCreateContact: kept only while something else holds it, through a weak reference). Entries
// of released ad-hoc contacts are swept out once as many have been made since the last sweep as
// are alive, so the sweeps cost a constant amount per contact made.
//
// Every lookup gives the earliest-added live contact with the key, and drops the released ones it
// steps over from that key. Not locked: the service guards it with its own lock. Nothing here
// calls out, so it may be used while that lock is held; the contacts handed back by removeByJid
// and snapshot are to be released after the lock.
#include "ServicesFramework/SimpleContact.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace MivoUnified::internal {

class ContactIndex {
public:
    using Id = std::uint64_t;

    /// Adds the contact with the keys of its numbers (empty keys are left out).
    void add(std::shared_ptr<SimpleContact> contact, bool held, const std::vector<std::string>& numberKeys);
    /// Takes out every contact whose jid equals this one (letter case ignored) and gives them back.
    [[nodiscard]] std::vector<std::shared_ptr<SimpleContact>> removeByJid(const std::string& jid);

    [[nodiscard]] std::shared_ptr<SimpleContact> findByAddress(const std::string& address);
    [[nodiscard]] std::shared_ptr<SimpleContact> findByNumberKey(const std::string& key);
    [[nodiscard]] std::shared_ptr<SimpleContact> findByDisplayName(const std::string& displayName);

    /// The live contacts, earliest added first.
    [[nodiscard]] std::vector<std::shared_ptr<SimpleContact>> contacts() const;
    /// The live contacts with their ids, earliest added first, for computing new number keys.
    [[nodiscard]] std::vector<std::pair<Id, std::shared_ptr<SimpleContact>>> snapshot() const;
    /// Replaces the number keys of the contacts named; entries not named keep theirs.
    void replaceNumberKeys(const std::vector<std::pair<Id, std::vector<std::string>>>& keys);

private:
    struct Entry {
        std::shared_ptr<SimpleContact> held;   ///< set for a held contact
        std::weak_ptr<SimpleContact> adHoc;    ///< set for an ad-hoc one
        std::vector<std::string> addressKeys;  ///< folded jid and SIP URIs, no duplicates
        std::vector<std::string> numberKeys;   ///< no duplicates
        std::string displayNameKey;            ///< empty when the name is

        [[nodiscard]] std::shared_ptr<SimpleContact> live() const { return held ? held : adHoc.lock(); }
    };
    /// Key to the ids that have it, in ascending order.
    using Buckets = std::unordered_map<std::string, std::vector<Id>>;

    std::shared_ptr<SimpleContact> firstLive(Buckets& buckets, const std::string& key);
    /// Takes the entry out of every index; gives its contact if it was still alive.
    std::shared_ptr<SimpleContact> erase(Id id);
    /// Drops the entries of every released ad-hoc contact.
    void sweepReleased();

    std::map<Id, Entry> m_entries;
    Buckets m_byAddress;
    Buckets m_byNumber;
    Buckets m_byDisplayName;
    Id m_nextId = 0;
    std::size_t m_adHocSinceSweep = 0;
    std::size_t m_entriesAfterSweep = 0;
};

} // namespace MivoUnified::internal
