// Calls from numbers the address book does not know, through the plug-in: a "number" of a million
// digits, and the contacts made for numbers nobody has.
#include "PluginHost.h"
#include "RecordingTestSupport.h"

#include "ServicesFramework/PhoneNumberText.h"
#include "featuresets/adapters/CommunicationServiceAdapter/CommunicationHistoryAdapter.h"
#include "services/impl/CommunicationHistoryServiceImpl.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

using namespace MivoUnified;
using testsupport::contactList;
using testsupport::makeContact;
using testsupport::PluginHost;
using testsupport::recordAt;

namespace {

constexpr auto kWork = PhoneNumberTypeEnum::PhoneNumberWork;
constexpr auto kNoProtocol = CommunicationHistoryCallProtocolTypeEnum::CallProtocolUnknown;
constexpr auto kReceived = CommunicationHistoryCallTypeEnum::CallTypeReceived;

/// A call received from `number`; the party is a contact that knows nothing yet, as for a caller
/// from outside.
void recordCallFrom(PluginHost& host, std::int64_t date, const std::string& number) {
    host.service()->AddCallHistoryEvent(contactList({makeContact("", "")}), date, date + 5, 30, kReceived, false, number,
                                        "", kWork, kNoProtocol);
}

/// The lengths of the texts a number hook was given. Any thread.
class LengthLog {
public:
    void add(const std::string& text) {
        std::lock_guard<std::mutex> guard(m_lock);
        m_lengths.push_back(text.size());
    }
    std::size_t longest() const {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_lengths.empty() ? 0 : *std::max_element(m_lengths.begin(), m_lengths.end());
    }
    std::size_t count() const {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_lengths.size();
    }

private:
    mutable std::mutex m_lock;
    std::vector<std::size_t> m_lengths;  ///< guarded by m_lock
};

// The host's number hooks (a dial plan's translation and comparison) may cost more than linear
// time in the text; the plug-in rebuilds every item on the services (user-interface) thread at each
// start, so a text that is no phone number must never reach them, neither when recorded nor when
// rebuilt.
TEST(UnknownNumbers, AMillionDigitNumberIsKeptWholeButNeverGivenToTheNumberHooks) {
    const std::string hugeNumber(1000000, '5');
    PluginHost host;
    LengthLog translated;
    LengthLog normalised;
    host.telephony->setNumberTranslator([&](const std::string& number) {
        translated.add(number);
        return number;
    });
    host.contacts->setNumberNormaliser([&](const std::string& number) {
        normalised.add(number);
        return number;
    });
    host.contacts->addContact(makeContact("bob@example.com", "Bob", {"5551234"}));
    host.inject();
    host.start();

    recordCallFrom(host, 1000, hugeNumber);
    recordCallFrom(host, 2000, "5551234");
    host.runAll();
    host.stop();
    host.start();

    auto record = recordAt(*host.store(), 1000);
    ASSERT_TRUE(record);
    ASSERT_TRUE(record->getRemoteParticipants());
    ASSERT_EQ(record->getRemoteParticipants()->size(), 1u);
    EXPECT_EQ(record->getRemoteParticipants()->front()->GetNumber(), hugeNumber) << "stored as the caller gave it";

    auto calls = host.service()->getCallEvents();
    ASSERT_EQ(calls->size(), 2u) << "both items are built again at the second start";
    std::vector<std::string> dialled;
    for (const auto& item : *calls) {
        dialled.push_back(item->getDialedNumber().size() > 20 ? "huge" : item->getDialedNumber());
    }
    EXPECT_EQ(std::count(dialled.begin(), dialled.end(), "huge"), 1);
    EXPECT_EQ(std::count(dialled.begin(), dialled.end(), "5551234"), 1);

    EXPECT_GT(translated.count(), 0u) << "the hooks are in use for a real number";
    EXPECT_GT(normalised.count(), 0u);
    EXPECT_LE(translated.longest(), kMaxPhoneNumberLength);
    EXPECT_LE(normalised.longest(), kMaxPhoneNumberLength);
}

TEST(UnknownNumbers, ContactsMadeForUnknownNumbersGoWithTheirItems) {
    PluginHost host;
    host.contacts->addContact(makeContact("bob@example.com", "Bob", {"5551234"}));
    host.inject();
    host.start();
    for (int i = 0; i < 20; ++i) {
        recordCallFrom(host, 1000 + i, std::to_string(7770000 + i));
    }
    recordCallFrom(host, 2000, "5551234");
    host.runAll();
    ASSERT_EQ(host.service()->getCallEvents()->size(), 21u);
    EXPECT_EQ(host.contacts->contacts().size(), 21u) << "Bob and one contact for each unknown number";

    // The items hold their contacts: the same number finds the contact the item has.
    auto items = host.service()->getCallEvents();
    auto fromFirstUnknown = std::find_if(items->begin(), items->end(), [](const auto& item) {
        return item->getDialedNumber() == "7770000";
    });
    ASSERT_NE(fromFirstUnknown, items->end());
    ASSERT_EQ((*fromFirstUnknown)->getRemoteParticipants()->size(), 1u);
    EXPECT_EQ(host.contacts->getOrCreateContact("", "7770000", "", false),
              (*fromFirstUnknown)->getRemoteParticipants()->front());

    auto ids = std::make_shared<std::vector<long long>>();
    for (const auto& item : *items) {
        ids->push_back(item->getEventId());
    }
    items.reset();
    fromFirstUnknown = {};
    host.adapter()->PurgeEvents(ids);
    host.runAll();
    ASSERT_TRUE(host.service()->getCallEvents()->empty());
    ASSERT_EQ(host.contacts->contacts().size(), 1u) << "only the address book is left";
    EXPECT_EQ(host.contacts->contacts().front()->jid(), "bob@example.com");
}

} // namespace
