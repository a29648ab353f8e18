// The fillable contact service: lookups by address, number and display name through the index.
//
// The normaliser is the host's code, so it never runs under m_lock: a number's key is computed
// first, together with the generation of the normaliser it came from, and used under the lock
// only if the normaliser is still that one (otherwise it is computed again).
#include "ServicesFramework/InProcessContactService.h"

#include "ContactIndex.h"
#include "FrameworkInternal.h"
#include "ServicesFramework/PhoneNumberText.h"
#include "support/PlainMutex.h"

#include <utility>

namespace {
using LogScope = mivo::logging::LogScope<"MivoUnified::InProcessContactService">;
} // namespace

namespace MivoUnified {

namespace {

const char* boolText(bool value) {
    return value ? "true" : "false";
}

void warnNotANumber(const char* function, const std::string& number) {
    MIVO_LOG(internal::kFrameworkLog, MIVO_LOG_WARNING, function,
             "Not matching a number of " + std::to_string(number.size()) +
                " characters: it is longer than any phone number");
}

} // namespace

InProcessContactService::InProcessContactService()
    : ClientServiceBase("InProcessContactService"), m_index(std::make_unique<internal::ContactIndex>()) {}

InProcessContactService::~InProcessContactService() = default;

void InProcessContactService::setClientUser(std::shared_ptr<Contact> user) {
    mivo::PlainLock guard(m_lock);
    m_clientUser = std::move(user);
}

void InProcessContactService::addContact(std::shared_ptr<SimpleContact> contact) {
    if (!contact) {
        return;
    }
    for (;;) {
        const NumberComparison comparison = numberComparison();
        const std::vector<std::string> keys = numberKeys(*contact, comparison);
        mivo::PlainLock guard(m_lock);
        if (comparison.generation == m_normaliserGeneration) {
            m_index->add(std::move(contact), true, keys);
            return;
        }
    }
}

void InProcessContactService::removeContact(const std::string& jid) {
    std::vector<std::shared_ptr<SimpleContact>> removed;
    mivo::PlainLock guard(m_lock);
    removed = m_index->removeByJid(jid);
    // `removed` is declared before the guard, so the contacts are released after the lock.
}

std::vector<std::shared_ptr<SimpleContact>> InProcessContactService::contacts() const {
    mivo::PlainLock guard(m_lock);
    return m_index->contacts();
}

void InProcessContactService::setNumberNormaliser(NumberNormaliser normaliser) {
    std::vector<std::pair<internal::ContactIndex::Id, std::shared_ptr<SimpleContact>>> held;
    NumberComparison comparison;
    {
        auto shared = normaliser ? std::make_shared<const NumberNormaliser>(std::move(normaliser)) : nullptr;
        mivo::PlainLock guard(m_lock);
        // The one replaced goes out with `shared`, after the lock: its destruction is the host's code.
        std::swap(m_normaliser, shared);
        comparison = {m_normaliser, ++m_normaliserGeneration};
        held = m_index->snapshot();
    }
    std::vector<std::pair<internal::ContactIndex::Id, std::vector<std::string>>> keys;
    keys.reserve(held.size());
    for (const auto& [id, contact] : held) {
        keys.emplace_back(id, numberKeys(*contact, comparison));
    }
    mivo::PlainLock guard(m_lock);
    // A later change does this again with its own normaliser; contacts added meanwhile were keyed
    // with the new one already.
    if (comparison.generation == m_normaliserGeneration) {
        m_index->replaceNumberKeys(keys);
    }
}

std::shared_ptr<Contact> InProcessContactService::getClientUser() {
    recordCall("getClientUser");
    mivo::PlainLock guard(m_lock);
    return m_clientUser;
}

std::shared_ptr<Contact> InProcessContactService::getContactByUri(const std::string& uri) {
    recordCall("getContactByUri", {uri});
    return findByAddress(uri);
}

std::shared_ptr<Contact> InProcessContactService::getContactByUriAndNumber(const std::string& sipUri,
                                                                          const std::string& number,
                                                                          const std::string& displayName) {
    recordCall("getContactByUriAndNumber", {sipUri, number, displayName});
    if (auto contact = findByAddress(sipUri)) {
        return contact;
    }
    if (!hasPhoneNumberLength(number)) {
        warnNotANumber(LogScope::function<"getContactByUriAndNumber">, number);
        return nullptr;
    }
    return findByNumber(number);
}

std::shared_ptr<Contact> InProcessContactService::getContactByJid(const std::string& jid) {
    recordCall("getContactByJid", {jid});
    return findByAddress(jid);
}

std::shared_ptr<Contact> InProcessContactService::getContactByJidEx(const std::string& jid, const std::string& text,
                                                                   bool flag) {
    recordCall("getContactByJidEx", {jid, text, boolText(flag)});
    return findByAddress(jid);
}

std::shared_ptr<Contact> InProcessContactService::getOrCreateContact(const std::string& uri, const std::string& number,
                                                                    const std::string& displayName, bool flag) {
    recordCall("getOrCreateContact", {uri, number, displayName, boolText(flag)});
    const bool isNumber = hasPhoneNumberLength(number);
    if (!isNumber) {
        warnNotANumber(LogScope::function<"getOrCreateContact">, number);
    }
    std::shared_ptr<SimpleContact> found;
    for (;;) {
        const NumberComparison comparison = numberComparison();
        const std::string key = numberKey(number, comparison);
        mivo::PlainLock guard(m_lock);
        if (comparison.generation != m_normaliserGeneration) {
            continue;
        }
        // Looked up and made under one hold of the lock, so two callers with the same new details
        // get the same contact.
        found = m_index->findByAddress(uri);
        if (!found) {
            found = m_index->findByNumberKey(key);
        }
        if (!found) {
            found = m_index->findByDisplayName(displayName);
        }
        if (found || !flag) {
            break;
        }
        std::vector<std::string> numbers;
        if (!number.empty() && isNumber) {
            numbers.push_back(number);
        }
        // Not made with make_shared: once released, the index's weak reference then keeps only the
        // control block alive until the next sweep, not the contact's memory.
        found = std::shared_ptr<SimpleContact>(new SimpleContact(uri, displayName, std::move(numbers)));
        m_index->add(found, false, {key});
        break;
    }
    return found;
}

InProcessContactService::NumberComparison InProcessContactService::numberComparison() const {
    mivo::PlainLock guard(m_lock);
    return {m_normaliser, m_normaliserGeneration};
}

std::string InProcessContactService::numberKey(const std::string& number, const NumberComparison& comparison) const {
    if (number.empty() || !hasPhoneNumberLength(number)) {
        return {};
    }
    return comparison.normaliser ? (*comparison.normaliser)(number) : number;
}

std::vector<std::string> InProcessContactService::numberKeys(const SimpleContact& contact,
                                                             const NumberComparison& comparison) const {
    std::vector<std::string> keys;
    keys.reserve(contact.numbers().size());
    for (const std::string& number : contact.numbers()) {
        keys.push_back(numberKey(number, comparison));
    }
    return keys;
}

std::shared_ptr<SimpleContact> InProcessContactService::findByAddress(const std::string& address) const {
    mivo::PlainLock guard(m_lock);
    return m_index->findByAddress(address);
}

std::shared_ptr<SimpleContact> InProcessContactService::findByNumber(const std::string& number) const {
    for (;;) {
        const NumberComparison comparison = numberComparison();
        const std::string key = numberKey(number, comparison);
        mivo::PlainLock guard(m_lock);
        if (comparison.generation == m_normaliserGeneration) {
            return m_index->findByNumberKey(key);
        }
    }
}

} // namespace MivoUnified
