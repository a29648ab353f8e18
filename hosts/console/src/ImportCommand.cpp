// import csv|json FILE: the events of a file that export wrote, recorded through the plug-in.
//
//   read the whole file ─► parse and check every row ─► any fault: "FILE:LINE: ...", nothing recorded
//        └► calls, a batch at a time, queued back to back (the plug-in writes a burst in one store
//           batch) ─► the new ids, in queue order ─► read/unread and deleted set on them ─► chats
//
// The new events keep their time, kind, media, duration, number, line, parties and states; they
// get new ids. Shell thread only.
#include "CommandHandlers.h"

#include "ExportFormats.h"
#include "ItemView.h"
#include "ListedHistory.h"
#include "NumberKeys.h"
#include "Output.h"
#include "TextWidth.h"
#include "TimeText.h"

#include "ServicesFramework/SimpleContact.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>
#include <unordered_map>
#include <unordered_set>

namespace console {
namespace {

using MivoUnified::CommunicationHistoryCallTypeEnum;

/// One event read from the file.
struct ImportedEvent {
    bool chat = false;
    MivoUnified::CommunicationHistoryCallType callType = CommunicationHistoryCallTypeEnum::CallTypeMissed;
    bool video = false;
    bool read = false;
    bool deleted = false;
    std::int64_t time = 0;
    std::int64_t duration = 0;
    std::string number;
    std::string huntGroup;
    unsigned int line = 0;
    std::vector<PartyView> parties;
};

/// A fault of the file at a line.
CommandError faultAt(const std::string& file, std::size_t line, const std::string& what) {
    return CommandError(printable(file) + ":" + std::to_string(line) + ": " + what + "; nothing was imported", false);
}

MivoUnified::CommunicationHistoryCallType readKind(const std::string& text, bool& chat) {
    chat = text == "chat";
    if (chat) {
        return CommunicationHistoryCallTypeEnum::CallTypeMissed;
    }
    static const std::pair<const char*, MivoUnified::CommunicationHistoryCallType> kinds[] = {
        {"missed", CommunicationHistoryCallTypeEnum::CallTypeMissed},
        {"received", CommunicationHistoryCallTypeEnum::CallTypeReceived},
        {"placed", CommunicationHistoryCallTypeEnum::CallTypePlaced},
        {"forwarded", CommunicationHistoryCallTypeEnum::CallTypeForwarded},
    };
    for (const auto& [name, type] : kinds) {
        if (text == name) {
            return type;
        }
    }
    throw CommandError("\"" + text + "\" is not a kind (missed, received, placed, forwarded or chat)");
}

bool readFlag(const std::string& text, const char* column) {
    if (text == "true" || text == "false") {
        return text == "true";
    }
    throw CommandError(std::string(column) + " is \"" + text + "\", not true or false");
}

/// Checks what the columns of one event say together and completes the event from them.
void completeEvent(ImportedEvent& event, const std::string& kind, const std::string& media) {
    event.callType = readKind(kind, event.chat);
    if (event.chat != (media == "chat")) {
        throw CommandError("kind \"" + kind + "\" with media \"" + media + "\"");
    }
    if (!event.chat && media != "audio" && media != "video") {
        throw CommandError("\"" + media + "\" is not a media (audio, video or chat)");
    }
    event.video = media == "video";
    if (event.time < 0 || event.time > kLatestTime - event.duration) {
        throw CommandError("the time is out of range");
    }
    if (event.chat && std::none_of(event.parties.begin(), event.parties.end(),
                                   [](const PartyView& party) { return !party.jid.empty(); })) {
        throw CommandError("a chat without a jid");
    }
    if (!event.chat && event.parties.empty() && event.number.empty()) {
        throw CommandError("a call without a party or number");
    }
}

// --- CSV ------------------------------------------------------------------------------------

/// The records of a CSV text (RFC 4180, CR LF or LF), each with the line it starts on.
struct CsvRecord {
    std::size_t line = 0;
    std::vector<std::string> fields;
};

std::vector<CsvRecord> csvRecords(const std::string& text, const std::string& file) {
    std::vector<CsvRecord> records;
    std::size_t line = 1;
    std::size_t at = 0;
    while (at < text.size()) {
        CsvRecord record{line, {}};
        std::string field;
        bool ended = false;
        while (!ended) {
            if (at < text.size() && text[at] == '"') {
                const std::size_t opened = line;
                ++at;
                while (true) {
                    if (at >= text.size()) {
                        throw faultAt(file, opened, "a quoted field is not closed");
                    }
                    if (text[at] == '"') {
                        if (at + 1 < text.size() && text[at + 1] == '"') {
                            field += '"';
                            at += 2;
                            continue;
                        }
                        ++at;
                        break;
                    }
                    if (text[at] == '\n') {
                        ++line;
                    }
                    field += text[at++];
                }
                if (at < text.size() && text[at] != ',' && text[at] != '\r' && text[at] != '\n') {
                    throw faultAt(file, line, "text after a quoted field");
                }
            } else {
                while (at < text.size() && text[at] != ',' && text[at] != '\r' && text[at] != '\n') {
                    if (text[at] == '"') {
                        throw faultAt(file, line, "a quote inside an unquoted field");
                    }
                    field += text[at++];
                }
            }
            record.fields.push_back(std::move(field));
            field.clear();
            if (at < text.size() && text[at] == ',') {
                ++at;
                continue;
            }
            if (at < text.size() && text[at] == '\r') {
                ++at;
            }
            if (at < text.size() && text[at] == '\n') {
                ++at;
                ++line;
            }
            ended = true;
        }
        records.push_back(std::move(record));
    }
    return records;
}

/// A party as a CSV row names it: a jid, a number or SIP URI, else a name, which is the profile's
/// contact of that name when there is one (CSV keeps a matched contact's name, not its jid).
PartyView csvParty(const std::string& text, const Profile& profile) {
    PartyView party;
    const auto contact = std::find_if(profile.contacts.begin(), profile.contacts.end(),
                                      [&](const ProfileContact& known) { return known.name == text; });
    if (contact != profile.contacts.end()) {
        party.jid = contact->jid;
        party.name = contact->name;
    } else if (text.find('@') != std::string::npos && text.rfind("sip:", 0) != 0 && text.rfind("sips:", 0) != 0) {
        party.jid = text;
    } else if (NumberKeys::looksLikeNumber(text) || text.rfind("sip:", 0) == 0 || text.rfind("sips:", 0) == 0) {
        party.numbers.push_back(text);
    } else {
        party.name = text;
    }
    return party;
}

ImportedEvent csvEvent(const std::vector<std::string>& fields, const Profile& profile) {
    // id, when, kind, media, read, deleted, duration, parties, number, line
    ImportedEvent event;
    if (!parseInteger(fields[0], 0, INT32_MAX)) {
        throw CommandError("id \"" + fields[0] + "\" is not a number");
    }
    const auto time = parseTime(fields[1], 0);
    if (!time.seconds) {
        throw CommandError("when \"" + fields[1] + "\": " + time.problem);
    }
    event.time = *time.seconds;
    event.read = readFlag(fields[4], "read");
    event.deleted = readFlag(fields[5], "deleted");
    const auto duration = parseInteger(fields[6], 0, INT32_MAX);
    if (!duration) {
        throw CommandError("duration \"" + fields[6] + "\" is not a number of seconds");
    }
    event.duration = *duration;
    const std::string& parties = fields[7];
    for (std::size_t start = 0; !parties.empty() && start <= parties.size();) {
        const std::size_t end = std::min(parties.find(kCsvPartySeparator, start), parties.size());
        if (end > start) {
            event.parties.push_back(csvParty(parties.substr(start, end - start), profile));
        }
        start = end + std::char_traits<char>::length(kCsvPartySeparator);
    }
    event.number = fields[8];
    // A call with no party but its number names the number as its party.
    if (!event.number.empty() && event.parties.size() == 1 && event.parties.front().numbers == std::vector{event.number}) {
        event.parties.clear();
    }
    if (!fields[9].empty()) {
        event.line = readLineId(fields[9]);
    }
    completeEvent(event, fields[2], fields[3]);
    return event;
}

std::vector<ImportedEvent> readCsv(const std::string& text, const std::string& file, const Profile& profile) {
    const auto records = csvRecords(text, file);
    const std::vector<std::string> header(std::begin(kCsvColumns), std::end(kCsvColumns));
    if (records.empty() || records.front().fields != header) {
        throw faultAt(file, 1, "the header is not the one export writes (id,when,kind,...)");
    }
    std::vector<ImportedEvent> events;
    events.reserve(records.size() - 1);
    for (std::size_t i = 1; i < records.size(); ++i) {
        const auto& record = records[i];
        if (record.fields.size() != header.size()) {
            throw faultAt(file, record.line,
                          std::to_string(record.fields.size()) + " fields, not " + std::to_string(header.size()));
        }
        try {
            events.push_back(csvEvent(record.fields, profile));
        } catch (const CommandError& error) {
            throw faultAt(file, record.line, error.what());
        }
    }
    return events;
}

// --- JSON -----------------------------------------------------------------------------------

/// Line numbers of a JSON text: the line of each byte offset.
std::size_t lineAt(const std::string& text, std::size_t offset) {
    return 1 + static_cast<std::size_t>(std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(
                                                                                  std::min(offset, text.size())),
                                                   '\n'));
}

ImportedEvent jsonEvent(const nlohmann::json& item) {
    ImportedEvent event;
    event.time = item.at("time").get<std::int64_t>();
    event.read = item.at("read").get<bool>();
    event.deleted = item.at("deleted").get<bool>();
    event.duration = item.at("duration").get<std::int64_t>();
    if (event.duration < 0 || event.duration > INT32_MAX) {
        throw CommandError("the duration is out of range");
    }
    event.number = item.at("number").get<std::string>();
    event.huntGroup = item.value("huntGroup", std::string());
    const auto line = item.at("line").get<std::int64_t>();
    if (line < 0 || line > INT32_MAX) {
        throw CommandError("the line is out of range");
    }
    event.line = static_cast<unsigned int>(line);
    for (const auto& party : item.at("parties")) {
        event.parties.push_back({party.at("name").get<std::string>(), party.at("jid").get<std::string>(),
                                 party.at("numbers").get<std::vector<std::string>>(), {}});
    }
    if (!event.number.empty() && event.parties.size() == 1 && event.parties.front().name.empty() &&
        event.parties.front().jid.empty() && event.parties.front().numbers == std::vector{event.number}) {
        event.parties.clear();
    }
    completeEvent(event, item.at("kind").get<std::string>(), item.at("media").get<std::string>());
    return event;
}

std::vector<ImportedEvent> readJson(const std::string& text, const std::string& file) {
    nlohmann::json document;
    try {
        document = nlohmann::json::parse(text);
    } catch (const nlohmann::json::parse_error& error) {
        throw faultAt(file, lineAt(text, error.byte == 0 ? 0 : error.byte - 1), "not JSON");
    }
    if (!document.is_object() || !document.contains("events") || !document["events"].is_array() ||
        document.value("version", 0) != kJsonVersion) {
        throw faultAt(file, 1, "not an export of version " + std::to_string(kJsonVersion) +
                                   " ({\"version\": 1, \"events\": [...]})");
    }
    // The document is one line as export writes it; a document written over several lines gives
    // the number of the event instead, counted from 1.
    std::vector<ImportedEvent> events;
    std::size_t number = 0;
    for (const auto& item : document["events"]) {
        ++number;
        try {
            events.push_back(jsonEvent(item));
        } catch (const std::exception& error) {
            throw CommandError(printable(file) + ": event " + std::to_string(number) + ": " + error.what() +
                                   "; nothing was imported",
                               false);
        }
    }
    return events;
}

// --- Recording ------------------------------------------------------------------------------

/// How many calls are queued before the console waits for their ids.
constexpr std::size_t kBatch = 2000;

MivoUnified::ContactList contactsOf(const ImportedEvent& event) {
    auto contacts = std::make_shared<std::vector<std::shared_ptr<MivoUnified::Contact>>>();
    for (const auto& party : event.parties) {
        contacts->push_back(std::make_shared<MivoUnified::SimpleContact>(party.jid, party.name, party.numbers));
    }
    if (contacts->empty()) {
        contacts->push_back(std::make_shared<MivoUnified::SimpleContact>("", ""));
    }
    return contacts;
}

/// The ids the journal announces as new in the list, in order, each once.
std::vector<std::int64_t> newIds(const std::vector<Delta>& journal, ListKind kind) {
    std::vector<std::int64_t> ids;
    std::unordered_set<std::int64_t> seen;
    for (const auto& delta : journal) {
        if (delta.kind != kind) {
            continue;
        }
        for (const auto id : delta.added) {
            if (std::find(delta.removed.begin(), delta.removed.end(), id) == delta.removed.end() &&
                seen.insert(id).second) {
                ids.push_back(id);
            }
        }
    }
    return ids;
}

MivoUnified::ServiceEventIdList serviceIdList(const std::vector<std::int64_t>& ids) {
    auto list = std::make_shared<std::vector<std::int32_t>>();
    list->reserve(ids.size());
    for (const auto id : ids) {
        list->push_back(static_cast<std::int32_t>(id));
    }
    return list;
}

/// The wanted state of each new event, to be set once every event is recorded.
struct WantedStates {
    std::unordered_map<std::int64_t, std::pair<bool, bool>> byId;  ///< id: read, deleted
    void note(std::int64_t id, const ImportedEvent& event) { byId[id] = {event.read, event.deleted}; }
};

/// Records the calls a batch at a time, noting the state each new id is to have.
void recordCalls(Session& session, const std::vector<const ImportedEvent*>& events, WantedStates& wanted) {
    auto& host = pluginHost(session);
    auto& service = host.service();
    for (std::size_t first = 0; first < events.size(); first += kBatch) {
        const std::size_t count = std::min(kBatch, events.size() - first);
        host.watcher().clearJournal();
        for (std::size_t i = first; i < first + count; ++i) {
            const ImportedEvent& event = *events[i];
            if (event.line != 0) {
                service.AddCallHistoryEventSpecLine(
                    contactsOf(event), event.time, event.time + event.duration, event.duration, event.callType,
                    event.video, event.number, event.huntGroup, MivoUnified::PhoneNumberTypeEnum::PhoneNumberNone,
                    MivoUnified::CommunicationHistoryCallProtocolTypeEnum::CallProtocolUnknown, event.line);
            } else {
                service.AddCallHistoryEvent(contactsOf(event), event.time, event.time + event.duration,
                                            event.duration, event.callType, event.video, event.number,
                                            event.huntGroup, MivoUnified::PhoneNumberTypeEnum::PhoneNumberNone,
                                            MivoUnified::CommunicationHistoryCallProtocolTypeEnum::CallProtocolUnknown);
            }
        }
        awaitAnnounced(session, [&](const std::vector<Delta>& journal) {
            return newIds(journal, ListKind::Calls).size() >= count;
        });
        auto ids = newIds(host.watcher().journal(), ListKind::Calls);
        // The store gives ids in the order the calls were queued.
        std::sort(ids.begin(), ids.end());
        for (std::size_t i = 0; i < count; ++i) {
            wanted.note(ids[i], *events[first + i]);
        }
    }
}

/// Records the chats one by one: a chat in a conversation the history holds already moves that
/// conversation, so only its announcement tells which id it has.
void recordChats(Session& session, const std::vector<const ImportedEvent*>& events, WantedStates& wanted) {
    auto& host = pluginHost(session);
    for (const ImportedEvent* event : events) {
        host.watcher().clearJournal();
        host.service().AddRecentChatsEvent(contactsOf(*event), event->time);
        const auto added = [](const std::vector<Delta>& journal) -> std::optional<std::int64_t> {
            for (const auto& delta : journal) {
                if (delta.kind == ListKind::Chats && !delta.added.empty()) {
                    return delta.added.front();
                }
            }
            return std::nullopt;
        };
        awaitAnnounced(session, [&](const std::vector<Delta>& journal) { return added(journal).has_value(); });
        wanted.note(*added(host.watcher().journal()), *event);
    }
}

/// Sets read/unread and deleted on the new events and waits until the lists show them.
void setStates(Session& session, const WantedStates& wanted) {
    std::vector<std::int64_t> read;
    std::vector<std::int64_t> unread;
    std::vector<std::int64_t> deleted;
    for (const auto& [id, state] : wanted.byId) {
        (state.first ? read : unread).push_back(id);
        if (state.second) {
            deleted.push_back(id);
        }
    }
    auto& service = pluginHost(session).service();
    if (!read.empty()) {
        service.MarkEventsRead(serviceIdList(read));
    }
    if (!unread.empty()) {
        service.MarkEventsUnread(serviceIdList(unread));
    }
    if (!deleted.empty()) {
        service.DeleteEvents(serviceIdList(deleted));
    }
    awaitPublished(session, [&](const HistorySnapshot& lists, const std::vector<Delta>&) {
        for (const auto* list : {&lists.calls, &lists.chats}) {
            for (const auto& item : *list) {
                const auto found = wanted.byId.find(item->id);
                if (found != wanted.byId.end() &&
                    (item->read != found->second.first || item->deleted != found->second.second)) {
                    return false;
                }
            }
        }
        return true;
    });
}

struct ImportWords {
    std::string format;
    std::string file;
};

void runImport(Session& session, const ImportWords& words) {
    std::ifstream in(words.file, std::ios::binary);
    if (!in) {
        throw CommandError("cannot read " + printable(words.file), false);
    }
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) {
        throw CommandError("cannot read " + printable(words.file), false);
    }
    const auto events = words.format == "csv" ? readCsv(text, words.file, session.profile) : readJson(text, words.file);
    requireStarted(session, "the plug-in has no open store to import into");

