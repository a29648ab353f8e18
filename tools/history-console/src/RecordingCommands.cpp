// The commands that record: a call with its parties, kind, media, duration, time and line, and
// a chat with its contacts.
#include "CommandHandlers.h"

#include "TimeText.h"

#include "NerraCoreUtils/StringUtils.h"
#include "ServicesFramework/SimpleContact.h"

#include <algorithm>
#include <ctime>
#include <set>

namespace console {
namespace {

using MivoUnified::CommunicationHistoryCallTypeEnum;

struct CallKind {
    std::string_view name;
    MivoUnified::CommunicationHistoryCallType type;
};

constexpr CallKind kCallKinds[] = {
    {"missed", CommunicationHistoryCallTypeEnum::CallTypeMissed},
    {"received", CommunicationHistoryCallTypeEnum::CallTypeReceived},
    {"placed", CommunicationHistoryCallTypeEnum::CallTypePlaced},
    {"forwarded", CommunicationHistoryCallTypeEnum::CallTypeForwarded},
};

MivoUnified::CommunicationHistoryCallType readCallKind(const std::string& text) {
    for (const auto& kind : kCallKinds) {
        if (kind.name == text) {
            return kind.type;
        }
    }
    throw CommandError("\"" + text + "\" is not a kind of call (missed, received, placed or forwarded)");
}

bool isPhoneNumber(const std::string& text) {
    bool digit = false;
    for (const char c : text) {
        if (c >= '0' && c <= '9') {
            digit = true;
        } else if (std::string_view(" +-().").find(c) == std::string_view::npos) {
            return false;
        }
    }
    return digit;
}

bool looksLikeSipUri(const std::string& text) {
    return text.rfind("sip:", 0) == 0 || text.rfind("sips:", 0) == 0;
}

/// The remote parties as the client passes them, and the call's number.
struct Parties {
    MivoUnified::ContactList contacts = std::make_shared<std::vector<std::shared_ptr<MivoUnified::Contact>>>();
    std::string number;
};

/// A contact for a jid: the client's own contact when it knows the jid, else one with the jid only.
std::shared_ptr<MivoUnified::Contact> contactForJid(Session& session, const std::string& jid) {
    if (auto known = session.host.clients().contacts->getContactByJid(jid)) {
        return known;
    }
    return std::make_shared<MivoUnified::SimpleContact>(jid, "");
}

/// A number or SIP URI becomes the call's number with a contact that knows nothing yet: matching
/// it to a contact is the plug-in's work.
Parties readParties(Session& session, const std::vector<std::string>& words, std::size_t first, bool numbersAllowed) {
    Parties parties;
    for (std::size_t i = first; i < words.size(); ++i) {
        const std::string& word = words[i];
        if (looksLikeSipUri(word) || (!word.empty() && word.find('@') == std::string::npos && isPhoneNumber(word))) {
            if (!numbersAllowed) {
                throw CommandError("\"" + word + "\" is not a jid: chats are with contacts by jid");
            }
            if (looksLikeSipUri(word) && !NerraCoreUtils::isValidSipUri(word)) {
                throw CommandError("\"" + word + "\" is not a valid SIP URI");
            }
            if (!parties.number.empty()) {
                throw CommandError("a call has one number or SIP URI, not \"" + parties.number + "\" and \"" + word +
                                   "\"");
            }
            parties.number = word;
            parties.contacts->push_back(std::make_shared<MivoUnified::SimpleContact>("", ""));
            continue;
        }
        if (word.find('@') == std::string::npos || word.front() == '@' || word.back() == '@') {
            throw CommandError("\"" + word + "\" is not a jid, a SIP URI or a phone number");
        }
        parties.contacts->push_back(contactForJid(session, word));
    }
    if (parties.contacts->empty()) {
        throw CommandError("no party given");
    }
    return parties;
}

std::set<std::int64_t> idsOf(const ItemViews& items) {
    std::set<std::int64_t> ids;
    for (const auto& item : items) {
        ids.insert(item.id);
    }
    return ids;
}

/// The first id the journal announces as added to the list that was not in it before.
std::optional<std::int64_t> newId(const std::vector<Delta>& journal, ListKind kind,
                                  const std::set<std::int64_t>& before) {
    for (const auto& delta : journal) {
        if (delta.kind != kind) {
            continue;
        }
        for (const auto id : delta.added) {
            if (before.count(id) == 0) {
                return id;
            }
        }
    }
    return std::nullopt;
}

/// The first id the journal announces as added to the list at all (a new or a changed item).
std::optional<std::int64_t> announcedId(const std::vector<Delta>& journal, ListKind kind) {
    for (const auto& delta : journal) {
        if (delta.kind == kind && !delta.added.empty()) {
            return delta.added.front();
        }
    }
    return std::nullopt;
}

/// True when a published chat's first party is the contact with this jid.
bool conversationPublished(const ItemViews& chats, const std::string& jid) {
    return std::any_of(chats.begin(), chats.end(), [&](const ItemView& chat) {
        return !chat.parties.empty() && NerraCoreUtils::caseInsensitiveStringEquals(chat.parties.front().jid, jid);
    });
}

std::int64_t now() {
    return static_cast<std::int64_t>(std::time(nullptr));
}

} // namespace

void runCall(Session& session, const Arguments& arguments) {
    const auto& words = arguments.positional();
    if (words.empty()) {
        throw CommandError("the kind of call is missing");
    }
    const auto type = readCallKind(words.front());
    const auto parties = readParties(session, words, 1, true);
    if (arguments.has("--video") && arguments.has("--audio")) {
        throw CommandError("a call is audio or video, not both");
    }
    const bool video = arguments.has("--video");
    const std::int64_t duration = arguments.value("--duration") ? readDuration(*arguments.value("--duration")) : 0;
    const std::int64_t time = arguments.value("--at") ? readTime(*arguments.value("--at"), now()) : now();
    const std::optional<unsigned int> line =
        arguments.value("--line") ? std::optional<unsigned int>(readLineId(*arguments.value("--line"))) : session.line;

    const auto before = idsOf(session.host.snapshot().calls);
    auto& service = session.host.service();
    // The second time is the call's end to the client; the plug-in stores the start and the duration.
    if (line) {
        service.AddCallHistoryEventSpecLine(parties.contacts, time, time + duration, duration, type, video,
                                            parties.number, "", MivoUnified::PhoneNumberTypeEnum::PhoneNumberNone,
                                            MivoUnified::CommunicationHistoryCallProtocolTypeEnum::CallProtocolUnknown,
                                            *line);
    } else {
        service.AddCallHistoryEvent(parties.contacts, time, time + duration, duration, type, video, parties.number, "",
                                    MivoUnified::PhoneNumberTypeEnum::PhoneNumberNone,
                                    MivoUnified::CommunicationHistoryCallProtocolTypeEnum::CallProtocolUnknown);
    }
    const auto published = awaitPublished(session, [&](const HistorySnapshot&, const std::vector<Delta>& journal) {
        return newId(journal, ListKind::Calls, before).has_value();
    });
    const auto id = newId(session.host.watcher().journal(), ListKind::Calls, before);
    if (!id) {
        reply(session, "call", "call passed to the plug-in", {{"id", nullptr}}, published,
              "the history is stopped: the plug-in has no open store to record the call in");
        return;
    }
    const auto lists = session.host.snapshot();
    const ItemView* item = findItem(lists.calls, *id);
    std::string text = "recorded call #" + std::to_string(*id);
    if (item) {
        text += ": " + kindText(*item) + " " + mediaText(*item) + " with " + partiesText(*item) +
                (item->line != 0 ? ", line " + std::to_string(item->line) : "");
    }
    reply(session, "call", text, {{"id", *id}, {"item", item ? itemJson(*item) : nlohmann::ordered_json()}}, published);
}

void runChat(Session& session, const Arguments& arguments) {
    const auto parties = readParties(session, arguments.positional(), 0, false);
    const std::int64_t time = arguments.value("--at") ? readTime(*arguments.value("--at"), now()) : now();

    const auto chats = session.host.snapshot().chats;
    const auto before = idsOf(chats);
    // A chat at time 0 in a conversation already stored changes nothing: there is nothing to wait for.
    const bool changesNothing = time == 0 && conversationPublished(chats, parties.contacts->front()->getContactJid());
    session.host.service().AddRecentChatsEvent(parties.contacts, time);
    const auto published = awaitPublished(session, [&](const HistorySnapshot&, const std::vector<Delta>& journal) {
        return changesNothing || announcedId(journal, ListKind::Chats).has_value();
    });
    const auto id = announcedId(session.host.watcher().journal(), ListKind::Chats);
    if (!id) {
        if (published == Published::Stopped && time != 0) {
            ++session.heldChats;
        }
        reply(session, "chat", "chat passed to the plug-in", {{"id", nullptr}}, published,
              "the history is stopped: the plug-in holds the chat until the history starts");
        return;
    }
    const auto lists = session.host.snapshot();
    const ItemView* item = findItem(lists.chats, *id);
    std::string text = (before.count(*id) ? "moved chat #" : "noted chat #") + std::to_string(*id);
    if (item) {
        text += " with " + partiesText(*item) + " to " + formatTime(item->time);
    }
    reply(session, "chat", text,
          {{"id", *id}, {"new", before.count(*id) == 0}, {"item", item ? itemJson(*item) : nlohmann::ordered_json()}},
          published);
}

} // namespace console
