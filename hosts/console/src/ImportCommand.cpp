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
#include <deque>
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

/// Reads the records of a CSV file one at a time, counting lines and bytes.
class CsvReader {
public:
    CsvReader(std::istream& in, const std::string& file) : m_in(in), m_file(file) {}

    /// The next record; false at the end of the file.
    bool next(CsvRecord& record) {
        record = {m_line, {}};
        if (peek() == kEnd) {
            return false;
        }
        std::string field;
        while (true) {
            if (peek() == '"') {
                const std::size_t opened = m_line;
                get();
                while (true) {
                    const int c = get();
                    if (c == kEnd) {
                        throw faultAt(m_file, opened, "a quoted field is not closed");
                    }
                    if (c == '"') {
                        if (peek() != '"') {
                            break;
                        }
                        get();
                    } else if (c == '\n') {
                        ++m_line;
                    }
                    field += static_cast<char>(c);
                }
                if (const int c = peek(); c != kEnd && c != ',' && c != '\r' && c != '\n') {
                    throw faultAt(m_file, m_line, "text after a quoted field");
                }
            } else {
                for (int c = peek(); c != kEnd && c != ',' && c != '\r' && c != '\n'; c = peek()) {
                    if (c == '"') {
                        throw faultAt(m_file, m_line, "a quote inside an unquoted field");
                    }
                    field += static_cast<char>(get());
                }
            }
            record.fields.push_back(std::move(field));
            field.clear();
            if (peek() == ',') {
                get();
                continue;
            }
            if (peek() == '\r') {
                get();
            }
            if (peek() == '\n') {
                get();
                ++m_line;
            }
            return true;
        }
    }

    /// Where the next record starts: its byte and its line.
    [[nodiscard]] std::uint64_t offset() const { return m_offset; }
    [[nodiscard]] std::size_t line() const { return m_line; }
    /// Goes back to where offset() and line() were.
    void seek(std::uint64_t offset, std::size_t line) {
        m_in.clear();
        m_in.seekg(static_cast<std::streamoff>(offset));
        m_offset = offset;
        m_line = line;
    }

private:
    static constexpr int kEnd = std::char_traits<char>::eof();
    int peek() { return m_in.rdbuf()->sgetc(); }
    int get() {
        const int c = m_in.rdbuf()->sbumpc();
        if (c != kEnd) {
            ++m_offset;
        }
        return c;
    }

