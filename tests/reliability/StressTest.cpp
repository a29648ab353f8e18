// Many callers, a framework that stops and starts the feature set, resets of user data and power
// events, all at once, on the real threaded dispatchers and the real store. Nothing may crash or
// hang (a watchdog dumps the stacks and aborts), and once everything has settled, a last request
// publishes lists that equal what the store holds.
//
//   8 callers ── random public operations of the adapter and the service ──┐
//   lifecycle ── StopFeatureSet / StartFeatureSet / reset of user data ────┼─► background ─► store
//   power ────── system monitor power events ──────────────────────────────┘        │ relays
//                                                                      services ◄───┘
//
// Callers wait while either dispatcher holds a large backlog, so the run ends with a short drain.
// CHS_STRESS_SECONDS sets the length of the run (3 s by default).
#include "ReliabilityTestSupport.h"

#include "ServicesFramework/SimpleContact.h"
#include "SystemMonitor/SystemMonitor.h"
#include "mivologger/MivoLogger.h"
#include "objectmodel/CommunicationHistoryService.h"
#include "services/impl/CommunicationHistoryItemImpl.h"
#include "services/impl/CommunicationHistoryServiceImpl.h"

#include "NerraCoreUtils/FunctionTask.h"

#include <gtest/gtest.h>

#include <array>
#include <future>
#include <iostream>
#include <map>
#include <random>
#include <vector>

namespace reliability {
namespace {

using namespace MivoUnified;
using Clock = std::chrono::steady_clock;

constexpr int kCallers = 8;
/// Tasks either dispatcher may hold before callers wait for it.
constexpr std::size_t kMaxBacklog = 256;

/// What every stress thread shares. The counters are atomics; the rest is fixed before the threads start.
struct StressRun {
    ThreadedHost& host;
    std::shared_ptr<CommunicationHistoryAdapter> adapter;
    std::shared_ptr<CommunicationHistoryServiceImpl> service;
    std::vector<std::shared_ptr<SimpleContact>> people;
    Clock::time_point deadline;
    /// Events asked to be recorded so far; every stored id lies below this plus a margin.
    std::atomic<long long> recorded{0};
};

/// One caller thread's random choices. Used by its own thread only.
class Caller {
public:
    Caller(StressRun& run, std::uint32_t seed) : run(run), m_random(seed) {}

    int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(m_random); }
    bool oneIn(int n) { return pick(1, n) == 1; }

    /// A few ids, most of them of stored events, some of none.
    std::vector<long long> idValues() {
        std::vector<long long> ids(static_cast<std::size_t>(pick(0, 3)));
        const long long top = run.recorded.load() + 8;
        for (auto& id : ids) {
            id = std::uniform_int_distribution<long long>(1, top)(m_random);
        }
        return ids;
    }
    EventIdList ids() { return std::make_shared<std::vector<long long>>(idValues()); }
    ServiceEventIdList serviceIds() {
        auto ids = std::make_shared<std::vector<std::int32_t>>();
        for (long long id : idValues()) {
            ids->push_back(static_cast<std::int32_t>(id));
        }
        return ids;
    }
    long long id() { return std::uniform_int_distribution<long long>(1, run.recorded.load() + 8)(m_random); }

    std::shared_ptr<Contact> contact() { return run.people[static_cast<std::size_t>(pick(0, static_cast<int>(run.people.size()) - 1))]; }
    /// Up to three parties, now and then with an empty entry among them.
    ContactList contacts() {
        auto list = std::make_shared<std::vector<std::shared_ptr<Contact>>>();
        for (int n = pick(1, 3); n > 0; --n) {
            list->push_back(oneIn(20) ? nullptr : contact());
        }
        return list;
    }
    ContactList recordingContacts() {
        run.recorded.fetch_add(1);
        return contacts();
    }
    std::int64_t date() { return 1700000000LL + pick(0, 1000000); }
    std::string number() { return "+1555010" + std::to_string(pick(0, 9)); }
    unsigned int lineId() { return static_cast<unsigned int>(pick(1, 4)); }
    CommunicationHistoryCallType callType() { return static_cast<CommunicationHistoryCallType>(pick(0, 4)); }
    PhoneNumberType phoneType() { return static_cast<PhoneNumberType>(pick(0, 4)); }
    CommunicationHistoryCallProtocolType protocol() {
        return static_cast<CommunicationHistoryCallProtocolType>(pick(0, 2));
    }