    // Oldest first, so that the store's order and the lists' order agree with the file's times.
    std::vector<const ImportedEvent*> calls;
    std::vector<const ImportedEvent*> chats;
    for (const auto& event : events) {
        (event.chat ? chats : calls).push_back(&event);
    }
    const auto oldestFirst = [](const ImportedEvent* a, const ImportedEvent* b) { return a->time < b->time; };
    std::stable_sort(calls.begin(), calls.end(), oldestFirst);
    std::stable_sort(chats.begin(), chats.end(), oldestFirst);
    WantedStates wanted;
    recordCalls(session, calls, wanted);
    recordChats(session, chats, wanted);
    setStates(session, wanted);
    reply(session, "import",
          "imported " + std::to_string(calls.size()) + " calls and " + std::to_string(chats.size()) + " chats from " +
              printable(words.file),
          {{"format", words.format}, {"file", words.file}, {"callCount", calls.size()}, {"chatCount", chats.size()}});
}

} // namespace

CommandRun defineImport(CLI::App& app) {
    auto words = std::make_shared<ImportWords>();
    app.add_option("FORMAT", words->format, "csv or json, as export wrote it")
        ->required()
        ->check(CLI::IsMember({"csv", "json"}));
    app.add_option("FILE", words->file, "the file export wrote")->required();
    return [words](Session& session) { runImport(session, *words); };
}

} // namespace console
