// The fillable contact service: lookups by address, number and display name.
#include "ServicesFramework/InProcessContactService.h"

#include "NerraCoreUtils/StringUtils.h"

#include <algorithm>
#include <utility>

namespace MivoUnified {

namespace {

const char* boolText(bool value) {
    return value ? "true" : "false";
}

bool hasAddress(const SimpleContact& contact, const std::string& address) {
    if (NerraCoreUtils::caseInsensitiveStringEquals(contact.jid(), address)) {
        return true;
    }
    return std::any_of(contact.sipUris().begin(), contact.sipUris().end(), [&](const std::string& uri) {
        return NerraCoreUtils::caseInsensitiveStringEquals(uri, address);
    });
}

} // namespace

InProcessContactService::InProcessContactService() : ClientServiceBase("InProcessContactService") {}

InProcessContactService::~InProcessContactService() = default;

void InProcessContactService::setClientUser(std::shared_ptr<Contact> user) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_clientUser = std::move(user);
}

void InProcessContactService::addContact(std::shared_ptr<SimpleContact> contact) {
    if (!contact) {
        return;
    }
    std::lock_guard<std::mutex> guard(m_lock);
    m_contacts.push_back(std::move(contact));
}

void InProcessContactService::removeContact(const std::string& jid) {
    std::lock_guard<std::mutex> guard(m_lock);
    std::erase_if(m_contacts, [&](const auto& contact) {
        return NerraCoreUtils::caseInsensitiveStringEquals(contact->jid(), jid);
    });
}

std::vector<std::shared_ptr<SimpleContact>> InProcessContactService::contacts() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_contacts;
}

void InProcessContactService::setNumberNormaliser(NumberNormaliser normaliser) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_normaliser = std::move(normaliser);
}

std::shared_ptr<Contact> InProcessContactService::getClientUser() {
    recordCall("getClientUser");
    std::lock_guard<std::mutex> guard(m_lock);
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
    if (auto contact = findByAddress(uri)) {
        return contact;
    }
    if (auto contact = findByNumber(number)) {
        return contact;
    }
    if (auto contact = findByDisplayName(displayName)) {
        return contact;
    }
    if (!flag) {
        return nullptr;
    }
    std::vector<std::string> numbers;
    if (!number.empty()) {
        numbers.push_back(number);
    }
    auto created = std::make_shared<SimpleContact>(uri, displayName, std::move(numbers));
    addContact(created);
    return created;
}

std::shared_ptr<SimpleContact> InProcessContactService::findByAddress(const std::string& address) const {
    if (address.empty()) {
        return nullptr;
    }
    std::lock_guard<std::mutex> guard(m_lock);
    auto found = std::find_if(m_contacts.begin(), m_contacts.end(),
                              [&](const auto& contact) { return hasAddress(*contact, address); });
    return found == m_contacts.end() ? nullptr : *found;
}

std::shared_ptr<SimpleContact> InProcessContactService::findByNumber(const std::string& number) const {
    if (number.empty()) {
        return nullptr;
    }
    std::vector<std::shared_ptr<SimpleContact>> candidates;
    NumberNormaliser normaliser;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        candidates = m_contacts;
        normaliser = m_normaliser;
    }
    // The normaliser is the test's or host's code: run it outside the lock.
    auto normalise = [&](const std::string& text) { return normaliser ? normaliser(text) : text; };
    const std::string wanted = normalise(number);
    for (const auto& contact : candidates) {
        for (const std::string& held : contact->numbers()) {
            if (!held.empty() && normalise(held) == wanted) {
                return contact;
            }
        }
    }
    return nullptr;
}

std::shared_ptr<SimpleContact> InProcessContactService::findByDisplayName(const std::string& displayName) const {
    if (displayName.empty()) {
        return nullptr;
    }
    std::lock_guard<std::mutex> guard(m_lock);
    auto found = std::find_if(m_contacts.begin(), m_contacts.end(),
                              [&](const auto& contact) { return contact->displayName() == displayName; });
    return found == m_contacts.end() ? nullptr : *found;
}

} // namespace MivoUnified
