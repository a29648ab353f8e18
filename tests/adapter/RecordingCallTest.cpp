// Calls recorded through the service object, checked in the store they land in.
#include "PluginHost.h"
#include "RecordingTestSupport.h"

#include "featuresets/adapters/CommunicationServiceAdapter/CommunicationHistoryAdapter.h"
#include "mivologger/LogCapture.h"
#include "mivologger/MivoLogger.h"
#include "services/impl/CommunicationHistoryServiceImpl.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>

using namespace MivoUnified;
using testsupport::contactList;
using testsupport::makeContact;
using testsupport::PluginHost;
using testsupport::PluginHostOptions;
using testsupport::recordAt;
using testsupport::remoteJids;

namespace {

constexpr auto kWork = PhoneNumberTypeEnum::PhoneNumberWork;
constexpr auto kNoProtocol = CommunicationHistoryCallProtocolTypeEnum::CallProtocolUnknown;
constexpr auto kPlaced = CommunicationHistoryCallTypeEnum::CallTypePlaced;

/// Records a placed audio call with these contacts and number on the service.
void recordCall(PluginHost& host, ContactList contacts, std::int64_t date, std::string number = {},
                PhoneNumberType phoneType = kWork) {
    // The date doubles as the key by which recordAt() finds the record again, so each call of a
    // test needs a date of its own. The end time is date + 5 and the duration 30, whatever the
    // caller passes.
    host.service()->AddCallHistoryEvent(std::move(contacts), date, date + 5, 30, kPlaced, false, std::move(number), "",
                                        phoneType, kNoProtocol);
}

TEST(RecordingCall, StoresTheCallsTypesTimesAndFlags) {
    struct Case {
        const char* name;
        // Plain integers, so that the table can also hold values such as call type 7 and cast them
        // when calling the service.
        int callType;
        // True is stored as video and false as audio.
        bool media;
        int protocol;
        mivo::HistoryCallType storedCallType;
        // Only the missed call is expected unread. Call type 7, which the store does not know,
        // still counts as read.
        bool storedRead;
        mivo::HistoryMediaType storedMedia;
        mivo::HistoryProtocolType storedProtocol;
    };
    const Case cases[] = {
        {"a missed call is kept unread", 1, false, 1, mivo::HistoryCallTypeMissed, false, mivo::HistoryMediaTypeAudio,
         mivo::HistoryProtocolTypeDeskPhone},
        {"received video call", 2, true, 2, mivo::HistoryCallTypeReceived, true, mivo::HistoryMediaTypeVideo,
         mivo::HistoryProtocolTypeSoftPhone},
        {"placed", 3, false, 0, mivo::HistoryCallTypePlaced, true, mivo::HistoryMediaTypeAudio,
         mivo::HistoryProtocolTypeUnknown},
        {"forwarded", 4, true, 1, mivo::HistoryCallTypeForwarded, true, mivo::HistoryMediaTypeVideo,
         mivo::HistoryProtocolTypeDeskPhone},
        {"call type 7 is unknown to the store and read", 7, false, 1, mivo::HistoryCallTypeUnknown, true,
         mivo::HistoryMediaTypeAudio, mivo::HistoryProtocolTypeDeskPhone},
        {"protocol type 3 is unknown to the store", 3, false, 3, mivo::HistoryCallTypePlaced, true,
         mivo::HistoryMediaTypeAudio, mivo::HistoryProtocolTypeUnknown},
    };
    PluginHost host;
    host.inject();
    host.start();
    const auto bob = makeContact("bob@example.com", "Bob");
    // All cases are queued first and drained once; the start time 1000 + i ties each stored record
    // to its row in the second loop.
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        // For the third case, i is 2: start 1002, second time 1502 and duration 62.
        const std::int64_t start = 1000 + static_cast<std::int64_t>(i);
        // The second time value differs from the duration, so a swap of the two shows.
        host.service()->AddCallHistoryEvent(contactList({bob}), start, start + 500, 60 + static_cast<std::int64_t>(i),
                                            static_cast<CommunicationHistoryCallType>(cases[i].callType),
                                            cases[i].media, "5551234", "", kWork,
                                            static_cast<CommunicationHistoryCallProtocolType>(cases[i].protocol));
    }
    host.runAll();

    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        auto record = recordAt(*host.store(), 1000 + static_cast<std::int64_t>(i));
        // recordAt() may find nothing, so this stops the test before the checks dereference the
        // record.
        ASSERT_TRUE(record);
        EXPECT_EQ(record->getCallType(), c.storedCallType);
        EXPECT_EQ(record->IsRead(), c.storedRead);
        EXPECT_EQ(record->getMediaType(), c.storedMedia);
        EXPECT_EQ(record->getProtocolType(), c.storedProtocol);
        // The duration differs from case to case, so a value that ended up on another call's
        // record shows here.
        EXPECT_EQ(record->getDuration(), 60 + static_cast<std::int64_t>(i));
        EXPECT_FALSE(record->IsConf());
        EXPECT_FALSE(record->IsDeleted());
    }
}