    std::istream& m_in;
    const std::string& m_file;
    std::uint64_t m_offset = 0;
    std::size_t m_line = 1;
};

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
    // "; " ends a party, ";;" is a ';' of its text.
    const std::string& parties = fields[7];
    std::string party;
    for (std::size_t at = 0; at <= parties.size(); ++at) {
        if (at < parties.size() && parties[at] == ';' && at + 1 < parties.size() && parties[at + 1] == ';') {
            party += ';';
            ++at;
        } else if (at == parties.size() || parties.compare(at, 2, kCsvPartySeparator) == 0) {
            if (!party.empty()) {
                event.parties.push_back(csvParty(party, profile));
            }
            party.clear();
            ++at;
        } else {
            party += parties[at];
        }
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

/// The events of a CSV file that export wrote, one at a time.
class CsvEvents {
public:
    CsvEvents(std::istream& in, const std::string& file, const Profile& profile)
        : m_reader(in, file), m_file(file), m_profile(profile) {
        CsvRecord record;
        const std::vector<std::string> header(std::begin(kCsvColumns), std::end(kCsvColumns));
        if (!m_reader.next(record) || record.fields != header) {
            throw faultAt(file, 1, "the header is not the one export writes (id,when,kind,...)");
        }
    }

    /// The next event; false at the end of the file.
    bool next(ImportedEvent& event) {
        CsvRecord record;
        if (!m_reader.next(record)) {
            return false;
        }
        if (record.fields.size() != std::size(kCsvColumns)) {
            throw faultAt(m_file, record.line,
                          std::to_string(record.fields.size()) + " fields, not " + std::to_string(std::size(kCsvColumns)));
        }
        try {
            event = csvEvent(record.fields, m_profile);
        } catch (const CommandError& error) {
            throw faultAt(m_file, record.line, error.what());
        }
        return true;
    }

    /// Where the next event starts, to come back to with seek.
    [[nodiscard]] std::pair<std::uint64_t, std::size_t> position() const { return {m_reader.offset(), m_reader.line()}; }
    void seek(const std::pair<std::uint64_t, std::size_t>& position) { m_reader.seek(position.first, position.second); }

private:
    CsvReader m_reader;
    const std::string& m_file;
    const Profile& m_profile;
};

// --- JSON -----------------------------------------------------------------------------------

/// The line of a byte of the file, counted by reading it again (for a fault only).
std::size_t lineOfByte(const std::string& file, std::uint64_t byte) {
    std::ifstream in(file, std::ios::binary);
    std::size_t line = 1;
    for (std::uint64_t at = 0; at < byte; ++at) {
        const int c = in.rdbuf()->sbumpc();
        if (c == std::char_traits<char>::eof()) {
            break;
        }
        line += c == '\n' ? 1 : 0;
    }
    return line;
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

/// The events of a JSON document that export wrote, one at a time: the document is read as far
/// as its "events" array, then an event at a time, and the rest once the array ends.
class JsonEvents {
public:
    JsonEvents(std::istream& in, const std::string& file) : m_in(in), m_file(file) {
        skipBlanks();
        expect('{');
        readMembersUntilEvents();
    }

    /// The next event; false at the end of the array (the rest of the document is checked).
    bool next(ImportedEvent& event) {
        if (m_ended) {
            return false;
        }
        const auto start = m_in.tellg();
        nlohmann::json item;
        try {
            m_in >> item;
        } catch (const nlohmann::json::parse_error& error) {
            throw faultAt(m_file, lineOfByte(m_file, static_cast<std::uint64_t>(start) + (error.byte == 0 ? 0 : error.byte - 1)),
                          "not JSON");
        }
        ++m_number;
        try {
            event = jsonEvent(item);
        } catch (const std::exception& error) {
            // Export writes the document on one line: the number of the event says more than it.
            throw CommandError(printable(m_file) + ": event " + std::to_string(m_number) + ": " + error.what() +
                                   "; nothing was imported",
                               false);
        }
        skipBlanks();
        afterItem();
        return true;
    }

    /// Where the next event starts, to come back to with seek.
    [[nodiscard]] std::pair<std::uint64_t, std::size_t> position() {
        return {static_cast<std::uint64_t>(m_in.tellg()), m_number};
    }
    void seek(const std::pair<std::uint64_t, std::size_t>& position) {
        m_in.clear();
        m_in.seekg(static_cast<std::streamoff>(position.first));
        m_number = position.second;
        m_ended = false;
    }

private:
    static constexpr int kEnd = std::char_traits<char>::eof();

    [[noreturn]] void fault(const std::string& what) {
        throw faultAt(m_file, lineOfByte(m_file, static_cast<std::uint64_t>(m_in.tellg())), what);
    }
    [[noreturn]] void notAnExport() {
        fault("not an export of version " + std::to_string(kJsonVersion) + " ({\"version\": 1, \"events\": [...]})");
    }
    int peek() { return m_in.rdbuf()->sgetc(); }
    void skipBlanks() {
        while (peek() == ' ' || peek() == '\t' || peek() == '\r' || peek() == '\n') {
            m_in.rdbuf()->sbumpc();
        }
    }
    void expect(char wanted) {
        if (peek() != wanted) {
            peek() == kEnd ? fault("not JSON") : notAnExport();
        }
        m_in.rdbuf()->sbumpc();
    }
    /// A value that is not the events: the version (digits) or anything else, which is skipped.
    void readMember(const std::string& key) {
        if (key == "version" || (peek() >= '0' && peek() <= '9') || peek() == '-') {
            // Read here, not by the parser, which would take the character after a number too.
            std::string number;
            while ((peek() >= '0' && peek() <= '9') || peek() == '-' || peek() == '+' || peek() == '.' ||
                   peek() == 'e' || peek() == 'E') {
                number += static_cast<char>(m_in.rdbuf()->sbumpc());
            }
            if (key == "version") {
                m_version = number == std::to_string(kJsonVersion);
            }
            return;
        }
        nlohmann::json ignored;
        try {
            m_in >> ignored;
        } catch (const nlohmann::json::parse_error&) {
            fault("not JSON");
        }
    }
    /// Reads "key": value pairs up to the events' '[' (or to the end of the object).
    void readMembersUntilEvents() {
        for (bool first = true;; first = false) {
            skipBlanks();
            if (peek() == '}' || (!first && peek() != ',')) {
                notAnExport();
            }
            if (!first) {
                m_in.rdbuf()->sbumpc();
                skipBlanks();
            }
            if (peek() != '"') {
                notAnExport();
            }
            nlohmann::json key;
            m_in >> key;
            skipBlanks();
            expect(':');
            skipBlanks();
            if (key == "events") {
                expect('[');
                skipBlanks();
                if (peek() == ']') {
                    m_in.rdbuf()->sbumpc();
                    endOfDocument();
                }
                return;
            }
            readMember(key.get<std::string>());
        }
    }
    /// After an event: a ',' and the next, or the end of the array and of the document.
    void afterItem() {
        if (peek() == ',') {
            m_in.rdbuf()->sbumpc();
            skipBlanks();
            return;
        }
        expect(']');
        endOfDocument();
    }
    void endOfDocument() {
        m_ended = true;
        while (true) {
            skipBlanks();
            if (peek() != ',') {
                break;
            }
            m_in.rdbuf()->sbumpc();
            skipBlanks();
            nlohmann::json key;
            try {
                m_in >> key;
            } catch (const nlohmann::json::parse_error&) {
                fault("not JSON");
            }
            skipBlanks();
            expect(':');
            skipBlanks();
            readMember(key.is_string() ? key.get<std::string>() : std::string());
        }
        expect('}');
        skipBlanks();
        if (peek() != kEnd) {
            fault("text after the document");
        }
        if (!m_version) {
            notAnExport();
        }
    }

    std::istream& m_in;
    const std::string& m_file;
    std::size_t m_number = 0;
    bool m_version = false;
    bool m_ended = false;
};

// --- Recording ------------------------------------------------------------------------------

/// How many calls are queued at a time, unless --batch says otherwise; also the size of the parts
/// the file is read again in. One batch is recorded while the next is queued, so the console's
/// work and the plug-in's overlap.
constexpr std::size_t kBatch = 8000;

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

/// The wanted state of each new event: id: read, deleted.
using WantedStates = std::unordered_map<std::int64_t, std::pair<bool, bool>>;

/// Queues the changes that give the new events their states. The ids go in ascending order, the
/// order they were recorded in and so the order of the published lists: the plug-in then finds
/// each changed event next to the one before.
void queueStates(MivoUnified::CommunicationHistoryService& service, const WantedStates& wanted) {
    std::vector<std::int64_t> read;
    std::vector<std::int64_t> unread;
    std::vector<std::int64_t> deleted;
    for (const auto& [id, state] : wanted) {
        (state.first ? read : unread).push_back(id);
        if (state.second) {
            deleted.push_back(id);
        }
    }
    for (auto* ids : {&read, &unread, &deleted}) {
        std::sort(ids->begin(), ids->end());
    }
    if (!read.empty()) {
        service.MarkEventsRead(serviceIdList(read));
    }
    if (!unread.empty()) {
        service.MarkEventsUnread(serviceIdList(unread));
    }
    if (!deleted.empty()) {
        service.DeleteEvents(serviceIdList(deleted));
    }
}

/// Records the events given to it through the plug-in: calls a batch at a time, chats one by one.
/// Once the ids of a batch are announced their states are queued. The plug-in runs its work in
/// the order it was queued, so when the states of the last events show in the published lists,
/// all of them do. It holds two batches of calls at most. Shell thread only.
class Recorder {
public:
    Recorder(Session& session, std::size_t batch) : m_session(session), m_host(pluginHost(session)), m_batch(batch) {
        m_host.watcher().clearJournal();
    }

    void addCall(const ImportedEvent& event) {
        m_filling.push_back(event);
        if (m_filling.size() == m_batch) {
            queueBatch();
            settleCalls(1);
        }
    }

    /// A chat in a conversation the history holds already moves that conversation, so only its
    /// announcement tells which id it has: each is waited for.
    void addChat(const ImportedEvent& event) {
        queueBatch();
        settleCalls(0);
        m_host.service().AddRecentChatsEvent(contactsOf(event), event.time);
        const auto added = [](const std::vector<Delta>& journal) -> std::optional<std::int64_t> {
            for (const auto& delta : journal) {
                if (delta.kind == ListKind::Chats && !delta.added.empty()) {
                    return delta.added.front();
                }
            }
            return std::nullopt;
        };
        awaitAnnounced(m_session, [&](const std::vector<Delta>& journal) { return added(journal).has_value(); });
        const std::int64_t id = *added(m_host.watcher().takeJournal());
        m_lastStates = {{id, {event.read, event.deleted}}};
        queueStates(m_host.service(), m_lastStates);
    }

    /// Records what is still queued and waits until the lists show the states of the last events.
    void finish() {
        queueBatch();
        settleCalls(0);
        awaitPublished(m_session, [&](const HistorySnapshot& lists, const std::vector<Delta>&) {
            for (const auto* list : {&lists.calls, &lists.chats}) {
                for (const auto& item : *list) {
                    const auto found = m_lastStates.find(item->id);
                    if (found != m_lastStates.end() &&
                        (item->read != found->second.first || item->deleted != found->second.second)) {
                        return false;
                    }
                }
            }
            return true;
        });
    }

private:
    void queueBatch() {
        if (m_filling.empty()) {
            return;
        }
        auto& service = m_host.service();
        for (const ImportedEvent& event : m_filling) {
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
        m_inFlight.push_back(std::move(m_filling));
        m_filling.clear();
    }

    /// Waits until all but `leftInFlight` of the queued batches are announced, and queues the
    /// states of each.
    void settleCalls(std::size_t leftInFlight) {
        while (m_inFlight.size() > leftInFlight) {
            const std::size_t count = m_inFlight.front().size();
            if (m_arrived.size() < count) {
                awaitAnnounced(m_session, [&](const std::vector<Delta>& journal) {
                    return m_arrived.size() + newIds(journal, ListKind::Calls).size() >= count;
                });
                const auto ids = newIds(m_host.watcher().takeJournal(), ListKind::Calls);
                m_arrived.insert(m_arrived.end(), ids.begin(), ids.end());
            }
            // The store gives ids in the order the calls were queued.
            std::sort(m_arrived.begin(), m_arrived.end());
            m_lastStates.clear();
            const auto& batch = m_inFlight.front();
            for (std::size_t i = 0; i < count; ++i) {
                m_lastStates[m_arrived[i]] = {batch[i].read, batch[i].deleted};
            }
            m_arrived.erase(m_arrived.begin(), m_arrived.begin() + static_cast<std::ptrdiff_t>(count));
            m_inFlight.pop_front();
            queueStates(m_host.service(), m_lastStates);
        }
    }

    Session& m_session;
    ConsoleHost& m_host;
    std::size_t m_batch;
    std::vector<ImportedEvent> m_filling;            ///< calls not queued yet
    std::deque<std::vector<ImportedEvent>> m_inFlight;  ///< batches queued, ids not yet known
    std::vector<std::int64_t> m_arrived;             ///< announced ids not yet given to a call
    WantedStates m_lastStates;                       ///< of the last batch or chat given states
};

struct ImportWords {
    std::string format;
    std::string file;
    std::size_t batch = kBatch;
};

/// Where an event of the file starts, to read it again.
using FilePosition = std::pair<std::uint64_t, std::size_t>;

/// Reads the file twice: first every event is checked (a fault imports nothing) and the place of
/// every `batch`-th noted, then the events are recorded oldest first. A file written newest first
/// (as export writes it) is read again a part at a time from its end, each part reversed; so
/// neither pass holds more than a part of the file. A file in no order of time is read whole and
/// sorted. Gives the counts of calls and chats.
template <class Source>
std::pair<std::size_t, std::size_t> importEvents(Session& session, Source& source, std::istream& in,
                                                 const std::string& file, std::size_t batch) {
    std::vector<FilePosition> parts;
    std::size_t calls = 0;
    std::size_t chats = 0;
    bool newestFirst = true;
    bool oldestFirst = true;
    std::optional<std::int64_t> lastTime;
    for (ImportedEvent event;; ++(event.chat ? chats : calls)) {
        if ((calls + chats) % batch == 0) {
            parts.push_back(source.position());
        }
        if (!source.next(event)) {
            break;
        }
        if (lastTime) {
            newestFirst = newestFirst && event.time <= *lastTime;
            oldestFirst = oldestFirst && event.time >= *lastTime;
        }
        lastTime = event.time;
    }
    if (in.bad()) {
        throw CommandError("cannot read " + printable(file), false);
    }
    const std::size_t total = calls + chats;
    requireStarted(session, "the plug-in has no open store to import into");
    Recorder recorder(session, batch);
    const auto record = [&](const ImportedEvent& event) {
        event.chat ? recorder.addChat(event) : recorder.addCall(event);
    };
    std::vector<ImportedEvent> part;
    const auto readPart = [&](std::size_t index, std::size_t count) {
        part.clear();
        source.seek(parts[index]);
        for (ImportedEvent event; part.size() < count && source.next(event);) {
            part.push_back(std::move(event));
        }
    };
    if (oldestFirst) {
        for (std::size_t index = 0; index * batch < total; ++index) {
            readPart(index, batch);
            std::for_each(part.begin(), part.end(), record);
        }
    } else if (newestFirst) {
        for (std::size_t index = (total - 1) / batch + 1; index-- > 0;) {
            readPart(index, batch);
            std::for_each(part.rbegin(), part.rend(), record);
        }
    } else {
        readPart(0, total);
        std::stable_sort(part.begin(), part.end(),
                         [](const ImportedEvent& a, const ImportedEvent& b) { return a.time < b.time; });
        std::for_each(part.begin(), part.end(), record);
    }
    recorder.finish();
    return {calls, chats};
}

void runImport(Session& session, const ImportWords& words) {
    std::ifstream in(words.file, std::ios::binary);
    if (!in) {
        throw CommandError("cannot read " + printable(words.file), false);
    }
    std::pair<std::size_t, std::size_t> counts;
    if (words.format == "csv") {
        CsvEvents source(in, words.file, session.profile);
        counts = importEvents(session, source, in, words.file, words.batch);
    } else {
        JsonEvents source(in, words.file);
        counts = importEvents(session, source, in, words.file, words.batch);
    }
    const auto [calls, chats] = counts;
    reply(session, "import",
          "imported " + std::to_string(calls) + " calls and " + std::to_string(chats) + " chats from " +
              printable(words.file),
          {{"format", words.format}, {"file", words.file}, {"callCount", calls}, {"chatCount", chats}});
}

} // namespace

CommandRun defineImport(CLI::App& app) {
    auto words = std::make_shared<ImportWords>();
    app.add_option("FORMAT", words->format, "csv or json, as export wrote it")
        ->required()
        ->check(CLI::IsMember({"csv", "json"}));
    app.add_option("FILE", words->file, "the file export wrote")->required();
    app.add_option("--batch", words->batch, "calls queued to the plug-in at a time")
        ->check(CLI::Range(std::size_t{1}, std::size_t{1} << 20));
    return [words](Session& session) { runImport(session, *words); };
}

} // namespace console
