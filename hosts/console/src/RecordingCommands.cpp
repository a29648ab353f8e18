// The commands that record: a call with its parties, kind, media, duration, time and line, and
// a chat with its contacts.
#include "CommandHandlers.h"

#include "Output.h"
#include "ListedHistory.h"
#include "NumberKeys.h"
#include "TextWidth.h"
#include "TimeText.h"

#include "NerraCoreUtils/StringUtils.h"
#include "ServicesFramework/SimpleContact.h"

#include <algorithm>
#include <ctime>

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
    if (auto known = pluginHost(session).clients().contacts->getContactByJid(jid)) {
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
        if (looksLikeSipUri(word) || (!word.empty() && word.find('@') == std::string::npos && NumberKeys::looksLikeNumber(word))) {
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

/// The id of the first event the journal announces as new in the list: added, and not as the
/// replacement of an item of the same id (a changed event is announced as removed and added).
std::optional<std::int64_t> newId(const std::vector<Delta>& journal, ListKind kind) {
    for (const auto& delta : journal) {
        if (delta.kind != kind) {
            continue;
        }
        for (const auto id : delta.added) {
            if (std::find(delta.removed.begin(), delta.removed.end(), id) == delta.removed.end()) {
                return id;
            }
        }
    }
    return std::nullopt;
}

/// The view the journal carries of the item announced with this id, or null.
ItemRef announcedView(const std::vector<Delta>& journal, ListKind kind, std::int64_t id) {
    for (const auto& delta : journal) {
        if (delta.kind != kind) {
            continue;
        }
        for (const auto& view : delta.addedViews) {
            if (view->id == id) {
                return view;
            }
        }
    }
    return nullptr;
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
bool conversationPublished(const std::vector<ItemRef>& chats, const std::string& jid) {
    return std::any_of(chats.begin(), chats.end(), [&](const ItemRef& chat) {
        return !chat->parties.empty() && NerraCoreUtils::caseInsensitiveStringEquals(chat->parties.front().jid, jid);
    });
}

/// The new item as the reply shows it, from the view its announcement carries: a new event whose
/// every party the plug-in matched needs nothing from the file; otherwise what the store keeps of
/// its parties is read for that event alone. Neither costs more with a longer history.
std::optional<Event> recordedEvent(Session& session, ListKind kind, std::int64_t id, std::size_t given) {
    auto view = announcedView(pluginHost(session).watcher().journal(), kind, id);
    if (!view) {
        // Announced with many others (not the way the plug-in reports a recorded event): look it up.
        const auto lists = currentLists(session);
        const Event* event = findEvent(kind == ListKind::Calls ? lists->calls : lists->chats, id);
        return event ? std::optional<Event>(*event) : std::nullopt;
    }
    if (kind == ListKind::Calls && view->parties.size() >= given) {
        session.listed->noteAllMatched(id);
        return Event{std::move(view), nullptr};
    }
    auto stored = readStoredPartiesOf(session.historyFile, id);
    return Event{std::move(view), stored ? *stored : nullptr};
}

std::int64_t now() {
    return static_cast<std::int64_t>(std::time(nullptr));
}


/// The words of a call command.
struct CallWords {
    std::string kind;
    std::vector<std::string> parties;
    std::string duration;
    std::string at;
    std::string line;
    CLI::Option* durationOption = nullptr;
    CLI::Option* atOption = nullptr;
    CLI::Option* lineOption = nullptr;
    bool video = false;
    bool audio = false;
};

void runCall(Session& session, const CallWords& words) {
    const auto type = readCallKind(words.kind);
    const auto parties = readParties(session, words.parties, 0, true);
    if (words.video && words.audio) {
        throw CommandError("a call is audio or video, not both");
    }
    const std::int64_t duration = words.durationOption->count() > 0 ? readDuration(words.duration) : 0;
    const std::int64_t time = words.atOption->count() > 0 ? readTime(words.at, now()) : now();
    if (time > kLatestTime - duration) {
        throw CommandError("the call would end after the year 9999");
    }
    const std::optional<unsigned int> line =
        words.lineOption->count() > 0 ? std::optional<unsigned int>(readLineId(words.line)) : session.line;
    requireStarted(session, "the plug-in has no open store to record the call in");

    auto& host = pluginHost(session);
    auto& service = host.service();
    // The second time is the call's end to the client; the plug-in stores the start and the duration.
    if (line) {
        service.AddCallHistoryEventSpecLine(parties.contacts, time, time + duration, duration, type, words.video,
                                            parties.number, "", MivoUnified::PhoneNumberTypeEnum::PhoneNumberNone,
                                            MivoUnified::CommunicationHistoryCallProtocolTypeEnum::CallProtocolUnknown,
                                            *line);
    } else {
        service.AddCallHistoryEvent(parties.contacts, time, time + duration, duration, type, words.video,
                                    parties.number, "", MivoUnified::PhoneNumberTypeEnum::PhoneNumberNone,
                                    MivoUnified::CommunicationHistoryCallProtocolTypeEnum::CallProtocolUnknown);
    }
    awaitAnnounced(session, [&](const std::vector<Delta>& journal) { return newId(journal, ListKind::Calls).has_value(); });
    const auto id = *newId(host.watcher().journal(), ListKind::Calls);
    const auto event = recordedEvent(session, ListKind::Calls, id, parties.contacts->size());
    std::string text = "recorded call #" + std::to_string(id);
    nlohmann::ordered_json fields{{"id", id}};
    if (event) {
        const ItemView& item = *event->item;
        text += ": " + kindAndMedia(item) + " with " + printable(partiesText(*event)) +
                (item.line != 0 ? ", line " + std::to_string(item.line) : "");
        fields["item"] = itemJson(*event);
    }
    reply(session, "call", text, fields);
}

/// The words of a chat command.
struct ChatWords {
    std::vector<std::string> parties;
    std::string at;
    CLI::Option* atOption = nullptr;
};

void runChat(Session& session, const ChatWords& words) {
    const auto parties = readParties(session, words.parties, 0, false);
    const std::int64_t time = words.atOption->count() > 0 ? readTime(words.at, now()) : now();
    auto& host = pluginHost(session);

    if (!host.isStarted()) {
        // The plug-in holds a chat until the store opens; one at time 0 it drops (nothing to move).
        host.service().AddRecentChatsEvent(parties.contacts, time);
        host.drain();
        if (time != 0) {
            ++session.heldChats;
        }
        reply(session, "chat", "chat passed to the plug-in", {{"held", true}},
              "the history is stopped: the plug-in holds the chat until the history starts");
        return;
    }
    const auto published = host.published();
    const auto& chats = published->chats;
    // A chat at time 0 in a conversation already stored changes nothing: there is nothing to wait for.
    const bool changesNothing = time == 0 && conversationPublished(chats, parties.contacts->front()->getContactJid());
    host.service().AddRecentChatsEvent(parties.contacts, time);
    awaitAnnounced(session, [&](const std::vector<Delta>& journal) {
        return changesNothing || announcedId(journal, ListKind::Chats).has_value();
    });
    const auto id = announcedId(host.watcher().journal(), ListKind::Chats);
    if (!id) {
        reply(session, "chat", "the conversation is already listed; nothing changed", {{"held", false}});
        return;
    }
    const auto event = recordedEvent(session, ListKind::Chats, *id, parties.contacts->size());
    const bool listedBefore = findItem(chats, *id) != nullptr;
    std::string text = (listedBefore ? "moved chat #" : "noted chat #") + std::to_string(*id);
    nlohmann::ordered_json fields{{"held", false}, {"id", *id}, {"new", !listedBefore}};
    if (event) {
        text += " with " + printable(partiesText(*event)) + " to " + formatTime(event->item->time);
        fields["item"] = itemJson(*event);
    }
    reply(session, "chat", text, fields);
}

} // namespace

CommandRun defineCall(CLI::App& app) {
    auto words = std::make_shared<CallWords>();
    app.add_option("KIND", words->kind, "missed, received, placed or forwarded")->required();
    app.add_option("PARTY", words->parties, "a jid, a SIP URI or a phone number")->required();
    app.add_flag("--video", words->video, "a video call");
    app.add_flag("--audio", words->audio, "an audio call (the default)");
    words->durationOption =
        app.add_option("--duration", words->duration, "how long it lasted: SECONDS, M:SS or H:MM:SS")->type_name("D");
    words->atOption = app.add_option("--at", words->at, "when it started (default: now)")->type_name("TIME");
    words->lineOption = app.add_option("--line", words->line, "the line it was on (default: the current line)")
                            ->type_name("N");
    return [words](Session& session) { runCall(session, *words); };
}

CommandRun defineChat(CLI::App& app) {
    auto words = std::make_shared<ChatWords>();
    app.add_option("JID", words->parties, "the contacts of the conversation")->required();
    words->atOption = app.add_option("--at", words->at, "when (default: now)")->type_name("TIME");
    return [words](Session& session) { runChat(session, *words); };
}

} // namespace console