// What a client sees: the recorded call arrives as one added item of the call list.
TEST(RecordingCall, ARecordedCallIsPublishedAsAnAddedItem) {
    PluginHost host;
    const auto bob = makeContact("bob@example.com", "Bob");
    host.contacts->addContact(bob);
    host.inject();
    host.start();
    auto recorder = std::make_shared<testsupport::ServiceObserverRecorder>();
    recorder->attach(host.service());

    host.service()->AddCallHistoryEvent(contactList({bob}), 1000, 1010, 42, CommunicationHistoryCallTypeEnum::CallTypeMissed,
                                        true, "5551234", "", kWork,
                                        CommunicationHistoryCallProtocolTypeEnum::CallProtocolDeskPhone);
    host.runAll();

    const auto deltas = recorder->callDeltas();
    ASSERT_EQ(deltas.size(), 1u);
    ASSERT_TRUE(deltas[0].added);
    ASSERT_EQ(deltas[0].added->size(), 1u);
    // A missing vector and an empty one both mean that nothing was removed; the test accepts
    // either.
    EXPECT_TRUE(!deltas[0].removed || deltas[0].removed->empty());
    const auto& item = deltas[0].added->front();
    EXPECT_EQ(item->getCallType(), CommunicationHistoryCallTypeEnum::CallTypeMissed);
    EXPECT_FALSE(item->getIsRead());
    EXPECT_EQ(item->getMediaType(), CommunicationHistoryMediaTypeEnum::MediaTypeVideo);
    EXPECT_EQ(item->getDatetime(), 1000);
    EXPECT_EQ(item->getDuration(), 42);
    EXPECT_EQ(item->getCallProtocolType(), CommunicationHistoryCallProtocolTypeEnum::CallProtocolDeskPhone);
    ASSERT_EQ(item->getRemoteParticipants()->size(), 1u);
    EXPECT_EQ(item->getRemoteParticipants()->front()->getContactJid(), "bob@example.com");
    ASSERT_EQ(host.service()->getCallEvents()->size(), 1u);
    // Compares pointers: the service's list holds the very item the observer received, not an
    // equal copy.
    EXPECT_EQ(host.service()->getCallEvents()->front(), item);
    EXPECT_TRUE(recorder->chatDeltas().empty());
}

