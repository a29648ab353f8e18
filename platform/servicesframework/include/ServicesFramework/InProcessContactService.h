#pragma once
// A contact service that tests and the console host fill with contacts. Lookups compare
// addresses without regard to ASCII letter case; numbers are compared after a settable
// normaliser (exact text by default). An empty address or number never matches. Every call of the
// ContactService interface is recorded in the call log (see ClientServiceBase). Any thread; the
// lock is never held while the normaliser runs.
#include "MivoExport.h"
#include "ServicesFramework/ClientServiceBase.h"
#include "ServicesFramework/ContactService.h"
#include "ServicesFramework/SimpleContact.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace MivoUnified {

class MIVO_EXPORT InProcessContactService : public ContactService, public ClientServiceBase {
public:
    using NumberNormaliser = std::function<std::string(const std::string& number)>;

    InProcessContactService();
    ~InProcessContactService() override;

    /// The signed-in user; empty means nobody is signed in.
    void setClientUser(std::shared_ptr<Contact> user);
    void addContact(std::shared_ptr<SimpleContact> contact);
    /// Removes every contact with this jid (letter case ignored).
    void removeContact(const std::string& jid);
    /// The known contacts in the order they were added, ad-hoc ones from getOrCreateContact included.
    [[nodiscard]] std::vector<std::shared_ptr<SimpleContact>> contacts() const;
    /// Maps a number to the form in which numbers are compared; empty restores exact comparison.
    void setNumberNormaliser(NumberNormaliser normaliser);

    std::shared_ptr<Contact> getClientUser() override;
    /// The contact whose jid or one of whose SIP URIs equals the uri.
    std::shared_ptr<Contact> getContactByUri(const std::string& uri) override;
    /// The contact matching the SIP URI (as getContactByUri); failing that, the one holding the number.
    std::shared_ptr<Contact> getContactByUriAndNumber(const std::string& sipUri, const std::string& number,
                                                      const std::string& displayName) override;
    /// As getContactByUri.
    std::shared_ptr<Contact> getContactByJid(const std::string& jid) override;
    /// As getContactByUri; the text and flag are recorded only.
    std::shared_ptr<Contact> getContactByJidEx(const std::string& jid, const std::string& text, bool flag) override;
    /// The contact matching the uri, else the number, else the display name (exact text); when none
    /// matches and the flag is true, a new contact (jid = uri, the display name, the number) that is
    /// kept from then on. Empty when none matches and the flag is false.
    std::shared_ptr<Contact> getOrCreateContact(const std::string& uri, const std::string& number,
                                                const std::string& displayName, bool flag) override;

private:
    std::shared_ptr<SimpleContact> findByAddress(const std::string& address) const;
    std::shared_ptr<SimpleContact> findByNumber(const std::string& number) const;
    std::shared_ptr<SimpleContact> findByDisplayName(const std::string& displayName) const;

    mutable std::mutex m_lock;
    std::shared_ptr<Contact> m_clientUser;                 ///< guarded by m_lock
    std::vector<std::shared_ptr<SimpleContact>> m_contacts;  ///< guarded by m_lock
    NumberNormaliser m_normaliser;                         ///< guarded by m_lock
};

} // namespace MivoUnified
