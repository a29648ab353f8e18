// Building a published item from one stored record: contact matching, the local line id and the
// record-backed properties. The in-process client services record what they were asked.
#include "PluginHost.h"
#include "PublicationTestSupport.h"

#include "ServicesFramework/SimpleContact.h"
#include "mivologger/LogCapture.h"
#include "mivologger/MivoLogger.h"
#include "services/impl/CommunicationHistoryItemImpl.h"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

using namespace MivoUnified;
using publicationtest::makeRecord;
using publicationtest::ParticipantFields;
using testsupport::PluginHost;

namespace {

// Compared for equality with the file of a log record, so it must keep this exact form: the path
// from the source root, without an extension.
constexpr char kItemFile[] = "services/communicationhistoryservice/src/services/impl/CommunicationHistoryItemImpl";
// The fully qualified function name that log records of the constructor carry; traceAt filters by
// it.
constexpr char kConstructor[] = "MivoUnified::CommunicationHistoryItemImpl::CommunicationHistoryItemImpl";

// The factory is the item's way to the host's contact, telephony and system services, so whatever
// a test sets up on the host must be in place before this call: matching happens during
// construction.
std::shared_ptr<CommunicationHistoryItemImpl> buildItem(PluginHost& host, std::shared_ptr<mivo::HistoryItem> record) {
    return std::make_shared<CommunicationHistoryItemImpl>(std::move(record), host.factory, false);
}

// Wraps the participants in an audio record with id 1 and date 100 that has no local participant,
// so any contact lookups come from the remote ones alone.
std::shared_ptr<CommunicationHistoryItemImpl> buildItem(PluginHost& host, std::vector<ParticipantFields> remotes) {
    return buildItem(host, makeRecord(mivo::HistoryMediaTypeAudio, 1, 100, std::move(remotes)));
}

/// The jids of the item's remote contacts, in order.
std::vector<std::string> contactJids(CommunicationHistoryItem& item) {
    std::vector<std::string> jids;
    // The list is dereferenced without a check, which relies on the item giving an empty list, not
    // null, when there are no contacts.
    for (const auto& contact : *item.getRemoteParticipants()) {
        jids.push_back(contact->getContactJid());
    }
    return jids;
}

/// The item trace records written at this source line.
std::vector<mivo::logging::LogRecord> traceAt(const mivo::logging::LogCapture& capture, int line) {
    std::vector<mivo::logging::LogRecord> found;
    for (auto& record : capture.records()) {
        // The position is part of the filter, so the tests are tied to where the log statements
        // stand in the constructor's source: 24 for the creation message, 44 for the line id, 151
        // for the summary of a remote participant. Moving those statements means changing these
        // numbers too.
        if (record.function == kConstructor && record.line == line) {
            // Checked here so that every test using a trace also verifies its file and level.
            EXPECT_EQ(record.file, kItemFile);
            EXPECT_EQ(record.level, MIVO_LOG_DEBUG);
            found.push_back(record);
        }
    }
    return found;
}

/// Construction with the item's debug trace captured.
class HistoryItemConstruction : public ::testing::Test {
protected:
    // Declared ahead of the capture, so it is set up before the capture begins and is taken down
    // after the capture ends.
    publicationtest::AdapterDebugLog debug;
    mivo::logging::LogCapture capture;
};

// The text goes through a signed conversion and is then kept as unsigned. "-1" therefore becomes
// 0xFFFFFFFF, and "2147483648" fails because it is one more than the largest signed 32-bit value,
// 2147483647. Empty text gives 0 without an error, but text with no leading number throws, and the
// exception leaves the constructor, so there is no item at all.
TEST_F(HistoryItemConstruction, LocalLineIdIsReadAsASigned32BitDecimal) {
    struct Case {
        const char* text;
        std::optional<unsigned int> lineId;  // empty: construction fails
        const char* error;                   // the standard error that escapes
    };
    const Case cases[] = {
        {"", 0u, nullptr},
        {"3", 3u, nullptr},
        {"3a", 3u, nullptr},  // conversion stops at the first non-digit
        {" -1", 0xFFFFFFFFu, nullptr},  // blanks and a sign are taken; negative keeps its bits
        {"a3", std::nullopt, "invalid_argument"},
        {"2147483648", std::nullopt, "out_of_range"},
    };
    PluginHost host;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("line id text \"") + c.text + "\"");
        capture.clear();
        // The fields are, in order, jid, number, display name, hunt group, phone type and line id
        // text.
        const ParticipantFields local{"alice@example.com", "", "Alice", "", 0, c.text};
        auto record = makeRecord(mivo::HistoryMediaTypeAudio, 1, 100, {}, &local);
        // Tests whether a value is present, not whether it is nonzero, so the row expecting 0
        // takes this branch as well.
        if (c.lineId) {
            EXPECT_EQ(buildItem(host, record)->getLineID(), *c.lineId);
        } else if (std::string(c.error) == "invalid_argument") {
            EXPECT_THROW(buildItem(host, record), std::invalid_argument);
        } else {
            EXPECT_THROW(buildItem(host, record), std::out_of_range);
        }
        // The trace is expected on the failing rows too: the text is logged before it is
        // converted, so the log shows what could not be read.
        auto lineIdTrace = traceAt(capture, 44);
        ASSERT_EQ(lineIdTrace.size(), 1u);
        EXPECT_EQ(lineIdTrace[0].message, std::string("line id:") + c.text);
    }
}

