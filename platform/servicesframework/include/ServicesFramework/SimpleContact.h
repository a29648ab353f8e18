#pragma once
// A contact made of fixed details, for tests and the console host. Its details never change after
// construction; only the count of onAddedToHistoryItem calls does. Any thread.
#include "MivoExport.h"
#include "ServicesFramework/Contact.h"

#include <atomic>
#include <string>
#include <vector>

namespace MivoUnified {

class MIVO_EXPORT SimpleContact : public Contact {
public:
    SimpleContact(std::string jid, std::string displayName, std::vector<std::string> numbers = {},
                  std::vector<std::string> sipUris = {});
    ~SimpleContact() override;

    std::string getContactJid() override { return m_jid; }
    std::string getContactDisplayName() override { return m_displayName; }
    void onAddedToHistoryItem() override;

    [[nodiscard]] const std::string& jid() const { return m_jid; }
    [[nodiscard]] const std::string& displayName() const { return m_displayName; }
    [[nodiscard]] const std::vector<std::string>& numbers() const { return m_numbers; }
    [[nodiscard]] const std::vector<std::string>& sipUris() const { return m_sipUris; }
    /// How often onAddedToHistoryItem was called.
    [[nodiscard]] int addedToHistoryItemCount() const { return m_addedToHistoryItem.load(); }

private:
    const std::string m_jid;
    const std::string m_displayName;
    const std::vector<std::string> m_numbers;
    const std::vector<std::string> m_sipUris;
    std::atomic<int> m_addedToHistoryItem{0};
};

} // namespace MivoUnified