TEST(RecordingCall, StoresTheRemotePartiesAndTheSignedInUser) {
    PluginHost host;
    host.inject();
    host.start();
    // Number, hunt group and phone type are all given, so the local side checked below can be seen
    // to receive none of them.
    host.service()->AddCallHistoryEvent(contactList({makeContact("bob@example.com", "Bob")}), 1000, 1005, 30, kPlaced,
                                        false, "5551234", "sales", PhoneNumberTypeEnum::PhoneNumberMobile,
                                        kNoProtocol);
    host.runAll();

    auto record = recordAt(*host.store(), 1000);
    ASSERT_TRUE(record);
    ASSERT_EQ(remoteJids(*record), std::vector<std::string>{"bob@example.com"});
    const auto& remote = *record->getRemoteParticipants()->front();
    EXPECT_EQ(remote.getDisplayName(), "Bob");
    // The name is stored twice, as display name and as name from the conversation, and both are
    // expected to carry the contact's name.
    EXPECT_EQ(remote.getNameFromConversation(), "Bob");
    EXPECT_EQ(remote.GetNumber(), "5551234");
    EXPECT_EQ(remote.getHuntGroup(), "sales");
    EXPECT_EQ(remote.getPhoneType(), mivo::HistoryPhoneTypeMobile);

    auto local = record->getLocalParticipant();
    ASSERT_TRUE(local);
    EXPECT_EQ(local->getJid(), PluginHost::kLocalUser);
    EXPECT_EQ(local->getDisplayName(), PluginHost::kLocalUserName);
    // The number, hunt group and phone type of the call describe the remote party. The signed-in
    // user contributes just jid and name, and since no line was named, number and line id stay
    // empty.
    EXPECT_EQ(local->GetNumber(), "");
    EXPECT_EQ(local->getHuntGroup(), "");
    EXPECT_EQ(local->getLineID(), "");
    EXPECT_EQ(local->getPhoneType(), mivo::HistoryPhoneTypeUnknown);
}

TEST(RecordingCall, MapsThePhoneNumberTypeOfTheRemoteParty) {
    struct Case {
        // 0 is a real type, work, and not a marker for "not set". The values 4, 9 and -1 all have
        // to end as unknown, so the conversion must cope with numbers above and below the known
        // range.
        int phoneNumberType;
        mivo::HistoryPhoneType stored;
    };
    const Case cases[] = {
        {0, mivo::HistoryPhoneTypeWork},    {1, mivo::HistoryPhoneTypeHome},    {2, mivo::HistoryPhoneTypeMobile},
        {3, mivo::HistoryPhoneTypeOther},   {4, mivo::HistoryPhoneTypeUnknown}, {9, mivo::HistoryPhoneTypeUnknown},
        {-1, mivo::HistoryPhoneTypeUnknown},
    };
    PluginHost host;
    host.inject();
    host.start();
    const auto bob = makeContact("bob@example.com", "Bob");
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        // The date again leads back to the row: the type 9 at index 5 is stored with date 1005.
        recordCall(host, contactList({bob}), 1000 + static_cast<std::int64_t>(i), "5551234",
                   static_cast<PhoneNumberType>(cases[i].phoneNumberType));
    }
    host.runAll();

    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].phoneNumberType);
        auto record = recordAt(*host.store(), 1000 + static_cast<std::int64_t>(i));
        ASSERT_TRUE(record);
        ASSERT_EQ(record->getRemoteParticipants()->size(), 1u);
        EXPECT_EQ(record->getRemoteParticipants()->front()->getPhoneType(), cases[i].stored);
    }
}

