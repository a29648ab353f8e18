// The per-publication memory of service lookups and contact answers, and the arena of its items.
#include "services/impl/ItemBuildContext.h"

#include "ServicesFramework/ContactService.h"
#include "ServicesFramework/SystemService.h"
#include "ServicesFramework/TelephonyService.h"

#include <utility>

namespace MivoUnified {
namespace {

// Without the lengths, the parts "ab", "c" and "a", "bc" would both join to "abc"; with them the
// keys read 2 "ab" 1 "c" and 1 "a" 2 "bc". The length is written as raw bytes in the machine's own
// order, which is enough for a key that stays in memory.
void appendKeyPart(std::string& key, const std::string& part) {
    const std::size_t size = part.size();
    key.append(reinterpret_cast<const char*>(&size), sizeof size);
    key.append(part);
}

} // namespace

ItemBuildContext::ItemBuildContext(std::shared_ptr<UnifiedFactory> factory, const mivo::ScopedBlockArena* arena)
    : m_factory(std::move(factory)), m_arena(arena) {}

ItemBuildContext::~ItemBuildContext() = default;

bool ItemBuildContext::extendedJidLookup() {
    // Tests whether the question was asked, not its answer, so a false is remembered too.
    if (!m_extendedJidLookup) {
        const auto system = m_factory ? m_factory->getService<SystemService>() : nullptr;
        m_extendedJidLookup = system && system->isExtendedJidLookup();
    }
    return *m_extendedJidLookup;
}

ContactService* ItemBuildContext::contactService() {
    // A null pointer inside the filled optional means the service was looked up and not found, and
    // it is not looked up again.
    if (!m_contactService) {
        m_contactService = m_factory ? m_factory->getService<ContactService>() : nullptr;
    }
    // The raw pointer stays valid as long as this context, which holds the owning one.
    return m_contactService->get();
}

TelephonyService* ItemBuildContext::telephonyService() {
    if (!m_telephonyService) {
        m_telephonyService = m_factory ? m_factory->getService<TelephonyService>() : nullptr;
    }
    return m_telephonyService->get();
}

std::shared_ptr<Contact> ItemBuildContext::contactByJid(const std::string& jid) {
    if (const auto known = m_contactsByJid.find(jid); known != m_contactsByJid.end()) {
        return known->second;
    }
    // The choice of lookup is made before the contact service is looked up, as an item always did.
    const bool extended = extendedJidLookup();
    std::shared_ptr<Contact> contact;
    if (ContactService* contacts = contactService()) {
        contact = extended ? contacts->getContactByJidEx(jid, "", false) : contacts->getContactByJid(jid);
    }
    // Stored only after the service has answered: an empty contact is kept like any other, but if
    // the call throws, nothing is, and the next request asks again.
    m_contactsByJid.emplace(jid, contact);
    return contact;
}

const std::string& ItemBuildContext::translatedNumber(const std::string& number) {
    if (const auto known = m_translatedNumbers.find(number); known != m_translatedNumbers.end()) {
        return known->second;
    }
    TelephonyService* telephony = telephonyService();
    std::string translated = telephony ? telephony->translateNumber(number) : number;
    // The returned reference stays good for the life of the context, since growth of an
    // unordered_map does not move its elements and nothing is erased.
    return m_translatedNumbers.emplace(number, std::move(translated)).first->second;
}

std::shared_ptr<Contact> ItemBuildContext::getOrCreateContact(const std::string& uri, const std::string& number,
                                                               const std::string& displayName) {
    // The key buffer is shared by all calls and read again at the final emplace, so this method
    // must not be entered again on the same context while the service call is running.
    m_key.clear();
    appendKeyPart(m_key, uri);
    appendKeyPart(m_key, number);
    appendKeyPart(m_key, displayName);
    if (const auto known = m_createdContacts.find(m_key); known != m_createdContacts.end()) {
        return known->second;
    }
    std::shared_ptr<Contact> contact;
    if (ContactService* contacts = contactService()) {
        contact = contacts->getOrCreateContact(uri, number, displayName, true);
    }
    m_createdContacts.emplace(m_key, contact);
    return contact;
}

} // namespace MivoUnified
