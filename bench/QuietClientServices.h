#pragma once
// Client services for the benchmark that keep no call log: the contact, telephony and system
// services the plug-in asks while it records and publishes, answering as the in-process ones do
// for the rig's small address book, but without recording each call (which the in-process
// services do for the tests, and which would be timed with the plug-in's own work here).
//
// Threads: any; the contact list is guarded by its mutex. Contacts made by getOrCreateContact are
// kept, as the in-process contact service keeps them.
#include "ServicesFramework/ClientServiceBase.h"
#include "ServicesFramework/ContactService.h"
#include "ServicesFramework/SimpleContact.h"
#include "ServicesFramework/SystemService.h"
#include "ServicesFramework/TelephonyService.h"
#include "support/PlainMutex.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace bench {

class QuietContactService : public MivoUnified::ContactService, public MivoUnified::ClientServiceBase {
public:
    QuietContactService();

    void setClientUser(std::shared_ptr<MivoUnified::Contact> user);
    void addContact(std::shared_ptr<MivoUnified::SimpleContact> contact);

    std::shared_ptr<MivoUnified::Contact> getClientUser() override;
    std::shared_ptr<MivoUnified::Contact> getContactByUri(const std::string& uri) override;
    std::shared_ptr<MivoUnified::Contact> getContactByUriAndNumber(const std::string& sipUri, const std::string& number,
                                                                   const std::string& displayName) override;
    std::shared_ptr<MivoUnified::Contact> getContactByJid(const std::string& jid) override;
    std::shared_ptr<MivoUnified::Contact> getContactByJidEx(const std::string& jid, const std::string& text,
                                                            bool flag) override;
    std::shared_ptr<MivoUnified::Contact> getOrCreateContact(const std::string& uri, const std::string& number,
                                                             const std::string& displayName, bool flag) override;

private:
    /// The first contact `matches` accepts, or empty.
    template <class Matches>
    std::shared_ptr<MivoUnified::Contact> find(Matches matches);

    mivo::PlainMutex m_lock;
    std::shared_ptr<MivoUnified::Contact> m_clientUser GUARDED_BY(m_lock);
    std::vector<std::shared_ptr<MivoUnified::SimpleContact>> m_contacts GUARDED_BY(m_lock);
};

/// Numbers go untranslated; there is no device.
class QuietTelephonyService : public MivoUnified::TelephonyService, public MivoUnified::ClientServiceBase {
public:
    QuietTelephonyService();
    std::string translateNumber(const std::string& number) override { return number; }
    std::shared_ptr<MivoUnified::TelephonyDevice> getSelectedDevice() override { return nullptr; }
};

/// Plain jid lookups; a reset-data manager that keeps its callbacks and never calls them.
class QuietSystemService : public MivoUnified::SystemService, public MivoUnified::ClientServiceBase {
public:
    QuietSystemService();
    bool isExtendedJidLookup() override { return false; }
    std::shared_ptr<MivoUnified::ResetDataManager> getResetDataManager() override { return m_resetData; }

private:
    std::shared_ptr<MivoUnified::ResetDataManager> m_resetData;
};

} // namespace bench
