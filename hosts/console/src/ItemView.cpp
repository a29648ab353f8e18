// Copying published items into plain views, and the words used for their fields.
#include "ItemView.h"

#include "ServicesFramework/SimpleContact.h"

namespace console {

PartyView partyOfContact(MivoUnified::Contact& contact) {
    // The braces fill name, jid, numbers and sipUris in the order PartyView declares them, so a
    // field added or moved there must be matched here.
    PartyView party{contact.getContactDisplayName(), contact.getContactJid(), {}, {}};
    // The host's own contacts know their numbers and SIP URIs; other contact classes do not say.
    if (auto* simple = dynamic_cast<MivoUnified::SimpleContact*>(&contact)) {
        party.numbers = simple->numbers();
        party.sipUris = simple->sipUris();
    }
    return party;
}

// Copies every value out of the item, so the result holds no reference to it and can be read on
// another thread after the item has changed.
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
        view.parties.reserve(remote->size());
        for (const auto& contact : *remote) {
            // Null contacts are left out, so parties can be shorter than the item's own list:
            // contact, null, contact gives two parties, and an index into one need not fit the
            // other.
            if (!contact) {
                continue;
            }
            view.parties.push_back(partyOfContact(*contact));
        }
    }
    return view;
}

std::vector<ItemRef> viewsOf(const MivoUnified::PropertyList<MivoUnified::CommunicationHistoryItem>& items) {
    std::vector<ItemRef> views;
    if (!items) {
        return views;
    }
    views.reserve(items->size());
    for (const auto& item : *items) {
        // No ItemRef in the result is null, and findItem counts on that: it dereferences each one
        // without a test.
        if (item) {
            views.push_back(std::make_shared<const ItemView>(viewOf(*item)));
        }
    }
    return views;
}

bool isChat(const ItemView& item) {
    return item.mediaType == MivoUnified::CommunicationHistoryMediaTypeEnum::MediaTypeChat;
}

// The chat test comes first, as in kindText, so a chat whose call type is CallTypeMissed is not
// counted as a missed call.
bool isMissed(const ItemView& item) {
    return !isChat(item) && item.callType == MivoUnified::CommunicationHistoryCallTypeEnum::CallTypeMissed;
}

std::string kindText(const ItemView& item) {
    if (isChat(item)) {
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
    default: return "media " + std::to_string(item.mediaType);
    }
}

// A chat is answered on its own because both kindText and mediaText say "chat" for it, and joining
// them would give "chat chat".
std::string kindAndMedia(const ItemView& item) {
    return isChat(item) ? std::string("chat") : kindText(item) + " " + mediaText(item);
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

// Searches from the front, so the first of two views with one id wins. The pointer is borrowed: it
// holds only while some ItemRef to that view is kept.
const ItemView* findItem(const std::vector<ItemRef>& items, std::int64_t id) {
    for (const auto& item : items) {
        if (item->id == id) {
            return item.get();
        }
    }
    return nullptr;
}

} // namespace console