// How the display name of a remote party is found: what the contact and telephony services are
// asked, and what is stored.
TEST(RecordingCall, FixesTheDisplayNameOfARemoteParty) {
    struct Case {
        const char* name;
        std::string jid;
        std::string displayName;
        std::string number;
        std::string storedName;  ///< display name and name from the conversation
        std::vector<std::vector<std::string>> uriLookups;     ///< getContactByUri arguments
        std::vector<std::vector<std::string>> numberLookups;  ///< getContactByUriAndNumber arguments
        std::vector<std::vector<std::string>> translations;   ///< translateNumber arguments
    };
    const Case cases[] = {
        {"a given name is taken without any lookup", "bob@example.com", "Robert", "5551234", "Robert", {}, {}, {}},
        {"uri only", "bob@example.com", "", "", "Bob", {{"bob@example.com"}}, {}, {}},
        {"uri and number: only the uri is looked up", "bob@example.com", "", "999", "Bob", {{"bob@example.com"}}, {}, {}},
        {"a SIP URI given as number is looked up as uri, untranslated", "", "", "sip:bob@pbx.example.com", "Bob", {},
         {{"sip:bob@pbx.example.com", "", ""}}, {}},
        {"a dialled number is looked up translated", "", "", "+1 555 1234", "Bob", {}, {{"", "5551234", ""}},
         {{"+1 555 1234"}}},
        {"an unknown party gets no name", "carol@example.com", "", "", "", {{"carol@example.com"}}, {}, {}},
    };
    PluginHost host;
    // Bob can be found by jid, by the number 5551234 and by the SIP URI. The dialled form "+1 555
    // 1234" is deliberately not among his numbers, so that case finds him through the translation
    // alone.
    host.contacts->addContact(makeContact("bob@example.com", "Bob", {"5551234"}, {"sip:bob@pbx.example.com"}));
    // Translates exactly one number and returns others unchanged, so a lookup with 5551234 proves
    // that the translated number was used.
    host.telephony->setNumberTranslator([](const std::string& number) {
        return number == "+1 555 1234" ? std::string("5551234") : number;
    });
    host.inject();
    host.start();

    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        // The fakes collect calls over the whole test. Clearing them here leaves the checks below
        // with the lookups of this case alone.
        host.contacts->clearCalls();
        host.telephony->clearCalls();
        recordCall(host, contactList({makeContact(c.jid, c.displayName)}), 1000 + static_cast<std::int64_t>(i),
                   c.number);

        // The lookups happen on the caller's thread, before anything is queued.
        auto argumentsOf = [](const std::vector<ServiceCall>& calls) {
            // Keeps one inner vector per call, so the comparison covers the number of calls, their
            // order and their arguments. An empty table entry means the function must not have
            // been called.
            std::vector<std::vector<std::string>> arguments;
            for (const auto& call : calls) {
                arguments.push_back(call.arguments);
            }
            return arguments;
        };
        EXPECT_EQ(argumentsOf(host.contacts->callsOf("getContactByUri")), c.uriLookups);
        EXPECT_EQ(argumentsOf(host.contacts->callsOf("getContactByUriAndNumber")), c.numberLookups);
        EXPECT_EQ(argumentsOf(host.telephony->callsOf("translateNumber")), c.translations);
    }
    // Runs after the loop, so the lookups compared above cannot have come from the queued half of
    // the recording.
    host.runAll();

    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        auto record = recordAt(*host.store(), 1000 + static_cast<std::int64_t>(i));
        ASSERT_TRUE(record);
        ASSERT_EQ(record->getRemoteParticipants()->size(), 1u);
        const auto& remote = *record->getRemoteParticipants()->front();
        // The jid stays as the caller gave it. In the SIP and dialled cases the lookup finds Bob,
        // yet his jid is not filled in and the stored one remains empty.
        EXPECT_EQ(remote.getJid(), c.jid);
        EXPECT_EQ(remote.getDisplayName(), c.storedName);
        EXPECT_EQ(remote.getNameFromConversation(), c.storedName);
        // The caller's number is stored, never the translated one.
        EXPECT_EQ(remote.GetNumber(), c.number);
    }
}

TEST(RecordingCall, LooksUpADialledNumberUntranslatedWithoutTelephonyService) {
    // The options go to the constructor, so the service is absent from the beginning and not
    // removed later.
    PluginHostOptions options;
    options.telephonyService = false;
    PluginHost host(options);
    // Here the contact carries the number exactly as dialled; with nobody to translate it, the raw
    // text is what has to match.
    host.contacts->addContact(makeContact("bob@example.com", "Bob", {"+1 555 1234"}));
    host.inject();
    host.start();

    recordCall(host, contactList({makeContact("", "")}), 1000, "+1 555 1234");
    host.runAll();

    const auto lookups = host.contacts->callsOf("getContactByUriAndNumber");
    ASSERT_EQ(lookups.size(), 1u);
    // The three arguments are uri, number and a third one that stays empty; the number arrives
    // with its plus sign and spaces.
    EXPECT_EQ(lookups.front().arguments, (std::vector<std::string>{"", "+1 555 1234", ""}));
    auto record = recordAt(*host.store(), 1000);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->getRemoteParticipants()->front()->getDisplayName(), "Bob");
}