TEST_F(HistoryItemConstruction, WithoutLocalParticipantNothingIsMatchedOrReadForIt) {
    PluginHost host;
    // The vector type is spelled out because a bare {} would fit both buildItem overloads and not
    // compile.
    auto item = buildItem(host, std::vector<ParticipantFields>{});

    EXPECT_EQ(item->getLocalParticipant(), nullptr);
    EXPECT_EQ(item->getLineID(), 0u);
    EXPECT_TRUE(traceAt(capture, 44).empty());
    EXPECT_TRUE(host.contacts->calls().empty());
    auto creating = traceAt(capture, 24);
    ASSERT_EQ(creating.size(), 1u);
    EXPECT_EQ(creating[0].message, "Creating new call history item");
}

// Unlike a remote participant, whose empty jid is skipped, a local participant leads to a lookup
// in any case. The second row expects one getContactByJid call with an empty string and no contact
// as its result.
TEST_F(HistoryItemConstruction, LocalParticipantIsLookedUpByJidEvenWhenEmpty) {
    PluginHost host;
    auto alice = std::make_shared<SimpleContact>("alice@example.com", "Alice");
    host.contacts->addContact(alice);
    struct Case {
        const char* jid;
        bool matched;
    };
    for (const Case& c : {Case{"alice@example.com", true}, Case{"", false}}) {
        SCOPED_TRACE(c.jid);
        // Both rows use one host, so the calls recorded for the row before must go.
        host.contacts->clearCalls();
        const ParticipantFields local{c.jid};
        auto item = buildItem(host, makeRecord(mivo::HistoryMediaTypeAudio, 1, 100, {}, &local));
        EXPECT_EQ(item->getLocalParticipant(), c.matched ? alice : nullptr);
        EXPECT_EQ(host.contacts->calls(), (std::vector<ServiceCall>{{"getContactByJid", {c.jid}}}));
    }
}

