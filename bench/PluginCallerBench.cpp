// The caller's half: the time each public operation of the feature set takes on the caller's
// thread. Meanwhile the background route is a sink that keeps the queued task unrun (released
// off the clock), so no store work or worker shares the measured time: what is measured is what
// a client's thread waits for, the checks, the records built from contacts, the named task and
// its enqueue. The ceiling is the least such a half can do: a named task holding the arguments
// (for recording: with the participant records built from the same contacts), enqueued on the
// same sink.
//
// UpdateLineID is left out: it reads and updates the store on the caller's thread by design.
#include "BenchGoals.h"
#include "PluginRig.h"
#include "RunMode.h"

#include "NerraCoreUtils/FunctionTask.h"
#include "mivocommunicationhistory/HistoryParticipant.h"

namespace bench {
namespace {

using MivoUnified::CommunicationHistoryAdapter;

constexpr std::size_t kCalls = 10000;
constexpr unsigned int kLine = 1;
constexpr char kNumber[] = "+15550101";

/// The arguments the operations are called with, made once.
struct Arguments {
    MivoUnified::EventIdList ids = std::make_shared<std::vector<long long>>(1, 1);
    std::shared_ptr<MivoUnified::Contact> contact;
    MivoUnified::ContactList contacts;
    std::shared_ptr<MivoUnified::CommunicationHistoryItem> item;
};

enum class Kind { Command, Recording };

struct Operation {
    const char* name;
    Kind kind;
    void (*call)(CommunicationHistoryAdapter& adapter, const Arguments& arguments);
};

void addCall(CommunicationHistoryAdapter& adapter, const Arguments& arguments) {
    adapter.AddCallHistoryEvent(arguments.contacts, 1700000000LL, 1700000042LL, 42,
                                MivoUnified::CommunicationHistoryCallTypeEnum::CallTypeReceived, false, kNumber, "",
                                MivoUnified::PhoneNumberTypeEnum::PhoneNumberWork,
                                MivoUnified::CommunicationHistoryCallProtocolTypeEnum::CallProtocolSoftPhone);
}

void addCallOnLine(CommunicationHistoryAdapter& adapter, const Arguments& arguments) {
    adapter.AddCallHistoryEventSpecLine(arguments.contacts, 1700000000LL, 1700000042LL, 42,
                                        MivoUnified::CommunicationHistoryCallTypeEnum::CallTypeReceived, false, kNumber,
                                        "", MivoUnified::PhoneNumberTypeEnum::PhoneNumberWork,
                                        MivoUnified::CommunicationHistoryCallProtocolTypeEnum::CallProtocolSoftPhone,
                                        kLine);
}

using A = CommunicationHistoryAdapter;
using Args = const Arguments;

const Operation kOperations[] = {
    {"MarkEventsRead", Kind::Command, [](A& a, Args& x) { a.MarkEventsRead(x.ids); }},
    {"MarkEventsUnread", Kind::Command, [](A& a, Args& x) { a.MarkEventsUnread(x.ids); }},
    {"DeleteEvents", Kind::Command, [](A& a, Args& x) { a.DeleteEvents(x.ids); }},
    {"UndeleteEvents", Kind::Command, [](A& a, Args& x) { a.UndeleteEvents(x.ids); }},
    {"PurgeEvents", Kind::Command, [](A& a, Args& x) { a.PurgeEvents(x.ids); }},
    {"PurgeDeletedEvents", Kind::Command, [](A& a, Args&) { a.PurgeDeletedEvents(); }},
    {"SetMaxEvents", Kind::Command, [](A& a, Args&) { a.SetMaxEvents(PluginRig::kStartCap); }},
    {"RequestEvents", Kind::Command, [](A& a, Args&) { a.RequestEvents(); }},
    {"RequestRecentChatEvents", Kind::Command, [](A& a, Args&) { a.RequestRecentChatEvents(); }},
    {"DeleteRecentChatEvents", Kind::Command, [](A& a, Args& x) { a.DeleteRecentChatEvents(x.ids); }},
    {"AddEvent", Kind::Command, [](A& a, Args& x) { a.AddEvent(x.item); }},
    {"UpdateEvent", Kind::Command, [](A& a, Args& x) { a.UpdateEvent(x.item); }},
    {"AddLocalParticipant", Kind::Command, [](A& a, Args& x) { a.AddLocalParticipant(1, x.contact); }},
    {"AddRemoteParticipant", Kind::Command, [](A& a, Args& x) { a.AddRemoteParticipant(1, x.contact); }},
    {"UpdateLocalParticipant", Kind::Command, [](A& a, Args& x) { a.UpdateLocalParticipant(1, x.contact); }},
    {"UpdateRemoteParticipant", Kind::Command, [](A& a, Args& x) { a.UpdateRemoteParticipant(1, x.contact); }},
    {"UpdateRemoteParticipantByNumber", Kind::Command,
     [](A& a, Args& x) { a.UpdateRemoteParticipantByNumber(1, x.contact, kNumber); }},
    {"RemoveLocalParticipant", Kind::Command, [](A& a, Args&) { a.RemoveLocalParticipant(1); }},
    {"RemoveRemoteParticipant", Kind::Command, [](A& a, Args& x) { a.RemoveRemoteParticipant(1, x.contact); }},
    {"RemoveRemoteParticipantByNumber", Kind::Command,
     [](A& a, Args&) { a.RemoveRemoteParticipantByNumber(1, kNumber); }},
    {"AddCallHistoryEvent", Kind::Recording, addCall},
    {"AddCallHistoryEventSpecLine", Kind::Recording, addCallOnLine},
    {"AddRecentChatsEvent", Kind::Recording, [](A& a, Args& x) { a.AddRecentChatsEvent(x.contacts, 1700000000LL); }},
};

/// The plug-in started and idle, a published item to hand to AddEvent/UpdateEvent.
Arguments prepare(PluginRig& rig) {
    rig.prepareCalls(PluginRig::kStartCap, PluginRig::kStartCap);
    Arguments arguments;
    arguments.contacts = rig.threeContacts();
    arguments.contact = rig.threeContacts()->front();
    rig.onServices([&] { arguments.item = rig.service()->getCallEvents()->front(); });
    rig.settle();
    return arguments;
}

/// Takes kCalls samples of `call` with the background route as a sink.
template <class Call>
void sampleOnSink(benchmark::State& state, PluginRig& rig, Call call) {
    const std::size_t calls = samplesOf(kCalls);
    Samples samples(calls);
    rig.background().setSink(true, calls * 2);
    for (std::size_t i = 0; i < calls; ++i) {
        const auto begun = Clock::now();
        call();
        samples.add(Clock::now() - begun);
    }
    rig.background().setSink(false);
    rig.background().dropKept();
    rig.settle();
    report(state, samples);
}

void callerOurs(benchmark::State& state, const Operation* operation) {
    for (auto _ : state) {
        withRig(state, [&](PluginRig& rig) {
            const Arguments arguments = prepare(rig);
            sampleOnSink(state, rig, [&] { operation->call(rig.adapter(), arguments); });
        });
    }
}

/// A participant record of a contact, as a caller's half must build one.
std::shared_ptr<mivo::HistoryParticipant> participantOf(MivoUnified::Contact& contact) {
    auto participant = std::make_shared<mivo::HistoryParticipant>();
    participant->setJid(contact.getContactJid());
    participant->setDisplayName(contact.getContactDisplayName());
    participant->setNumberFromConversation(kNumber);
    participant->setPhoneType(mivo::HistoryPhoneTypeWork);
    return participant;
}

void callerCeiling(benchmark::State& state, const Operation* operation) {
    for (auto _ : state) {
        withRig(state, [&](PluginRig& rig) {
            const Arguments arguments = prepare(rig);
            const std::string taskName = std::string("CommunicationHistoryAdapter::") + operation->name;
            auto& route = rig.background();
            if (operation->kind == Kind::Command) {
                sampleOnSink(state, rig, [&] {
                    route.enqueue(std::make_shared<NerraCoreUtils::FunctionTask>(
                        [ids = arguments.ids]() { benchmark::DoNotOptimize(ids); }, taskName));
                });
                return;
            }
            sampleOnSink(state, rig, [&] {
                auto remotes = std::make_shared<mivo::HistoryParticipantList>();
                for (const auto& contact : *arguments.contacts) {
                    remotes->push_back(participantOf(*contact));
                }
                auto local = participantOf(*arguments.contact);
                route.enqueue(std::make_shared<NerraCoreUtils::FunctionTask>(
                    [remotes, local]() { benchmark::DoNotOptimize(remotes); }, taskName));
            });
        });
    }
}

[[maybe_unused]] const bool kRegistered = [] {
    for (const Operation& operation : kOperations) {
        const std::string figure = std::string("caller/") + operation.name;
        benchmark::RegisterBenchmark((figure + "/ours").c_str(), callerOurs, &operation)->Apply(sampled);
        benchmark::RegisterBenchmark((figure + "/ceiling").c_str(), callerCeiling, &operation)->Apply(sampled);
        addGoal(figure, operation.kind == Kind::Command ? atMost(2e3, "median <= 2 us") : atMost(10e3, "median <= 10 us"));
    }
    return true;
}();

} // namespace
} // namespace bench
