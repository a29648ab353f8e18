#pragma once
// A contact service that tests and the console host fill with contacts. Lookups compare
// addresses without regard to ASCII letter case; numbers are compared after a settable
// normaliser (exact text by default); display names as exact text. An empty address, number or
// name never matches, and neither does a number longer than any phone number (see
// PhoneNumberText.h). Contacts are indexed by each of the three, so a lookup costs the same
// however many there are, and the normaliser runs once per lookup, on the number asked for.
//
// Contacts added by the host are kept until removed. Those that getOrCreateContact makes for
// details nobody has are kept only while something else (a history item) holds them: found
// again as long as they are in use, released when nothing needs them any more.
//
// Every call of the ContactService interface is recorded in the call log (see
// ClientServiceBase). Any thread; the lock is never held while the normaliser runs. A lookup
// running while the normaliser is being replaced may compare by either.
#include "MivoExport.h"
#include "ServicesFramework/ClientServiceBase.h"
#include "ServicesFramework/ContactService.h"
#include "ServicesFramework/SimpleContact.h"
#include "support/PlainMutex.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace MivoUnified {

namespace internal {
class ContactIndex;
} // namespace internal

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
    /// The known contacts in the order they were added, the ad-hoc ones from getOrCreateContact that
    /// are still held included.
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
    /// matches and the flag is true, a new ad-hoc contact (jid = uri, the display name, the number
    /// when it can be a phone number), found again by these details while it is held. Empty when
    /// none matches and the flag is false.
    std::shared_ptr<Contact> getOrCreateContact(const std::string& uri, const std::string& number,
                                                const std::string& displayName, bool flag) override;

private:
    /// The normaliser (empty for exact comparison) and the generation it belongs to, read under
    /// m_lock. Shared, so that a lookup takes it without copying the host's callable.
    struct NumberComparison {
        std::shared_ptr<const NumberNormaliser> normaliser;
        std::uint64_t generation = 0;
    };

    [[nodiscard]] NumberComparison numberComparison() const;
    /// The key under which the number is indexed: its normalised form; empty for an empty number
    /// and for text too long to be a phone number. Runs the normaliser; call without m_lock.
    [[nodiscard]] std::string numberKey(const std::string& number, const NumberComparison& comparison) const;
    [[nodiscard]] std::vector<std::string> numberKeys(const SimpleContact& contact,
                                                      const NumberComparison& comparison) const;
    std::shared_ptr<SimpleContact> findByAddress(const std::string& address) const;
    std::shared_ptr<SimpleContact> findByNumber(const std::string& number) const;

    mutable mivo::PlainMutex m_lock;
    std::shared_ptr<Contact> m_clientUser GUARDED_BY(m_lock);
    std::unique_ptr<internal::ContactIndex> m_index GUARDED_BY(m_lock);  ///< the pointer never changes
    std::shared_ptr<const NumberNormaliser> m_normaliser GUARDED_BY(m_lock);  ///< empty for exact text
    std::uint64_t m_normaliserGeneration GUARDED_BY(m_lock) = 0;  ///< counts normaliser changes
};

} // namespace MivoUnified
