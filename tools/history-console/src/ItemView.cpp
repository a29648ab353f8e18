// Copying published items into plain views, and the words used for their fields.
#include "ItemView.h"

#include "NerraCoreUtils/StringUtils.h"
#include "ServicesFramework/SimpleContact.h"

#include <algorithm>

namespace console {

ItemView viewOf(MivoUnified::CommunicationHistoryItem& item) {
    ItemView view;
    view.id = item.getEventId();
    view.time = item.getDatetime();
    view.duration = item.getDuration();
    view.callType = item.getCallType();
    view.mediaType = item.getMediaType();
    view.read = item.getIsRead();
    view.deleted = item.getIsDeleted();
    view.number = item.getDialedNumber();
    view.huntGroup = item.getHuntGroup();
    view.line = item.getLineID();
    if (auto remote = item.getRemoteParticipants()) {
        for (const auto& contact : *remote) {
            if (!contact) {
                continue;
            }
            PartyView party{contact->getContactDisplayName(), contact->getContactJid(), {}};
            // The host's own contacts know their numbers; other contact classes do not say.
            if (auto simple = std::dynamic_pointer_cast<MivoUnified::SimpleContact>(contact)) {
                party.numbers = simple->numbers();
            }
            view.parties.push_back(std::move(party));
        }
    }
    return view;
}

ItemViews viewsOf(const MivoUnified::PropertyList<MivoUnified::CommunicationHistoryItem>& items) {
    ItemViews views;
    if (!items) {
        return views;
    }
    views.reserve(items->size());
    for (const auto& item : *items) {
        if (item) {
            views.push_back(viewOf(*item));
        }
    }
    return views;
}

std::string kindText(const ItemView& item) {
    using Media = MivoUnified::CommunicationHistoryMediaTypeEnum;
    if (item.mediaType == Media::MediaTypeChat) {
        return "chat";
    }
    switch (item.callType) {
    case MivoUnified::CommunicationHistoryCallTypeEnum::CallTypeMissed: return "missed";
    case MivoUnified::CommunicationHistoryCallTypeEnum::CallTypeReceived: return "received";
    case MivoUnified::CommunicationHistoryCallTypeEnum::CallTypePlaced: return "placed";
    case MivoUnified::CommunicationHistoryCallTypeEnum::CallTypeForwarded: return "forwarded";
    default: return "unknown";
    }
}

std::string mediaText(const ItemView& item) {
    using Media = MivoUnified::CommunicationHistoryMediaTypeEnum;
    switch (item.mediaType) {
    case Media::MediaTypeAudio: return "audio";
    case Media::MediaTypeVideo: return "video";
    case Media::MediaTypeChat: return "chat";
    // The field is a plain int, so a value without a case of its own still gets a text that tells
    // it apart from other values.
    default: return "media " + std::to_string(item.mediaType);
    }
}

std::string stateText(const ItemView& item) {
    std::string text = item.read ? "read" : "unread";
    if (item.deleted) {
        text += ", deleted";
    }
    return text;
}

std::string partyText(const PartyView& party) {
    if (!party.name.empty()) {
        return party.name;
    }
    if (!party.jid.empty()) {
        return party.jid;
    }
    if (!party.numbers.empty()) {
        return party.numbers.front();
    }
    return "-";
}

namespace {

/// True when the two name the same person: the same jid, or (without jids) the same name and numbers.
bool samePerson(const PartyView& a, const PartyView& b) {
    if (!a.jid.empty() || !b.jid.empty()) {
        return NerraCoreUtils::caseInsensitiveStringEquals(a.jid, b.jid);
    }
    return a.name == b.name && a.numbers == b.numbers;
}

/// True when a matched party stands for the stored participant: the plug-in finds or makes a
/// contact for every number, so only a participant known by a jid alone can be left unmatched.
bool covered(const std::vector<PartyView>& matched, const PartyView& stored) {
    if (!stored.numbers.empty()) {
        return true;
    }
    return std::any_of(matched.begin(), matched.end(), [&](const PartyView& party) {
        return NerraCoreUtils::caseInsensitiveStringEquals(party.jid, stored.jid);
    });
}

void addOnce(std::vector<PartyView>& parties, const PartyView& party) {
    if (std::none_of(parties.begin(), parties.end(), [&](const PartyView& shown) { return samePerson(shown, party); })) {
        parties.push_back(party);
    }
}

} // namespace

std::vector<PartyView> shownParties(const ItemView& item) {
    std::vector<PartyView> shown;
    for (const auto& party : item.parties) {
        addOnce(shown, party);
    }
    for (const auto& stored : item.stored) {
        if (!covered(item.parties, stored) && (!stored.jid.empty() || !stored.name.empty())) {
            addOnce(shown, stored);
        }
    }
    if (shown.empty() && !item.number.empty()) {
        shown.push_back({"", "", {item.number}});
    }
    return shown;
}

std::string partiesText(const ItemView& item) {
    const auto parties = shownParties(item);
    if (parties.empty()) {
        return "-";
    }
    std::string text;
    for (const auto& party : parties) {
        if (!text.empty()) {
            text += ", ";
        }
        text += partyText(party);
    }
    return text;
}

ItemViews newestFirst(ItemViews items) {
    std::stable_sort(items.begin(), items.end(), [](const ItemView& a, const ItemView& b) {
        return a.time != b.time ? a.time > b.time : a.id > b.id;
    });
    return items;
}

const ItemView* findItem(const ItemViews& items, std::int64_t id) {
    for (const auto& item : items) {
        if (item.id == id) {
            return &item;
        }
    }
    return nullptr;
}

} // namespace console
