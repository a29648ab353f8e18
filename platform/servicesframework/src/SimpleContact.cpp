// A contact of fixed details.
#include "ServicesFramework/SimpleContact.h"

#include <utility>

namespace MivoUnified {

// Stores the contact details it is given by moving them into its members, and counts how often it
// is told that it was added to a history item.
SimpleContact::SimpleContact(std::string jid, std::string displayName, std::vector<std::string> numbers,
                             std::vector<std::string> sipUris)
    : m_jid(std::move(jid)),
      m_displayName(std::move(displayName)),
      m_numbers(std::move(numbers)),
      m_sipUris(std::move(sipUris)) {}

SimpleContact::~SimpleContact() = default;

void SimpleContact::onAddedToHistoryItem() {
    ++m_addedToHistoryItem;
}

} // namespace MivoUnified
