// Recording calls from numbers nobody in the address book has, as a desktop on a busy line sees
// them: every call comes from a number not seen before, its party a contact that knows nothing yet,
// so the plug-in looks the number up on the caller's thread and has the contact service find or
// create a contact for it when the item is built. The cost of a call must not grow with the
// numbers seen before.
//   recording/distinct-numbers/ours/N: the median time of one call (closed loop, until the call
//     list announced it) over the last 1000 calls once N distinct numbers have been recorded.
//   recording/distinct-numbers/ceiling/N: the same loop with calls from a number the address book
//     knows, whose lookup never meets an ad-hoc contact.
// The contact service is the indexed in-process one, comparing numbers as a dial plan does (digits
// only). The numbers seen carry
// over from one figure to the next in the process, so /1000 must run before /20000; a figure that
// finds more numbers already seen than it needs reports an error instead of a value.
#include "BenchGoals.h"
#include "PluginRig.h"
#include "RunMode.h"

#include "ServicesFramework/InProcessContactService.h"
#include "ServicesFramework/SimpleContact.h"

#include <algorithm>
#include <stdexcept>

namespace bench {
namespace {

constexpr std::size_t kWindow = 1000;
constexpr long long kSizes[] = {1000, 20000};
/// The number the address book's contacts hold (the rig's).
constexpr char kKnownNumber[] = "+15550101";

/// Distinct numbers recorded so far in this process.
std::size_t g_numbersSeen = 0;

std::string digitsOnly(const std::string& number) {
    std::string digits;
    std::copy_if(number.begin(), number.end(), std::back_inserter(digits), [](char c) { return c >= '0' && c <= '9'; });
    return digits;
}

/// While a figure runs, the plug-in finds an indexed contact service that compares numbers as a
/// dial plan does, holding the rig's address book and signed-in user and keeping no call log; the
/// rig's own service again afterwards. (The rig's service searches its few contacts one by one.)
class DialPlanAddressBook {
public:
    explicit DialPlanAddressBook(PluginRig& rig)
        : m_rig(rig), m_service(std::make_shared<MivoUnified::InProcessContactService>()) {
        m_service->setKeepingCalls(false);
        m_service->setNumberNormaliser(digitsOnly);
        m_service->setClientUser(rig.factory()->getService<MivoUnified::ContactService>()->getClientUser());
        for (const auto& contact : *rig.threeContacts()) {
            if (auto simple = std::dynamic_pointer_cast<MivoUnified::SimpleContact>(contact)) {
                m_service->addContact(std::move(simple));
            }
        }
        m_rig.useContactService(m_service);
    }
    ~DialPlanAddressBook() { m_rig.useContactService(nullptr); }
    DialPlanAddressBook(const DialPlanAddressBook&) = delete;
    DialPlanAddressBook& operator=(const DialPlanAddressBook&) = delete;

    [[nodiscard]] const MivoUnified::InProcessContactService& service() const { return *m_service; }

private:
    PluginRig& m_rig;
    std::shared_ptr<MivoUnified::InProcessContactService> m_service;
};

/// A number that was never recorded before in this process.
std::string nextNewNumber() {
    ++g_numbersSeen;
    const std::string digits = std::to_string(g_numbersSeen);
    return "+1303" + std::string(7 - std::min<std::size_t>(7, digits.size()), '0') + digits;
}

void recordCallFrom(PluginRig& rig, const MivoUnified::ContactList& party, const std::string& number) {
    const long long date = rig.nextDates(1);
    rig.adapter().AddCallHistoryEvent(party, date, date + 42, 42,
                                      MivoUnified::CommunicationHistoryCallTypeEnum::CallTypeReceived, false, number,
                                      "", MivoUnified::PhoneNumberTypeEnum::PhoneNumberWork,
                                      MivoUnified::CommunicationHistoryCallProtocolTypeEnum::CallProtocolSoftPhone);
}

/// The caller's party: a contact with no address and no name, as for a number from outside.
MivoUnified::ContactList unknownParty() {
    auto party = std::make_shared<std::vector<std::shared_ptr<MivoUnified::Contact>>>();
    party->push_back(std::make_shared<MivoUnified::SimpleContact>("", ""));
    return party;
}

/// Closed loop of kWindow calls, the number of each given by `numberOf`.
template <class NumberOf>
Samples sampleWindow(PluginRig& rig, NumberOf numberOf) {
    const auto party = unknownParty();
    const std::size_t window = samplesOf(kWindow);
    Samples samples(window);
    for (std::size_t i = 0; i < window; ++i) {
        const std::string number = numberOf();
        const std::uint64_t added = rig.probe().added.load(std::memory_order_acquire);
        const auto begun = Clock::now();
        recordCallFrom(rig, party, number);
        rig.waitForAdded(added + 1);
        samples.add(Clock::now() - begun);
    }
    return samples;
}

void distinctOurs(benchmark::State& state) {
    const auto seenAtEnd = static_cast<std::size_t>(state.range(0));
    for (auto _ : state) {
        withRig(state, [&](PluginRig& rig) {
            if (g_numbersSeen + kWindow > seenAtEnd) {
                throw std::runtime_error("more numbers were recorded before than this figure allows; run it alone "
                                         "or after the smaller one");
            }
            rig.prepareCalls(PluginRig::kStartCap, PluginRig::kStartCap);
            DialPlanAddressBook book(rig);
            // Off the clock: the numbers seen before the window, back to back.
            const auto party = unknownParty();
            const std::uint64_t before = rig.probe().added.load(std::memory_order_acquire);
            std::uint64_t filled = 0;
            while (g_numbersSeen + kWindow < seenAtEnd) {
                recordCallFrom(rig, party, nextNewNumber());
                ++filled;
            }
            rig.waitForAdded(before + filled);
            rig.settle();

            Samples samples = sampleWindow(rig, nextNewNumber);
            rig.settle();
            report(state, samples);
            state.counters["contacts_kept"] = static_cast<double>(book.service().contacts().size());
        });
    }
}

void distinctCeiling(benchmark::State& state) {
    for (auto _ : state) {
        withRig(state, [&](PluginRig& rig) {
            rig.prepareCalls(PluginRig::kStartCap, PluginRig::kStartCap);
            DialPlanAddressBook book(rig);
            Samples samples = sampleWindow(rig, [] { return std::string(kKnownNumber); });
            rig.settle();
            report(state, samples);
        });
    }
}

[[maybe_unused]] const bool kRegistered = [] {
    for (const long long seen : kSizes) {
        benchmark::RegisterBenchmark("recording/distinct-numbers/ours", distinctOurs)->Arg(seen)->Apply(sampled);
        benchmark::RegisterBenchmark("recording/distinct-numbers/ceiling", distinctCeiling)->Arg(seen)->Apply(sampled);
        addGoal("recording/distinct-numbers/" + std::to_string(seen),
                withinCeiling(1.2, 50e3, "<= 1.2 x ceiling + 50 us, flat in N"));
    }
    return true;
}();

} // namespace
} // namespace bench