// One remote participant per row; what the client services are asked and what the item gets.
TEST_F(HistoryItemConstruction, RemoteParticipantIsMatchedByJidThenNumberThenDisplayName) {
    // A row gives the participant, the exact calls expected on each service, in order, the jids
    // the item ends up with, and the end of the trace message.
    struct Case {
        const char* name;
        ParticipantFields participant;
        std::vector<ServiceCall> contactCalls;
        std::vector<ServiceCall> telephonyCalls;
        std::vector<std::string> contactJids;
        const char* traceTail;
    };
    const Case cases[] = {
        {"a known jid ends the search",
         {"bob@example.com", "5551234", "Bob"},
         {{"getContactByJid", {"bob@example.com"}}},
         {},
         {"bob@example.com"},
         " contact picked from jid"},
        {"an unknown jid falls back to the translated number",
         {"nobody@example.com", "5551234", "Bob"},
         {{"getContactByJid", {"nobody@example.com"}}, {"getOrCreateContact", {"", "+15551234", "Bob", "true"}}},
         {{"translateNumber", {"5551234"}}},
         {"bob@example.com"},
         " contact picked from jid contact picked from phone no"},
        {"a SIP URI number is the uri, untranslated",
         {"", "sip:carol@example.com", "Carol"},
         {{"getOrCreateContact", {"sip:carol@example.com", "", "Carol", "true"}}},
         {},
         {"carol@example.com"},
         " contact picked from phone no"},
        {"no jid and no number: the display name",
         {"", "", "Dave"},
         {{"getOrCreateContact", {"Dave", "", "Dave", "true"}}},
         {},
         {"Dave"},
         " contact created from displayName"},
        {"\"Unknown\" is no name",
         {"", "", "Unknown"},
         {},
         {},
         {},
         ""},
        {"\"unknown\" in lower case is a name",
         {"", "", "unknown"},
         {{"getOrCreateContact", {"unknown", "", "unknown", "true"}}},
         {},
         {"unknown"},
         " contact created from displayName"},
        {"nothing to go by",
         {"", "", ""},
         {},
         {},
         {},
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new host for each row keeps recorded calls, and contacts created by
        // getOrCreateContact, from reaching the next row.
        PluginHost host;
        // Bob is registered under the translated number only, so a lookup with the stored 5551234
        // would not lead to him.
        host.contacts->addContact(std::make_shared<SimpleContact>("bob@example.com", "Bob",
                                                                  std::vector<std::string>{"+15551234"}));
        host.contacts->addContact(std::make_shared<SimpleContact>("carol@example.com", "Carol",
                                                                  std::vector<std::string>{},
                                                                  std::vector<std::string>{"sip:carol@example.com"}));
        host.telephony->setNumberTranslator([](const std::string& number) { return "+1" + number; });
        capture.clear();

        auto item = buildItem(host, {c.participant});

        EXPECT_EQ(host.contacts->calls(), c.contactCalls);
        EXPECT_EQ(host.telephony->calls(), c.telephonyCalls);
        EXPECT_EQ(contactJids(*item), c.contactJids);
        // The dialled number is the stored text, even in the row where the contact was found
        // through its translated form.
        EXPECT_EQ(item->getDialedNumber(), c.participant.number);
        // One summary is written for the one participant, also when nothing matched. Its tail
        // gains one phrase for each lookup step taken, and stays empty when there was none.
        auto trace = traceAt(capture, 151);
        ASSERT_EQ(trace.size(), 1u);
        EXPECT_EQ(trace[0].message, "New item contains: jid = " + c.participant.jid +
                                        " dialedNumber = " + c.participant.number +
                                        " displayName = " + c.participant.displayName + c.traceTail);
    }
}

// The setting replaces the plain lookup for the local participant and the remote ones alike, with
// the local one asked first. No getContactByJid call may appear beside the extended ones.
TEST(HistoryItemMatching, ExtendedJidLookupIsUsedWhenTheSystemServiceAsksForIt) {
    PluginHost host;
    host.system->setExtendedJidLookup(true);
    const ParticipantFields local{"alice@example.com"};
    buildItem(host, makeRecord(mivo::HistoryMediaTypeAudio, 1, 100, {{"bob@example.com"}}, &local));

    EXPECT_EQ(host.contacts->calls(), (std::vector<ServiceCall>{{"getContactByJidEx", {"alice@example.com", "", "false"}},
                                                                {"getContactByJidEx", {"bob@example.com", "", "false"}}}));
}

// The middle participant yields no contact and leaves no gap: three participants give two
// contacts. A position in the contact list is therefore not a position in the record's participant
// list.
TEST(HistoryItemMatching, MatchedContactsAreToldOnceEachInRecordOrder) {
    PluginHost host;
    auto bob = std::make_shared<SimpleContact>("bob@example.com", "Bob");
    auto carol = std::make_shared<SimpleContact>("carol@example.com", "Carol");
    host.contacts->addContact(bob);
    host.contacts->addContact(carol);

    auto item = buildItem(host, {{"carol@example.com"}, {"", "", "Unknown"}, {"bob@example.com"}});

    EXPECT_EQ(contactJids(*item), (std::vector<std::string>{"carol@example.com", "bob@example.com"}));
    // The contact itself counts how often it was told that it was added to an item.
    EXPECT_EQ(bob->addedToHistoryItemCount(), 1);
    EXPECT_EQ(carol->addedToHistoryItemCount(), 1);
}

// Each service may be absent on its own or together with the others; construction must still
// succeed. Only the matching is lost, while values taken straight from the record, such as line id
// 7, are still filled in.
TEST(HistoryItemMatching, MissingClientServicesGiveAnItemWithoutContacts) {
    testsupport::PluginHostOptions options;
    options.contactService = false;
    options.telephonyService = false;
    options.systemService = false;
    PluginHost host(options);
    const ParticipantFields local{"alice@example.com", "", "", "", 0, "7"};

    auto item = buildItem(host, makeRecord(mivo::HistoryMediaTypeAudio, 1, 100,
                                           {{"bob@example.com"}, {"", "5551234", "Bob"}, {"", "", "Dave"}}, &local));

    EXPECT_EQ(item->getLocalParticipant(), nullptr);
    EXPECT_TRUE(item->getRemoteParticipants()->empty());
    EXPECT_EQ(item->getLineID(), 7u);
    EXPECT_EQ(item->getDialedNumber(), "");  // the last participant's
}

TEST(HistoryItemMatching, MissingTelephonyServiceLeavesTheNumberUntranslated) {
    testsupport::PluginHostOptions options;
    options.telephonyService = false;
    PluginHost host(options);
    buildItem(host, {{"", "5551234", "Bob"}});

    // The untranslated number still goes to the contact service, so a missing translator does not
    // end the search.
    EXPECT_EQ(host.contacts->callsOf("getOrCreateContact"),
              (std::vector<ServiceCall>{{"getOrCreateContact", {"", "5551234", "Bob", "true"}}}));
}

// Every remote participant overwrites these three values, empty ones included. In the second row
// the item ends with an empty number and hunt group, although the first participant had "111" and
// "sales".
TEST(HistoryItemProperties, LastRemoteParticipantGivesNumberHuntGroupAndPhoneType) {
    struct Case {
        const char* name;
        ParticipantFields last;
    };
    const Case cases[] = {
        {"a later participant's details win", {"", "222", "", "support", mivo::HistoryPhoneTypeMobile}},
        {"even when they are empty", {"", "", "", "", mivo::HistoryPhoneTypeMobile}},
    };
    PluginHost host;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto item = buildItem(host, {{"", "111", "", "sales", mivo::HistoryPhoneTypeHome}, c.last});
        EXPECT_EQ(item->getDialedNumber(), c.last.number);
        EXPECT_EQ(item->getHuntGroup(), c.last.huntGroup);
        // Both rows give the last participant a mobile type, so the first one's home type must
        // never show.
        EXPECT_EQ(item->getPhoneNumberType(), PhoneNumberTypeEnum::PhoneNumberMobile);
    }
}

