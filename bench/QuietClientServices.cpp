// The benchmark's client services without call logs.
#include "QuietClientServices.h"

#include "NerraCoreUtils/StringUtils.h"
#include "support/PlainMutex.h"

#include <algorithm>
#include <utility>

namespace bench {
namespace {

using MivoUnified::Contact;
using MivoUnified::SimpleContact;

// Holds shared ownership of each callback, so one that is registered stays alive until it is
// removed or the manager goes.
class KeepingResetDataManager : public MivoUnified::ResetDataManager {
public:
    void addResetDataCallback(std::shared_ptr<MivoUnified::ProviderResetDataCallback> callback) override {
        mivo::PlainLock guard(m_lock);
        m_callbacks.push_back(std::move(callback));
    }
    void removeResetDataCallback(std::shared_ptr<MivoUnified::ProviderResetDataCallback> callback) override {
        mivo::PlainLock guard(m_lock);
        // Compares the held pointers, not the callbacks' contents. Every equal entry goes, so one
        // removal undoes a callback added twice, and removing an unknown one changes nothing.
        std::erase(m_callbacks, callback);
    }

private:
    mivo::PlainMutex m_lock;
    std::vector<std::shared_ptr<MivoUnified::ProviderResetDataCallback>> m_callbacks GUARDED_BY(m_lock);
};

bool hasAddress(const SimpleContact& contact, const std::string& address) {
    // An empty address matches nobody; otherwise a lookup without one would pick a contact whose
    // jid is empty.
    return !address.empty() && NerraCoreUtils::caseInsensitiveStringEquals(contact.jid(), address);
}

bool hasNumber(const SimpleContact& contact, const std::string& number) {
    // Numbers must be equal character for character: "15550101" does not find a contact listed
    // with "+15550101".
    return !number.empty() && std::find(contact.numbers().begin(), contact.numbers().end(), number) != contact.numbers().end();
}

} // namespace

QuietContactService::QuietContactService() : ClientServiceBase("QuietContactService") {}

void QuietContactService::setClientUser(std::shared_ptr<Contact> user) {
    mivo::PlainLock guard(m_lock);
    m_clientUser = std::move(user);
}

// The contact must not be null, since find dereferences each entry it visits. Order of adding
// matters too: when several contacts match, the earliest added wins.
void QuietContactService::addContact(std::shared_ptr<SimpleContact> contact) {
    mivo::PlainLock guard(m_lock);
    m_contacts.push_back(std::move(contact));
}

// The predicate runs while m_lock is held; the lambdas passed here read only the contact and
// captured strings and call nothing of this service. The result shares ownership and is made
// before the lock is released, so it stays valid however the list changes afterwards.
template <class Matches>
std::shared_ptr<Contact> QuietContactService::find(Matches matches) {
    mivo::PlainLock guard(m_lock);
    const auto found = std::find_if(m_contacts.begin(), m_contacts.end(), [&](const auto& contact) { return matches(*contact); });
    return found == m_contacts.end() ? nullptr : *found;
}

std::shared_ptr<Contact> QuietContactService::getClientUser() {
    mivo::PlainLock guard(m_lock);
    return m_clientUser;
}

std::shared_ptr<Contact> QuietContactService::getContactByUri(const std::string& uri) {
    return find([&](const SimpleContact& contact) { return hasAddress(contact, uri); });
}

std::shared_ptr<Contact> QuietContactService::getContactByUriAndNumber(const std::string& sipUri,
                                                                       const std::string& number,
                                                                       const std::string& /*displayName*/) {
    // The address is tried against the whole list before the number is looked at, so a contact
    // matching by address wins over an earlier one matching only by number.
    if (auto contact = getContactByUri(sipUri)) {
        return contact;
    }
    return find([&](const SimpleContact& contact) { return hasNumber(contact, number); });
}

std::shared_ptr<Contact> QuietContactService::getContactByJid(const std::string& jid) { return getContactByUri(jid); }

std::shared_ptr<Contact> QuietContactService::getContactByJidEx(const std::string& jid, const std::string& /*text*/,
                                                                bool /*flag*/) {
    return getContactByUri(jid);
}

std::shared_ptr<Contact> QuietContactService::getOrCreateContact(const std::string& uri, const std::string& number,
                                                                 const std::string& displayName, bool flag) {
    if (auto contact = getContactByUriAndNumber(uri, number, displayName)) {
        return contact;
    }
    // The last resort before creating: an exact, case-sensitive match of the display name. An
    // empty name is left out, or it would match the first unnamed contact.
    if (auto contact = find([&](const SimpleContact& contact) { return !displayName.empty() && contact.displayName() == displayName; })) {
        return contact;
    }
    // Without the flag this is a pure lookup and the list stays as it was.
    if (!flag) {
        return nullptr;
    }
    // With no number the contact gets an empty list, not a list holding one empty string.
    auto created = std::make_shared<SimpleContact>(uri, displayName,
                                                   number.empty() ? std::vector<std::string>{} : std::vector<std::string>{number});
    addContact(created);
    return created;
}

QuietTelephonyService::QuietTelephonyService() : ClientServiceBase("QuietTelephonyService") {}

QuietSystemService::QuietSystemService()
    : ClientServiceBase("QuietSystemService"), m_resetData(std::make_shared<KeepingResetDataManager>()) {}

} // namespace bench