    /// A published-style item around a call record, built here as any client thread could.
    std::shared_ptr<CommunicationHistoryItem> item(long long eventId) {
        auto record = std::make_shared<mivo::HistoryItem>();
        record->setId(eventId);
        record->setDate(date());
        record->setMediaType(pick(1, 2));
        record->setCallType(pick(0, 4));
        auto local = std::make_shared<mivo::HistoryParticipant>();
        local->setJid(ThreadedHost::kLocalUser);
        local->setLineID(std::to_string(lineId()));
        record->setLocalParticipant(local);
        return std::make_shared<CommunicationHistoryItemImpl>(record, run.host.factory, false);
    }

    StressRun& run;

private:
    std::mt19937 m_random;
};

struct Operation {
    const char* name;
    void (*call)(Caller&);
};

/// Every public operation of the adapter and of the service, with random arguments.
const std::vector<Operation>& operations() {
    static const std::vector<Operation> all = {
        // The adapter: the call-history feature set and its non-virtual commands.
        {"MarkEventsRead", [](Caller& c) { c.run.adapter->MarkEventsRead(c.ids()); }},
        {"MarkEventsUnread", [](Caller& c) { c.run.adapter->MarkEventsUnread(c.ids()); }},
        {"DeleteEvents", [](Caller& c) { c.run.adapter->DeleteEvents(c.ids()); }},
        {"PurgeEvents", [](Caller& c) { c.run.adapter->PurgeEvents(c.ids()); }},
        {"PurgeDeletedEvents", [](Caller& c) { c.run.adapter->PurgeDeletedEvents(); }},
        {"UndeleteEvents", [](Caller& c) { c.run.adapter->UndeleteEvents(c.ids()); }},
        {"RequestEvents", [](Caller& c) { c.run.adapter->RequestEvents(); }},
        {"SetMaxEvents", [](Caller& c) { c.run.adapter->SetMaxEvents(c.pick(10, 250)); }},
        {"UpdateLineID", [](Caller& c) { c.run.adapter->UpdateLineID(c.lineId()); }},
        {"AddCallHistoryEvent",
         [](Caller& c) {
             c.run.adapter->AddCallHistoryEvent(c.recordingContacts(), c.date(), 0, c.pick(0, 600), c.callType(),
                                                c.oneIn(2), c.number(), c.oneIn(3) ? "sales" : "", c.phoneType(),
                                                c.protocol());
         }},
        {"AddCallHistoryEventSpecLine",
         [](Caller& c) {
             c.run.adapter->AddCallHistoryEventSpecLine(c.recordingContacts(), c.date(), 0, c.pick(0, 600),
                                                        c.callType(), c.oneIn(2), c.number(), "", c.phoneType(),
                                                        c.protocol(), c.lineId());
         }},
        {"AddRecentChatsEvent", [](Caller& c) { c.run.adapter->AddRecentChatsEvent(c.recordingContacts(), c.date()); }},
        {"RequestRecentChatEvents", [](Caller& c) { c.run.adapter->RequestRecentChatEvents(); }},
        {"DeleteRecentChatEvents", [](Caller& c) { c.run.adapter->DeleteRecentChatEvents(c.ids()); }},
        {"ProcessPowerEvent", [](Caller& c) {
             c.run.adapter->ProcessPowerEvent(static_cast<MivoSystemMonitor::PowerEventType>(c.pick(0, 3)));
         }},
        {"AddEvent", [](Caller& c) {
             c.run.recorded.fetch_add(1);
             c.run.adapter->AddEvent(c.item(0));
         }},
        {"UpdateEvent", [](Caller& c) { c.run.adapter->UpdateEvent(c.item(c.id())); }},
        {"AddLocalParticipant", [](Caller& c) { c.run.adapter->AddLocalParticipant(c.id(), c.contact()); }},
        {"AddRemoteParticipant", [](Caller& c) { c.run.adapter->AddRemoteParticipant(c.id(), c.contact()); }},
        {"UpdateLocalParticipant", [](Caller& c) { c.run.adapter->UpdateLocalParticipant(c.id(), c.contact()); }},
        {"UpdateRemoteParticipant", [](Caller& c) { c.run.adapter->UpdateRemoteParticipant(c.id(), c.contact()); }},
        {"UpdateRemoteParticipantByNumber",
         [](Caller& c) { c.run.adapter->UpdateRemoteParticipantByNumber(c.id(), c.contact(), c.number()); }},
        {"RemoveLocalParticipant", [](Caller& c) { c.run.adapter->RemoveLocalParticipant(c.id()); }},
        {"RemoveRemoteParticipant", [](Caller& c) { c.run.adapter->RemoveRemoteParticipant(c.id(), c.contact()); }},
        {"RemoveRemoteParticipantByNumber",
         [](Caller& c) { c.run.adapter->RemoveRemoteParticipantByNumber(c.id(), c.number()); }},
        {"IsFeatureSetStarted", [](Caller& c) { (void)c.run.adapter->IsFeatureSetStarted(ThreadedHost::kFeatureSetType); }},
        // The published service: forwarding operations from any thread...
        {"service MarkEventsRead", [](Caller& c) { c.run.service->MarkEventsRead(c.serviceIds()); }},
        {"service MarkEventsUnread", [](Caller& c) { c.run.service->MarkEventsUnread(c.serviceIds()); }},
        {"service DeleteEvents", [](Caller& c) { c.run.service->DeleteEvents(c.serviceIds()); }},
        {"service PurgeEvents", [](Caller& c) { c.run.service->PurgeEvents(c.serviceIds()); }},
        {"service PurgeDeletedEvents", [](Caller& c) { c.run.service->PurgeDeletedEvents(); }},
        {"service UndeleteEvents", [](Caller& c) { c.run.service->UndeleteEvents(c.serviceIds()); }},
        {"service RequestEvents", [](Caller& c) { c.run.service->RequestEvents(); }},
        {"service SetMaxEvents", [](Caller& c) { c.run.service->SetMaxEvents(c.pick(10, 250)); }},
        {"service RequestRecentChatEvents", [](Caller& c) { c.run.service->RequestRecentChatEvents(); }},
        {"service UpdateLineID", [](Caller& c) { c.run.service->UpdateLineID(c.lineId()); }},
        {"service AddCallHistoryEvent (10)",
         [](Caller& c) {
             c.run.service->AddCallHistoryEvent(c.recordingContacts(), c.date(), 0, 30, c.callType(), false,
                                                c.number(), "support", c.phoneType(), c.protocol());
         }},
        {"service AddCallHistoryEvent (9)",
         [](Caller& c) {
             c.run.service->AddCallHistoryEvent(c.recordingContacts(), c.date(), 0, 30, c.callType(), true,
                                                c.number(), "", c.phoneType());
         }},
        {"service AddCallHistoryEvent (8)",
         [](Caller& c) {
             c.run.service->AddCallHistoryEvent(c.recordingContacts(), c.date(), 0, 30, c.callType(), false,
                                                c.number(), c.phoneType());
         }},
        {"service AddCallHistoryEvent (7)",
         [](Caller& c) {
             c.run.service->AddCallHistoryEvent(c.recordingContacts(), c.date(), 0, 30, c.callType(), false,
                                                c.number());
         }},
        {"service AddCallHistoryEventSpecLine",
         [](Caller& c) {
             c.run.service->AddCallHistoryEventSpecLine(c.recordingContacts(), c.date(), 0, 30, c.callType(), false,
                                                        c.number(), "", c.phoneType(), c.protocol(), c.lineId());
         }},
        {"service AddRecentChatsEvent",
         [](Caller& c) { c.run.service->AddRecentChatsEvent(c.recordingContacts(), c.date()); }},
        {"service DeleteRecentChatEvents", [](Caller& c) { c.run.service->DeleteRecentChatEvents(c.ids()); }},
        // ... and the one that belongs to the services dispatcher's thread.
        {"service DeleteAllCallEvents",
         [](Caller& c) {
             auto service = c.run.service;
             c.run.host.services->enqueue(std::make_shared<NerraCoreUtils::FunctionTask>(
                 [service] { service->DeleteAllCallEvents(); }, "stress DeleteAllCallEvents"));
         }},
    };
    return all;
}

/// Waits while either dispatcher is far behind; false once the run's time is up.
bool waitForRoom(const StressRun& run) {
    while (run.host.background->pendingCount() > kMaxBacklog || run.host.services->pendingCount() > kMaxBacklog) {
        if (Clock::now() >= run.deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return Clock::now() < run.deadline;
}

TEST(Stress, EverythingAtOnceEndsWithPublishedListsEqualToTheStore) {
    const int seconds = settingFromEnvironment("CHS_STRESS_SECONDS", 3);
    const std::uint32_t seed = seedFromEnvironment("stress");
    // Generous: the run, its drain under a sanitizer, and the final checks.
    Watchdog watchdog("the stress test", std::chrono::seconds(seconds + 150));
    // Refused calls while the feature set is stopped are logged by design; at this rate they would
    // only flood the output.
    mivo::logging::setMinimumLevel(MIVO_LOG_FATAL);

    ThreadedHost host;
    host.inject();
    auto adapter = host.adapter();
    ASSERT_TRUE(adapter);
    // A line-id update queued while the store is closed waits this long for it on the background
    // dispatcher; the default ten seconds would stall the run.
    Peer::setInitializationWait(*adapter, 1);
    StressRun run{host, adapter, host.service(), {}, {}};
    ASSERT_TRUE(run.service);
    for (int i = 0; i < 6; ++i) {
        const std::string n = std::to_string(i);
        run.people.push_back(std::make_shared<SimpleContact>("peer" + n + "@example.com", "Peer " + n,
                                                             std::vector<std::string>{"+1555010" + n}));
        host.contacts->addContact(run.people.back());
    }
    auto observer = std::make_shared<ListChangeCounter>();
    run.service->addObserver(std::weak_ptr<CommunicationHistoryServiceObserver>(observer));
    host.start();
    run.deadline = Clock::now() + std::chrono::seconds(seconds);

    const auto& all = operations();
    std::vector<std::vector<long>> counts(kCallers, std::vector<long>(all.size(), 0));
    std::vector<std::thread> threads;
    for (int t = 0; t < kCallers; ++t) {
        threads.emplace_back([&, t] {
            Caller caller(run, seed + static_cast<std::uint32_t>(t));
            while (waitForRoom(run)) {
                const auto which = static_cast<std::size_t>(caller.pick(0, static_cast<int>(all.size()) - 1));
                all[which].call(caller);
                ++counts[static_cast<std::size_t>(t)][which];
            }
        });
    }
    std::atomic<long> cycles{0};
    std::atomic<long> resets{0};
    threads.emplace_back([&] {
        std::mt19937 random(seed + 100);
        bool started = true;
        while (Clock::now() < run.deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(random() % 50));
            started ? host.stop() : host.start();
            started = !started;
            ++cycles;
            if (random() % 8 == 0) {
                host.system->resetDataManager()->resetUserData(0);
                ++resets;
            }
        }
    });
    std::atomic<long> powerEvents{0};
    threads.emplace_back([&] {
        std::mt19937 random(seed + 200);
        auto monitor = MivoSystemMonitor::SystemMonitorFactory::getInstance();
        while (monitor && Clock::now() < run.deadline) {
            monitor->reportPowerEvent(static_cast<MivoSystemMonitor::PowerEventType>(random() % 4));
            if (++powerEvents % 256 == 0) {
                // The in-process services log every call they receive; keep that log short.
                host.contacts->clearCalls();
                host.telephony->clearCalls();
                host.system->clearCalls();
            }
            std::this_thread::sleep_for(std::chrono::microseconds(random() % 2000));
        }
    });
    for (auto& thread : threads) {
        thread.join();
    }

    // Settle, make sure a store is open, then ask once more for both lists.
    host.quiesce();
    if (!adapter->IsFeatureSetStarted(ThreadedHost::kFeatureSetType)) {
        host.start();
        host.quiesce();
    }
    if (!host.store()) {
        // A reset that removed the directory while the store was being opened leaves none.
        host.stop();
        host.start();
        host.quiesce();
    }
    auto store = host.store();
    ASSERT_TRUE(store);
    adapter->RequestEvents();
    adapter->RequestRecentChatEvents();
    host.quiesce();
    mivo::logging::setMinimumLevel(MIVO_LOG_INFO);

    const auto [publishedCalls, publishedChats] = publishedRows(host);
    const auto storedCalls = store->getCallHistoryItems();
    const auto storedChats = store->getRecentChatHistoryItems();
    ASSERT_TRUE(storedCalls);
    ASSERT_TRUE(storedChats);
    EXPECT_EQ(publishedCalls, rowsOf(*storedCalls));
    EXPECT_EQ(publishedChats, rowsOf(*storedChats));

    long total = 0;
    for (std::size_t op = 0; op < all.size(); ++op) {
        long ofThisKind = 0;
        for (const auto& perCaller : counts) {
            ofThisKind += perCaller[op];
        }
        EXPECT_GT(ofThisKind, 0) << all[op].name << " never ran";
        total += ofThisKind;
    }
    std::cout << "[ stress ] " << total << " operations by " << kCallers << " callers in " << seconds << " s, "
              << cycles.load() << " stops and starts, " << resets.load() << " resets, " << powerEvents.load()
              << " power events reported (" << observer->powerEvents.load() << " relayed); "
              << observer->calls.load() << " call and " << observer->chats.load()
              << " chat list changes published; final lists: " << publishedCalls.size() << " calls, "
              << publishedChats.size() << " chats" << std::endl;
}

} // namespace
} // namespace reliability