// A null participant list and an empty one must behave the same: the type is None, and the item
// still offers an empty contact list that callers can walk without a null check.
TEST(HistoryItemProperties, WithoutRemoteParticipantsThePhoneNumberTypeIsNone) {
    PluginHost host;
    auto noList = makeRecord(mivo::HistoryMediaTypeAudio);
    noList->setRemoteParticipants(nullptr);
    for (const auto& record : {noList, makeRecord(mivo::HistoryMediaTypeAudio)}) {
        auto item = buildItem(host, record);
        EXPECT_EQ(item->getPhoneNumberType(), PhoneNumberTypeEnum::PhoneNumberNone);
        ASSERT_NE(item->getRemoteParticipants(), nullptr);
        EXPECT_TRUE(item->getRemoteParticipants()->empty());
        EXPECT_EQ(item->getDialedNumber(), "");
    }
}

// Only 1, 2 and 4 have a type of their own. The rest, including values outside the stored range
// such as -1 and 6, become Other. None is kept for records without a remote participant, so a
// stored 0 gives Other as well.
TEST(HistoryItemProperties, StoredPhoneTypesMapToPhoneNumberTypes) {
    struct Case {
        int stored;
        PhoneNumberType published;
    };
    const Case cases[] = {
        {1, PhoneNumberTypeEnum::PhoneNumberWork},   {2, PhoneNumberTypeEnum::PhoneNumberMobile},
        {3, PhoneNumberTypeEnum::PhoneNumberOther},  {4, PhoneNumberTypeEnum::PhoneNumberHome},
        {5, PhoneNumberTypeEnum::PhoneNumberOther},  {0, PhoneNumberTypeEnum::PhoneNumberOther},
        {-1, PhoneNumberTypeEnum::PhoneNumberOther}, {6, PhoneNumberTypeEnum::PhoneNumberOther},
    };
    PluginHost host;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        // The participant has neither jid, number nor name, so no contact is looked up and the
        // type is all that varies.
        EXPECT_EQ(buildItem(host, {{"", "", "", "", c.stored}})->getPhoneNumberType(), c.published);
    }
}

