#pragma once
// The client's contact service. Every lookup may give an empty pointer.
#include "MivoExport.h"
#include "ServicesFramework/Contact.h"
#include "objectmodel/UnifiedService.h"

#include <memory>
#include <string>

namespace MivoUnified {

class MIVO_EXPORT ContactService : public virtual UnifiedService {
public:
    /// The signed-in user, or empty when nobody is signed in.
    virtual std::shared_ptr<Contact> getClientUser() = 0;
    virtual std::shared_ptr<Contact> getContactByUri(const std::string& uri) = 0;
    virtual std::shared_ptr<Contact> getContactByUriAndNumber(const std::string& sipUri,
                                                              const std::string& number,
                                                              const std::string& displayName) = 0;
    virtual std::shared_ptr<Contact> getContactByJid(const std::string& jid) = 0;
    /// Extended jid lookup; the text and flag refine the search as the service defines.
    virtual std::shared_ptr<Contact> getContactByJidEx(const std::string& jid, const std::string& text,
                                                       bool flag) = 0;
    /// The contact for these details, made when none matches and the flag allows it.
    virtual std::shared_ptr<Contact> getOrCreateContact(const std::string& uri, const std::string& number,
                                                        const std::string& displayName, bool flag) = 0;
    std::string getInterfaceName() override { return "ContactService"; }
};

} // namespace MivoUnified