TEST(RecordingCall, APartyWithoutUriNameOrNumberIsStoredEmpty) {
    mivo::logging::LogCapture log;
    PluginHost host;
    host.inject();
    host.start();

    recordCall(host, contactList({makeContact("", "")}), 1000);
    host.runAll();

    // The error is expected exactly once, and the text is matched as logged, so it has to change
    // together with the message in the adapter.
    EXPECT_EQ(log.withMessage("Error while trying to get displayName. Both uri and numberFromConversation are emtpy.")
                  .size(),
              1u);
    auto record = recordAt(*host.store(), 1000);
    ASSERT_TRUE(record);
    // The error does not discard the party: the call is stored with one remote participant whose
    // fields are empty.
    ASSERT_EQ(record->getRemoteParticipants()->size(), 1u);
    const auto& remote = *record->getRemoteParticipants()->front();
    EXPECT_EQ(remote.getJid(), "");
    EXPECT_EQ(remote.getDisplayName(), "");
    EXPECT_EQ(remote.GetNumber(), "");
}

TEST(RecordingCall, SkipsMissingContactsAndRefusesAMissingList) {
    struct Case {
        const char* name;
        ContactList contacts;
        // Whether the call is recorded at all. A null list is refused, whereas an empty list is
        // valid and gives a record without remote parties, and a null entry costs just that entry.
        bool stored;
        std::vector<std::string> remotes;
        const char* error;  ///< the one error expected, or null
    };
    const auto bob = makeContact("bob@example.com", "Bob");
    const auto carol = makeContact("carol@example.com", "Carol");
    const Case cases[] = {
        {"no list at all", nullptr, false, {}, "Contacts vector is NULL"},
        {"a missing contact at position 1", contactList({bob, nullptr, carol}), true,
         {"bob@example.com", "carol@example.com"}, "Item from the contacts vector is NULL. Position in contacts vector: 1"},
        {"an empty list", contactList({}), true, {}, nullptr},
    };
    PluginHost host;
    host.inject();
    host.start();

    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        // Created anew for each case, so errors logged by an earlier case do not count here.
        mivo::logging::LogCapture log;
        recordCall(host, c.contacts, 1000 + static_cast<std::int64_t>(i), "5551234");
        // Checked before runAll(): the null list is turned down on the caller's thread, so no task
        // may be waiting, while an accepted call has queued exactly one.
        EXPECT_EQ(host.background->pendingCount(), c.stored ? 1u : 0u);
        host.runAll();

        std::vector<std::string> errors;
        // Collects errors alone, so records of other levels do not matter, but a second,
        // unexpected error would fail the comparison.
        for (const auto& record : log.records()) {
            if (record.level == MIVO_LOG_ERROR) {
                errors.push_back(record.message);
            }
        }
        EXPECT_EQ(errors, c.error ? std::vector<std::string>{c.error} : std::vector<std::string>{});
        // Searches by date and takes all matches, which lets the same check cover both "not
        // stored" and "stored exactly once".
        auto records = testsupport::recordsAt(*host.store(), 1000 + static_cast<std::int64_t>(i));
        ASSERT_EQ(records.size(), c.stored ? 1u : 0u);
        if (c.stored) {
            EXPECT_EQ(remoteJids(*records.front()), c.remotes);
        }
    }
}

/// Records a call on a started host that lacks what the caller's half needs: one error, nothing
/// queued, nothing stored.
void expectCallRefused(PluginHost& host, const std::string& error) {
    mivo::logging::LogCapture log;
    recordCall(host, contactList({makeContact("bob@example.com", "Bob")}), 1000);

    EXPECT_EQ(log.withMessage(error).size(), 1u);
    // Has to be read before runAll(), which would empty the queue and hide a task that should not
    // have been there.
    EXPECT_EQ(host.background->pendingCount(), 0u);
    // Gives a wrongly queued write the chance to reach the store, so that the last check can see
    // it.
    host.runAll();
    EXPECT_TRUE(host.store()->getCallHistoryItems()->empty());
}

TEST(RecordingCall, RecordsNothingWithoutContactService) {
    PluginHostOptions options;
    options.contactService = false;
    PluginHost host(options);
    host.inject();
    host.start();

    expectCallRefused(host, "There is no Contact Service");
}

TEST(RecordingCall, RecordsNothingWithoutASignedInUser) {
    PluginHost host;
    host.inject();
    host.start();
    // Cleared after start(), so the host starts with a signed-in user and it is the recording that
    // meets the missing one.
    host.contacts->setClientUser(nullptr);

    expectCallRefused(host, "Client user is NULL");
}