// The item holds the very record it was built from and reads these properties through it, while
// contacts are resolved once, at construction.
TEST(HistoryItemProperties, RecordBackedPropertiesFollowTheRecord) {
    PluginHost host;
    host.contacts->addContact(std::make_shared<SimpleContact>("alice@example.com", "Alice"));
    const ParticipantFields local{"alice@example.com"};
    // The id is 2^32 + 5, too large for the 32-bit event id. Stored ids that differ only above the
    // low 32 bits would give the same event id.
    auto record = makeRecord(mivo::HistoryMediaTypeVideo, 0x100000005LL, 1234, {}, &local);
    record->setDuration(60);
    record->setCallType(mivo::HistoryCallTypePlaced);
    record->setProtocolType(mivo::HistoryProtocolTypeSoftPhone);
    auto item = buildItem(host, record);

    EXPECT_EQ(item->getEventId(), 5);  // the low 32 bits of the stored id
    EXPECT_EQ(item->getMediaType(), CommunicationHistoryMediaTypeEnum::MediaTypeVideo);
    EXPECT_EQ(item->getCallType(), CommunicationHistoryCallTypeEnum::CallTypePlaced);
    EXPECT_EQ(item->getCallProtocolType(), CommunicationHistoryCallProtocolTypeEnum::CallProtocolSoftPhone);
    EXPECT_EQ(item->getDatetime(), 1234);
    EXPECT_EQ(item->getDuration(), 60);
    // Compares pointers: the item shares the caller's record and makes no copy.
    EXPECT_EQ(item->getHistoryItem(), record);

    // Changes to the record show; the contacts matched at construction stay.
    auto matchedLocal = item->getLocalParticipant();
    record->setIsRead(true);
    record->setIsDeleted(true);
    record->setIsConf(true);
    record->setLocalParticipant(nullptr);
    EXPECT_TRUE(item->getIsRead());
    EXPECT_TRUE(item->getIsDeleted());
    EXPECT_TRUE(item->getIsConference());
    // Rules out that the comparison below passes merely because both sides are null.
    ASSERT_NE(matchedLocal, nullptr);
    EXPECT_EQ(item->getLocalParticipant(), matchedLocal);
}

// These two values are copied out at construction, in contrast to the flags and dates that are
// read from the record on each call. Neither editing the participant nor removing it may change
// them.
TEST(HistoryItemProperties, DialledNumberAndHuntGroupStayAsBuiltWhenTheRecordChanges) {
    PluginHost host;
    auto record = makeRecord(mivo::HistoryMediaTypeAudio, 1, 100, {{.number = "2001", .huntGroup = "sales"}});
    auto item = buildItem(host, record);

    auto& remote = *record->getRemoteParticipants()->front();
    remote.setNumberFromConversation("9999");
    remote.setHuntGroup("support");
    // Has to come after the edits: the reference above points into a participant held by this list
    // and may dangle once the list is cleared.
    record->getRemoteParticipants()->clear();

    EXPECT_EQ(item->getDialedNumber(), "2001");
    EXPECT_EQ(item->getHuntGroup(), "sales");
}

// The opposite direction to the reading tests: a change made on the item must be visible in the
// shared record, with the published media type turned back into the stored one.
TEST(HistoryItemProperties, SettersWriteThroughToTheRecord) {
    PluginHost host;
    auto record = makeRecord(mivo::HistoryMediaTypeAudio, 9);
    auto item = buildItem(host, record);
    auto dave = std::make_shared<SimpleContact>("dave@example.com", "Dave");

    item->setIsRead(true);
    item->setMediaType(CommunicationHistoryMediaTypeEnum::MediaTypeChat);
    item->setDatetime(77);
    // The record was built without a local participant, so the setter has to give it one, carrying
    // the contact's jid.
    item->setLocalParticipant(dave);

    EXPECT_TRUE(record->IsRead());
    EXPECT_EQ(record->getMediaType(), mivo::HistoryMediaTypeChat);
    EXPECT_EQ(record->getDate(), 77);
    ASSERT_NE(record->getLocalParticipant(), nullptr);
    EXPECT_EQ(record->getLocalParticipant()->getJid(), "dave@example.com");
    // The item returns the contact object it was handed. Dave was never added to the contact
    // service, so a new lookup by jid could not have produced him.
    EXPECT_EQ(item->getLocalParticipant(), dave);
}

} // namespace
