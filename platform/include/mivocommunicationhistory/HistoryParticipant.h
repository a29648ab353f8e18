#pragma once
// One side of a stored event: the local user or a remote party. A plain value held by shared
// pointer; not locked (the store hands out its own copies).
#include "MivoExport.h"
#include "mivocommunicationhistory/HistoryTypes.h"

#include <string>

namespace mivo {

class MIVO_EXPORT HistoryParticipant {
public:
    HistoryParticipant() = default;

    const std::string& getJid() const { return m_jid; }
    void setJid(const std::string& jid) { m_jid = jid; }
    const std::string& getDisplayName() const { return m_displayName; }
    void setDisplayName(const std::string& name) { m_displayName = name; }
    const std::string& getNameFromConversation() const { return m_nameFromConversation; }
    void setNameFromConversation(const std::string& name) { m_nameFromConversation = name; }
    /// The number from the conversation.
    const std::string& GetNumber() const { return m_number; }
    void setNumberFromConversation(const std::string& number) { m_number = number; }
    const std::string& getHuntGroup() const { return m_huntGroup; }
    void setHuntGroup(const std::string& huntGroup) { m_huntGroup = huntGroup; }
    /// The line id in decimal, or empty.
    const std::string& getLineID() const { return m_lineId; }
    void setLineID(const std::string& lineId) { m_lineId = lineId; }
    HistoryPhoneType getPhoneType() const { return m_phoneType; }
    void setPhoneType(HistoryPhoneType type) { m_phoneType = type; }
    void setPhoneType(int type) { m_phoneType = static_cast<HistoryPhoneType>(type); }

    bool operator==(const HistoryParticipant&) const = default;

private:
    std::string m_jid;
    std::string m_displayName;
    std::string m_nameFromConversation;
    std::string m_number;
    std::string m_huntGroup;
    std::string m_lineId;
    HistoryPhoneType m_phoneType = HistoryPhoneTypeUnknown;
};

} // namespace mivo
