#pragma once
// What the items built by one publication share: the answers of the client's services, asked
// once per publication, and (for a whole list) the arena the items are made in.
//
// A whole-list publication builds thousands of items whose participants repeat (the signed-in user
// on every call, the same few parties again and again). One context serves one publication: each
// service is looked up in the factory on its first use, and each distinct question to a service
// (a jid lookup, a number translation, a get-or-create with the same three details) is asked once;
// its answer, empty or not, is given again to every later participant that asks the same. The next
// publication makes a new context, so a service registered meanwhile is found and a contact that
// changed meanwhile is asked for again.
//
// What a contact service can tell apart: within one publication it hears each distinct question
// once, in the order the participants first ask it, with the same arguments as before; an item
// whose participant asks again gets the contact the first answer gave (the same object), and is
// told onAddedToHistoryItem as before, once per item and matched participant. A get-or-create that
// makes a new contact on every call therefore makes one per distinct question and publication,
// which is what a list showing one party should have. The answers are those of the moment the
// publication first asked (an empty one included): a contact added while a list is being built is
// matched from the next publication on, as it would be had it been added a moment later. A single
// added or modified event builds its item with a context of its own, so only questions repeated
// within that one item are asked once. The trace lines are written as before, per participant.

// Items made in the context's arena, and their contact lists, take their memory from its blocks
// (support/BlockArena.h); without an arena they come from the heap one by one.
//
// Threads: one context is used by one thread (the services dispatcher, without the adapter's
// storeLock) for the length of one publication. Not locked.
#include "MivoExport.h"
#include "ServicesFramework/Contact.h"
#include "ServicesFramework/ParticipantContact.h"
#include "ServicesFramework/UnifiedFactory.h"
#include "support/BlockArena.h"

#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

namespace MivoUnified {

class ContactService;
class TelephonyService;

class MIVO_EXPORT ItemBuildContext : public ParticipantContactLookups {
public:
    /// A missing factory gives no services: no contacts, plain jid lookups, numbers untranslated.
    /// With `arena`, which must outlive the context's use, objects are made in it.
    explicit ItemBuildContext(std::shared_ptr<UnifiedFactory> factory, const mivo::ScopedBlockArena* arena = nullptr);
    ~ItemBuildContext() override;
    ItemBuildContext(const ItemBuildContext&) = delete;
    ItemBuildContext& operator=(const ItemBuildContext&) = delete;

    /// The system service's isExtendedJidLookup(); false without a system service.
    bool extendedJidLookup();
    /// getContactByJid(jid), or getContactByJidEx(jid, "", false) when the lookup is extended; empty
    /// without a contact service.
    std::shared_ptr<Contact> contactByJid(const std::string& jid) override;
    /// The telephony service's translateNumber(number); the number itself without one.
    const std::string& translatedNumber(const std::string& number) override;
    /// getOrCreateContact(uri, number, displayName, true); empty without a contact service.
    std::shared_ptr<Contact> getOrCreateContact(const std::string& uri, const std::string& number,
                                                const std::string& displayName) override;

    /// A new T, in the arena when there is one.
    template <class T, class... Args>
    std::shared_ptr<T> make(Args&&... args) const {
        return m_arena != nullptr ? m_arena->make<T>(std::forward<Args>(args)...)
                                  : std::make_shared<T>(std::forward<Args>(args)...);
    }

private:
    ContactService* contactService();
    TelephonyService* telephonyService();

    std::shared_ptr<UnifiedFactory> m_factory;
    const mivo::ScopedBlockArena* m_arena;
    // Each service is looked up once; an empty optional means not yet asked for.
    std::optional<std::shared_ptr<ContactService>> m_contactService;
    std::optional<std::shared_ptr<TelephonyService>> m_telephonyService;
    std::optional<bool> m_extendedJidLookup;
    std::unordered_map<std::string, std::shared_ptr<Contact>> m_contactsByJid;
    std::unordered_map<std::string, std::string> m_translatedNumbers;
    /// Keyed by the three details, each preceded by its length (so no two triples share a key).
    std::unordered_map<std::string, std::shared_ptr<Contact>> m_createdContacts;
    std::string m_key;  ///< scratch space of the get-or-create key
};

} // namespace MivoUnified