TEST(RecordingCall, PutsTheLocalSideOnTheGivenLine) {
    struct Case {
        unsigned int lineId;
        std::string localNumber;
    };
    const Case cases[] = {
        {7, "5551007"},
        {9, ""},  // a line the selected device does not have
    };
    PluginHost host;
    auto device = std::make_shared<SimpleTelephonyDevice>(std::vector<std::shared_ptr<TelephonyLine>>{
        std::make_shared<SimpleTelephonyLine>(7, "5551007"), std::make_shared<SimpleTelephonyLine>(8, "5551008")});
    host.telephony->addDevice(device);
    // The number is looked up on the selected device, so it has to be selected as well as added.
    host.telephony->setSelectedDevice(device);
    host.inject();
    host.start();

    for (std::size_t i = 0; i < std::size(cases); ++i) {
        host.service()->AddCallHistoryEventSpecLine(contactList({makeContact("bob@example.com", "Bob")}),
                                                    1000 + static_cast<std::int64_t>(i), 1005, 30, kPlaced, false,
                                                    "5551234", "", kWork, kNoProtocol, cases[i].lineId);
    }
    host.runAll();

    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].lineId);
        auto record = recordAt(*host.store(), 1000 + static_cast<std::int64_t>(i));
        ASSERT_TRUE(record);
        auto local = record->getLocalParticipant();
        ASSERT_TRUE(local);
        EXPECT_EQ(local->getJid(), PluginHost::kLocalUser);
        EXPECT_EQ(local->GetNumber(), cases[i].localNumber);
        // The id is stored as text and as given, "7" or "9", whether or not the device has such a
        // line.
        EXPECT_EQ(local->getLineID(), std::to_string(cases[i].lineId));
        // The remote side is built as for any call.
        EXPECT_EQ(record->getRemoteParticipants()->front()->GetNumber(), "5551234");
    }
}

TEST(RecordingDates, ADateMoreThanAYearAheadIsWarnedOfOnceAndStoredAsGiven) {
    const std::int64_t now =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    constexpr std::int64_t kDay = 24 * 60 * 60;
    struct Case {
        const char* name;
        bool chat;
        std::int64_t date;
        bool warned;
    };
    const Case cases[] = {
        {"a call now, in seconds", false, now, false},
        {"a call dated 360 days ahead", false, now + 360 * kDay, false},
        {"a call in milliseconds", false, now * 1000, true},
        {"a call dated 400 days ahead", false, now + 400 * kDay, true},
        {"a chat now, in seconds", true, now - 1, false},
        {"a chat in milliseconds", true, now * 1000 + 1, true},
    };
    PluginHost host;
    host.inject();
    host.start();

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        mivo::logging::LogCapture log;
        // A conversation of its own per chat case, so that each one adds an event.
        const auto party = makeContact(std::string(c.name) + "@example.com", "Party");
        if (c.chat) {
            host.service()->AddRecentChatsEvent(contactList({party}), c.date);
        } else {
            host.service()->AddCallHistoryEvent(contactList({party}), c.date, c.date + 30, 30, kPlaced, false, "");
        }
        host.runAll();

        std::size_t warnings = 0;
        for (const auto& record : log.records()) {
            if (record.level == MIVO_LOG_WARNING && record.message.find("is more than a year ahead") != std::string::npos) {
                ++warnings;
            }
        }
        EXPECT_EQ(warnings, c.warned ? 1u : 0u);
        EXPECT_TRUE(recordAt(*host.store(), c.date, c.chat));
    }
}

TEST(RecordingCall, ACallRecordedBeforeStartIsLost) {
    mivo::logging::LogCapture log;
    PluginHost host;
    host.inject();

    // The order is the point: there is no history manager before start(), so the call is reported
    // as an error at once and is not kept for the start that follows.
    recordCall(host, contactList({makeContact("bob@example.com", "Bob")}), 1000);
    host.start();

    EXPECT_EQ(log.withMessage("History manager is NULL").size(), 1u);
    EXPECT_TRUE(host.store()->getCallHistoryItems()->empty());
}

} // namespace
