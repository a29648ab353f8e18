// The plug-in behind the web view: starting it, its live lists, the changes the page asks for.
#include "PluginBackend.h"

#include "ItemView.h"
#include "Output.h"
#include "ProfileServices.h"

#include "ServicesFramework/SimpleContact.h"

#include <limits>

namespace web {
namespace {

/// The console's JSON of an item, so that both hosts give the same shape.
nlohmann::ordered_json encodeItem(MivoUnified::CommunicationHistoryItem& item) {
    return console::itemJson({std::make_shared<const console::ItemView>(console::viewOf(item)), nullptr});
}

struct CallKind {
    const char* name;
    MivoUnified::CommunicationHistoryCallType type;
};

// The names recordCall() accepts. Its refusal text spells them out again, so a new kind has to be
// added in both places.
constexpr CallKind kCallKinds[] = {
    {"missed", MivoUnified::CommunicationHistoryCallTypeEnum::CallTypeMissed},
    {"received", MivoUnified::CommunicationHistoryCallTypeEnum::CallTypeReceived},
    {"placed", MivoUnified::CommunicationHistoryCallTypeEnum::CallTypePlaced},
    {"forwarded", MivoUnified::CommunicationHistoryCallTypeEnum::CallTypeForwarded},
};

} // namespace

PluginBackend::~PluginBackend() {
    shutdown();
}

// Builds the client services, opens the host with them, and only then attaches the live lists and
// starts the feature set. After an error m_host is set but m_live is not, a state that shutdown()
// copes with.
std::string PluginBackend::open(const console::Profile& profile, const console::PhoneNumberNormaliser& normaliser,
                                const std::string& pluginDirectory) {
    m_clients = console::makeProfileServices(profile, normaliser);
    MivoUnified::EmbeddedHost::Settings settings;
    settings.clientServices = m_clients.interfaces();
    settings.pluginDirectory = pluginDirectory;
    m_host = std::make_unique<MivoUnified::EmbeddedHost>(std::move(settings));
    if (auto error = m_host->open(); !error.empty()) {
        return error;
    }
    m_live = std::make_shared<LiveLists>(m_host->service(), m_host->servicesWorker(), encodeItem);
    // Attached before start(), so changes announced during the start reach the lists. The service
    // is given a weak reference; m_live is what keeps the observer alive.
    m_host->service()->addObserver(std::weak_ptr<MivoUnified::CommunicationHistoryServiceObserver>(m_live));
    m_host->start();
    // Runs the work queued by the start before returning, so the first page is not served from a
    // half-started plug-in.
    m_host->drain();
    return {};
}

void PluginBackend::shutdown() {
    if (!m_host) {
        return;
    }
    // The streams are ended first, so that server threads waiting on them are let go before the
    // host's own shutdown begins.
    if (m_live) {
        m_live->close();
    }
    m_host->shutdown();
    // The observer is removed after the host has shut down, when its dispatchers no longer run
    // announcements.
    if (m_live && m_host->service()) {
        m_host->service()->removeObserver(std::weak_ptr<MivoUnified::CommunicationHistoryServiceObserver>(m_live));
    }
    // A second call, such as the destructor's after an explicit shutdown(), finds no host and
    // returns at once.
    m_host.reset();
}

// Like subscribe() and close(), this uses m_live unchecked and so needs an open() that succeeded.
std::optional<nlohmann::ordered_json> PluginBackend::lists() {
    return m_live->snapshot();
}

std::shared_ptr<Stream> PluginBackend::subscribe(const nlohmann::ordered_json& head) {
    return m_live->subscribe(head);
}

void PluginBackend::close() {
    m_live->close();
}

std::string PluginBackend::change(Change change, const std::vector<std::int64_t>& ids) {
    auto& service = *m_host->service();
    // The service takes 32-bit ids and widens them again; a larger one would name another event.
    auto narrow = std::make_shared<std::vector<std::int32_t>>();
    for (const auto id : ids) {
        // The ids are all checked before the service is called, so one bad id refuses the whole
        // request and changes nothing. Without the check, 4294967297 would be cut down to 1 and
        // change event 1.
        if (id < std::numeric_limits<std::int32_t>::min() || id > std::numeric_limits<std::int32_t>::max()) {
            return "event id " + std::to_string(id) + " is out of range";
        }
        narrow->push_back(static_cast<std::int32_t>(id));
    }
    // Each value of Change needs its case here: one without would fall through to the empty
    // result, which tells the page that the change was asked for.
    switch (change) {
    case Change::Read: service.MarkEventsRead(narrow); break;
    case Change::Unread: service.MarkEventsUnread(narrow); break;
    case Change::Delete: service.DeleteEvents(narrow); break;
    case Change::Undelete: service.UndeleteEvents(narrow); break;
    case Change::Purge: service.PurgeEvents(narrow); break;
    }
    return {};
}

std::string PluginBackend::recordCall(const nlohmann::json& call) {
    // A missing key takes the default given, here a missed call. A value of the wrong JSON type
    // makes value() throw, and that exception passes to the caller.
    const auto kindText = call.value("kind", std::string("missed"));
    const CallKind* kind = nullptr;
    for (const auto& known : kCallKinds) {
        if (kindText == known.name) {
            kind = &known;
        }
    }
    if (kind == nullptr) {
        return "\"" + kindText + "\" is not a kind of call (missed, received, placed or forwarded)";
    }
    const auto party = call.value("party", std::string());
    if (party.empty()) {
        return "no party given";
    }
    const std::int64_t time = call.value("time", std::int64_t{0});
    const std::int64_t duration = call.value("duration", std::int64_t{0});
    // A missing time reads as 0 and is refused, so the page has to send one, while a missing
    // duration counts as a call of 0 seconds.
    if (time <= 0 || duration < 0) {
        return "a call needs a time after 1970 and a duration of zero or more seconds";
    }
    auto contacts = std::make_shared<std::vector<std::shared_ptr<MivoUnified::Contact>>>();
    std::string number;
    // An '@' without a leading "sip:" marks a JID. It is looked up among the profile's contacts,
    // and an unknown one still gets a contact made from the JID alone. The rfind from position 0
    // tests only the start of the text.
    if (party.find('@') != std::string::npos && party.rfind("sip:", 0) != 0) {
        auto known = m_clients.contacts->getContactByJid(party);
        contacts->push_back(known ? known : std::make_shared<MivoUnified::SimpleContact>(party, ""));
    } else {
        // A number or SIP URI: matching it to a contact is the plug-in's work.
        number = party;
        // A blank contact keeps the list at one entry in both branches; the party travels in
        // `number` instead.
        contacts->push_back(std::make_shared<MivoUnified::SimpleContact>("", ""));
    }
    // The end is worked out from start and duration: a time of 1700000000 with 60 seconds ends at
    // 1700000060.
    m_host->service()->AddCallHistoryEvent(contacts, time, time + duration, duration, kind->type,
                                           call.value("video", false), number, "",
                                           MivoUnified::PhoneNumberTypeEnum::PhoneNumberNone,
                                           MivoUnified::CommunicationHistoryCallProtocolTypeEnum::CallProtocolUnknown);
    return {};
}

} // namespace web
