// Input chosen to hurt: user names that look like paths, links where the reset removes files,
// SQL in every stored text, line ids at the edge of 32 bits, and null arguments at every public
// entry. The history stays inside the user's history directory, nothing outside it is touched,
// text is stored as given, and nothing crashes.
#include "PluginHost.h"
#include "ReliabilityTestSupport.h"
#include "../adapter/RecordingTestSupport.h"
#include "../store/StoreTestSupport.h"

#include "NerraCoreUtils/FileUtils.h"
#include "NerraCoreUtils/StringUtils.h"
#include "mivologger/LogCapture.h"
#include "services/impl/CommunicationHistoryItemImpl.h"
#include "services/impl/CommunicationHistoryServiceImpl.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <set>

namespace reliability {
namespace {

namespace fs = std::filesystem;
using namespace MivoUnified;
using NerraCoreUtils::FileUtils;
using testsupport::contactList;
using testsupport::makeContact;
using testsupport::PluginHost;

// Adds a received call with one remote contact, where only the contact, date, number and hunt
// group vary. The adapter's work is queued, so each test calls runAll after this and before it
// looks at the store or the published list.
void recordCall(PluginHost& host, std::int64_t date, std::shared_ptr<Contact> remote, const std::string& number = "",
                const std::string& huntGroup = "") {
    host.adapter()->AddCallHistoryEvent(contactList({std::move(remote)}), date, 0, 30,
                                        CommunicationHistoryCallTypeEnum::CallTypeReceived, false, number, huntGroup,
                                        PhoneNumberTypeEnum::PhoneNumberWork,
                                        CommunicationHistoryCallProtocolTypeEnum::CallProtocolSoftPhone);
}

// Reads the whole file as one string. A file that cannot be opened gives an empty string rather
// than an error, so a deleted file fails a comparison with its expected text just as a changed one
// does.
std::string readText(const fs::path& path) {
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(HostileInput, AnyLocalUserKeepsItsHistoryFileDirectlyInsideTheHistoryDirectory) {
    PluginHost host;
    host.inject();
    // The explicit length in the third entry keeps its NUL; built from the bare literal, the
    // string would end after the first letter. The entry of 10000 letters is far longer than the
    // 255 bytes allowed below for a file name, so it can pass only if the name is shortened.
    const std::wstring users[] = {
        L"../../x",
        L"/abs/path",
        std::wstring(L"a\0b", 3),
        std::wstring(10000, L'u'),
        L"",  // the placeholder user
        L"..",
        L"a/../../b",
        L"\u00e9l\u00e8ve@\u4f8b\u3048.example",
        L"ALICE@example.com",
    };
    const fs::path historyDirectory = FileUtils::getHistoryDirectory();
    std::set<std::string> files;
    // One host serves all users in turn. The user is set before start, and stop ends the pass, so
    // each user gets a start and a store of its own.
    for (const auto& user : users) {
        // Cut to 40 characters so that the user of 10000 letters does not flood the failure
        // output.
        SCOPED_TRACE(NerraCoreUtils::toString(user.substr(0, 40)));
        host.config->setValue(L"LocalClientUserJID", user);
        host.start();
        recordCall(host, 100, makeContact("bob@example.com", "Bob"));
        host.runAll();

        auto store = host.store();
        ASSERT_TRUE(store);
        const fs::path file = store->getPath();
        // Compares the direct parent, so a file one level too deep fails as well as one that
        // climbed out, which is what "a/../../b" or "../../x" would cause if used as a path.
        EXPECT_EQ(file.parent_path(), historyDirectory);
        // symlink_status looks at the entry itself, so a link to a regular file would not pass as
        // one.
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(file)));
        EXPECT_LE(file.filename().string().size(), 255u);
        EXPECT_EQ(host.service()->getCallEvents()->size(), 1u) << "the user's store takes events";
        // A set keeps equal names once, so two users mapped to the same file would leave it
        // smaller than the array of users and fail the count after the loop.
        files.insert(file.filename().string());
        host.stop();
    }
    // One file per user, and nothing anywhere else under the history root.
    EXPECT_EQ(files.size(), std::size(users));
    // Walks everything below the host's directory; a default-constructed iterator marks the end.
    // The history directory is the one directory let through. Any other entry must be a regular
    // file directly inside it, so a stray subdirectory fails even when it is empty, while further
    // files beside the stores are accepted.
    for (auto it = fs::recursive_directory_iterator(host.dir.path()); it != fs::recursive_directory_iterator(); ++it) {
        const fs::path found = it->path();
        if (found == historyDirectory) {
            continue;
        }
        EXPECT_EQ(found.parent_path(), historyDirectory) << found;
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(found))) << found;
    }
    std::cout << "[ hostile ] local users tried: " << std::size(users) << std::endl;
}

// A link or hard link planted where the reset deletes must not lead it to anything outside.
TEST(HostileInput, ResetOfUserDataNeverReachesThroughLinks) {
    // One trap and what must be left of the history directory afterwards. The outside files must
    // survive in every case, so that expectation is not part of the table.
    struct Case {
        const char* name;
        /// Plants the trap in the (absent) history directory, pointing at the outside directory.
        std::function<void(const fs::path& history, const fs::path& outside)> plant;
        // True when nothing may remain at the history path after the reset. It is false for the
        // case where that path is itself a link, because the link is expected to stay in place.
        bool historyDirectoryGone;
    };
    const Case cases[] = {
        {"the history directory is itself a link",
         [](const fs::path& history, const fs::path& outside) { fs::create_directory_symlink(outside, history); },
         false},
        {"a hard link inside to a file outside",
         [](const fs::path& history, const fs::path& outside) {
             // The history directory was removed just before, and a hard link needs an existing
             // parent. Both names then share one file: removing the inner name leaves the outer
             // one whole, but emptying or overwriting the file through the inner name would change
             // keep.txt too. This is why the test compares contents and not mere existence.
             fs::create_directories(history);
             fs::create_hard_link(outside / "keep.txt", history / "hard-link");
         },
         true},
        {"a link deep inside to the directory outside",
         [](const fs::path& history, const fs::path& outside) {
             // The link sits two levels down, so a reset that checks only the top of the tree and
             // then deletes recursively through links would still reach the outside directory.
             fs::create_directories(history / "a" / "b");
             fs::create_directory_symlink(outside, history / "a" / "b" / "out");
         },
         true},
    };
    PluginHost host;
    host.inject();
    host.runAll();
    const fs::path history = FileUtils::getHistoryDirectory();
    const fs::path outside = fs::path(host.dir.path()) / "outside";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what the case before left. After the first case the history path is still a link,
        // and remove_all removes a link without following it. The path must be absent here, since
        // the first trap creates a link in its place.
        fs::remove_all(history);
        fs::remove_all(outside);
        // Creates the outside directory and its subdirectory in one call. The two files at
        // different depths tell apart a reset that empties only the top of a link's target from
        // one that descends into it.
        fs::create_directories(outside / "inner");
        std::ofstream(outside / "keep.txt") << "not history";
        std::ofstream(outside / "inner" / "keep.txt") << "not history either";
        c.plant(history, outside);

        // The same result of 1 is expected for all three traps, also where the link stays in
        // place.
        EXPECT_EQ(host.system->resetDataManager()->resetUserData(0), 1u);

        // Asks about the path itself and not about a link's target, so a link left in place counts
        // as present whatever it points to.
        EXPECT_EQ(!fs::exists(fs::symlink_status(history)), c.historyDirectoryGone);
        EXPECT_EQ(readText(outside / "keep.txt"), "not history");
        EXPECT_EQ(readText(outside / "inner" / "keep.txt"), "not history either");
    }
    std::cout << "[ hostile ] link traps tried: " << std::size(cases) << std::endl;
}

/// Texts that break SQL built by splicing, and other bytes that text handling gets wrong.
const std::vector<std::string>& sqlTexts() {
    // The order matters: other tests pick texts by fixed index, and the chat lookups depend on the
    // positions and on there being nine. The sixth entry needs its explicit length of 6 to keep
    // the NUL and what follows it.
    static const std::vector<std::string> texts = {
        "x'); DROP TABLE events;--",
        "\" OR 1=1 --",
        "'; DELETE FROM events WHERE ''='",
        "%",
        "_",
        std::string("a\0b'--", 6),
        "/* comment */ SELECT * FROM sqlite_master",
        "\xff\xfe not UTF-8 \xc0\x80",
        "Robert'); PRAGMA user_version = 99;--",
    };
    return texts;
}

// Wraps around, so callers can add offsets freely: with nine texts, index 11 gives the text at
// index 2.
std::string sqlText(std::size_t i) { return sqlTexts()[i % sqlTexts().size()]; }

// Fills six fields with six consecutive texts. As there are nine different texts, no two fields of
// one participant are equal, so a value that landed in a neighbouring field would show.
std::shared_ptr<mivo::HistoryParticipant> sqlParticipant(std::size_t from) {
    auto participant = std::make_shared<mivo::HistoryParticipant>();
    participant->setJid(sqlText(from));
    participant->setDisplayName(sqlText(from + 1));
    participant->setNameFromConversation(sqlText(from + 2));
    participant->setNumberFromConversation(sqlText(from + 3));
    participant->setHuntGroup(sqlText(from + 4));
    // The store keeps the line id as text, so it can hold any of these. Such a record must not go
    // through the plug-in's publication, which reads the line id as a number.
    participant->setLineID(sqlText(from + 5));
    return participant;
}

TEST(HostileInput, SqlLookingTextInEveryStoredStringIsStoredVerbatim) {
    testsupport::TempDirectory dir;
    const std::string path = dir.file("history.sqlite");
    std::vector<std::shared_ptr<mivo::HistoryItem>> written;
    {
        auto store = mivo::HistoryManager::getFileSystemInstance(path);
        ASSERT_TRUE(store);
        // As i runs over all nine texts, each field of the local and of both remote participants
        // receives every text once.
        for (std::size_t i = 0; i < sqlTexts().size(); ++i) {
            auto item = std::make_shared<mivo::HistoryItem>();
            // Dates fall from 1000 to 992, so no two events share one and a lower index is always
            // the later event.
            item->setDate(static_cast<std::int64_t>(1000 - i));
            // Even indexes become chats and odd ones calls, five and four of them, so both list
            // queries below have something to return.
            item->setMediaType(i % 2 == 0 ? mivo::HistoryMediaTypeChat : mivo::HistoryMediaTypeAudio);
            item->setLocalParticipant(sqlParticipant(i));
            item->setRemoteParticipants(storetest::participants({sqlParticipant(i + 3), sqlParticipant(i + 6)}));
            storetest::add(*store, item);
            written.push_back(item);
        }
        // Closes the store so that the comparison below works on what a second instance reads from
        // the file, not on objects still held in memory.
        store->uninitialize();
    }
    auto store = mivo::HistoryManager::getFileSystemInstance(path);
    ASSERT_TRUE(store);
    std::vector<std::shared_ptr<mivo::HistoryItem>> read;
    // Chats and calls come from separate queries and are joined into one list. Its order differs
    // from that of writing, so events are matched by id below.
    for (const auto& list : {store->getRecentChatHistoryItems(), store->getCallHistoryItems()}) {
        ASSERT_TRUE(list);
        read.insert(read.end(), list->begin(), list->end());
    }
    ASSERT_EQ(read.size(), written.size());
    for (const auto& expected : written) {
        const auto found = std::find_if(read.begin(), read.end(), [&](auto& r) { return r->getId() == expected->getId(); });
        // Stops the test before the next line would dereference the end iterator.
        ASSERT_NE(found, read.end());
        storetest::expectSameEvent(**found, *expected);
    }
    // The chat lookup takes the jid as a value, never as a pattern.
    for (std::size_t i = 0; i < sqlTexts().size(); i += 2) {
        // Each chat is looked up by the jid of its first remote participant. Chat 0 uses text 3,
        // which chat 6 also carries on its second participant, since 6 + 6 = 12 wraps to 3. The
        // expected answer is chat 0, whose date of 1000 is later than 994.
        const auto chat = store->getRecentChatHistoryItemByRemoteParticipant(sqlText(i + 3));
        ASSERT_TRUE(chat) << "chat " << i;
        EXPECT_EQ(chat->getId(), written[i]->getId());
    }
    // Chat 6 has text 0 as a remote jid (6 + 3 = 9 wraps to 0), and that text begins with an x.
    // Taken as a LIKE pattern, "x%" would therefore find it; taken as a value it matches nothing.
    EXPECT_FALSE(store->getRecentChatHistoryItemByRemoteParticipant("x%"));
    // Nine events, three participants each, six fields per participant: 162 texts.
    std::cout << "[ hostile ] SQL-looking texts stored: " << sqlTexts().size() * 3 * 6 << std::endl;
}

TEST(HostileInput, SqlLookingContactDetailsReachTheStoreAndThePublishedItemVerbatim) {
    PluginHost host;
    host.inject();
    host.start();
    const std::string jid = sqlText(0);
    const std::string name = sqlText(2);
    const std::string number = sqlText(1);
    // This is the text with a NUL inside, so the hunt group also checks that the length survives
    // the way through the adapter, the store and the published item.
    const std::string huntGroup = sqlText(5);

    recordCall(host, 100, makeContact(jid, name), number, huntGroup);
    host.adapter()->AddRecentChatsEvent(contactList({makeContact(sqlText(8), name)}), 200);
    host.runAll();

    // Fetches the call by its date, which is why the call and the chat are given different ones.
    const auto call = testsupport::recordAt(*host.store(), 100);
    ASSERT_TRUE(call);
    const auto& remote = *call->getRemoteParticipants()->front();
    EXPECT_EQ(remote.getJid(), jid);
    EXPECT_EQ(remote.getDisplayName(), name);
    EXPECT_EQ(remote.GetNumber(), number);
    EXPECT_EQ(remote.getHuntGroup(), huntGroup);
    const auto chat = host.store()->getRecentChatHistoryItemByRemoteParticipant(sqlText(8));
    ASSERT_TRUE(chat);
    EXPECT_EQ(chat->getDate(), 200);
    const auto published = host.service()->getCallEvents();
    ASSERT_EQ(published->size(), 1u);
    EXPECT_EQ(published->front()->getDialedNumber(), number);
    EXPECT_EQ(published->front()->getHuntGroup(), huntGroup);
    EXPECT_EQ(host.service()->getChatEvents()->size(), 1u);
}

// Line ids are unsigned 32-bit values; the published item reads them back as signed 32-bit
// decimal text. One the plug-in writes must never be one it cannot read, or that one call would
// keep the whole call list from ever being published again.
TEST(HostileInput, LineIdsBeyondTheSignedRangeStayPublishable) {
    PluginHost host;
    host.inject();
    host.start();
    // Above the signed maximum of 2147483647. As a signed 32-bit value it is 3000000000 -
    // 4294967296 = -1294967296, while the plain text "3000000000" would be out of range for a
    // signed 32-bit read. The highest id corresponds to -1 in the same way.
    constexpr unsigned int kHighLine = 3000000000U;
    constexpr unsigned int kHighestLine = 0xFFFFFFFFU;

    host.adapter()->AddCallHistoryEventSpecLine(contactList({makeContact("bob@example.com", "Bob")}), 100, 0, 30,
                                                CommunicationHistoryCallTypeEnum::CallTypePlaced, false, "", "",
                                                PhoneNumberTypeEnum::PhoneNumberWork,
                                                CommunicationHistoryCallProtocolTypeEnum::CallProtocolSoftPhone,
                                                kHighLine);
    // This call is given no line of its own; its expected id comes from UpdateLineID below.
    recordCall(host, 200, makeContact("carol@example.com", "Carol"));
    host.runAll();
    // Runs once both calls are in the store. The new id is expected on the call of date 200, while
    // the call of date 100 must keep the one it was added with.
    host.adapter()->UpdateLineID(kHighestLine);
    host.runAll();
    // Has the whole list built again from the stored records. One line id that could not be read
    // would stop that build, not just drop its own call.
    host.adapter()->RequestEvents();
    host.runAll();

    const auto published = host.service()->getCallEvents();
    ASSERT_EQ(published->size(), 2u);
    // Keyed by date so that the check does not depend on the order of the list. A date missing
    // from the list would read as 0 and match neither id.
    std::map<std::int64_t, unsigned int> lineOf;
    for (const auto& item : *published) {
        lineOf[item->getDatetime()] = item->getLineID();
    }
    EXPECT_EQ(lineOf[100], kHighLine);
    EXPECT_EQ(lineOf[200], kHighestLine);
}

// A NUL hides the rest of a text from C string functions. A dialled number that counts as a SIP
// URI is handed to the contact service as an address, so no part of one may hide anything.
TEST(HostileInput, TextWithANulInsideIsNeverASipUri) {
    using namespace std::string_literals;
    struct Case {
        // Must be a std::string made with the s suffix, which takes the literal's full length.
        // From a plain literal the text would end at the NUL and equal a valid URI.
        std::string withNul;
        const char* without;  ///< the same text without the NUL and what follows in its part
    };
    // The NUL is placed in turn in an IPv6 host, the user, the very end, a host name, a parameter
    // and a header. In the fourth case a C string function would see only "sip:bob@exa", which is
    // valid by itself.
    const Case cases[] = {
        {"sips:bob@[2001:db8::\0junk]:5061"s, "sips:bob@[2001:db8::]:5061"},
        {"sip:bob\0@example.com"s, "sip:bob@example.com"},
        {"sip:bob@example.com\0"s, "sip:bob@example.com"},
        {"sip:bob@exa\0mple.com"s, "sip:bob@exa"},
        {"sip:bob@example.com;transport=tls\0"s, "sip:bob@example.com;transport=tls"},
        {"sip:bob@example.com?subject=\0hi"s, "sip:bob@example.com?subject="},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.without);
        // The twin without the NUL must be accepted first; otherwise the rejection below could
        // have some other cause.
        EXPECT_TRUE(NerraCoreUtils::isValidSipUri(c.without));
        EXPECT_FALSE(NerraCoreUtils::isValidSipUri(c.withNul));
    }
}

/// A public entry called with a null argument, and the log line that says so.
struct NullCall {
    const char* entry;
    // The entries capture the null arguments by reference, so they may run only while the test
    // that declares those is still running.
    std::function<void(PluginHost&)> call;
    /// Empty where the entry's contract is to drop the call silently.
    const char* logged;
};

TEST(HostileInput, NullArgumentsAtEveryPublicEntryChangeNothingAndCrashNothing) {
    constexpr char kNoIds[] = "Event id list is NULL";
    constexpr char kNoContacts[] = "Contacts vector is NULL";
    constexpr char kNoContact[] = "Contact is NULL";
    // These are null, not empty lists: the log lines expected for them say NULL.
    const EventIdList noIds;
    const ContactList noContacts;
    const std::shared_ptr<Contact> noContact;
    const ServiceEventIdList noServiceIds;
    const auto call = CommunicationHistoryCallTypeEnum::CallTypeMissed;
    const auto phone = PhoneNumberTypeEnum::PhoneNumberWork;
    const auto protocol = CommunicationHistoryCallProtocolTypeEnum::CallProtocolSoftPhone;
    const NullCall calls[] = {
        {"MarkEventsRead", [&](PluginHost& h) { h.adapter()->MarkEventsRead(noIds); }, kNoIds},
        {"MarkEventsUnread", [&](PluginHost& h) { h.adapter()->MarkEventsUnread(noIds); }, kNoIds},
        {"DeleteEvents", [&](PluginHost& h) { h.adapter()->DeleteEvents(noIds); }, kNoIds},
        {"PurgeEvents", [&](PluginHost& h) { h.adapter()->PurgeEvents(noIds); }, kNoIds},
        {"UndeleteEvents", [&](PluginHost& h) { h.adapter()->UndeleteEvents(noIds); }, kNoIds},
        {"DeleteRecentChatEvents", [&](PluginHost& h) { h.adapter()->DeleteRecentChatEvents(noIds); }, kNoIds},
        {"AddCallHistoryEvent",
         [&](PluginHost& h) { h.adapter()->AddCallHistoryEvent(noContacts, 1, 2, 3, call, false, "", "", phone, protocol); },
         kNoContacts},
        {"AddCallHistoryEventSpecLine",
         [&](PluginHost& h) {
             h.adapter()->AddCallHistoryEventSpecLine(noContacts, 1, 2, 3, call, false, "", "", phone, protocol, 1);
         },
         kNoContacts},
        {"AddRecentChatsEvent", [&](PluginHost& h) { h.adapter()->AddRecentChatsEvent(noContacts, 1); }, kNoContacts},
        {"AddLocalParticipant", [&](PluginHost& h) { h.adapter()->AddLocalParticipant(1, noContact); }, kNoContact},
        {"AddRemoteParticipant", [&](PluginHost& h) { h.adapter()->AddRemoteParticipant(1, noContact); }, kNoContact},
        {"UpdateLocalParticipant", [&](PluginHost& h) { h.adapter()->UpdateLocalParticipant(1, noContact); }, kNoContact},
        {"UpdateRemoteParticipant", [&](PluginHost& h) { h.adapter()->UpdateRemoteParticipant(1, noContact); },
         kNoContact},
        {"UpdateRemoteParticipantByNumber",
         [&](PluginHost& h) { h.adapter()->UpdateRemoteParticipantByNumber(1, noContact, "2001"); }, kNoContact},
        {"RemoveRemoteParticipant", [&](PluginHost& h) { h.adapter()->RemoveRemoteParticipant(1, noContact); },
         kNoContact},
        // An empty item is dropped without a word (the event commands' contract).
        {"AddEvent", [](PluginHost& h) { h.adapter()->AddEvent(nullptr); }, ""},
        {"UpdateEvent", [](PluginHost& h) { h.adapter()->UpdateEvent(nullptr); }, ""},
        {"store event handlers", [](PluginHost& h) {
             // Both handlers share one entry, so a failure here does not tell which of them caused
             // it.
             h.adapter()->onEventAdded(nullptr);
             h.adapter()->onEventModified(nullptr);
         }, ""},
        {"item from no record",
         [](PluginHost& h) { (void)std::make_shared<CommunicationHistoryItemImpl>(nullptr, h.factory, false); },
         "History record is NULL"},
        // The service forwards what it gets (it logs nothing itself); null id lists and null
        // contacts reach the adapter, which says so.
        {"service MarkEventsRead", [&](PluginHost& h) { h.service()->MarkEventsRead(noServiceIds); }, kNoIds},
        {"service MarkEventsUnread", [&](PluginHost& h) { h.service()->MarkEventsUnread(noServiceIds); }, kNoIds},
        {"service DeleteEvents", [&](PluginHost& h) { h.service()->DeleteEvents(noServiceIds); }, kNoIds},
        {"service PurgeEvents", [&](PluginHost& h) { h.service()->PurgeEvents(noServiceIds); }, kNoIds},
        {"service UndeleteEvents", [&](PluginHost& h) { h.service()->UndeleteEvents(noServiceIds); }, kNoIds},
        {"service DeleteRecentChatEvents", [&](PluginHost& h) { h.service()->DeleteRecentChatEvents(noIds); }, kNoIds},
        {"service AddCallHistoryEvent",
         [&](PluginHost& h) { h.service()->AddCallHistoryEvent(noContacts, 1, 2, 3, call, false, ""); }, kNoContacts},
        {"service AddCallHistoryEventSpecLine",
         [&](PluginHost& h) {
             h.service()->AddCallHistoryEventSpecLine(noContacts, 1, 2, 3, call, false, "", "", phone, protocol, 1);
         },
         kNoContacts},
        {"service AddRecentChatsEvent", [&](PluginHost& h) { h.service()->AddRecentChatsEvent(noContacts, 1); },
         kNoContacts},
    };
    PluginHost host;
    host.inject();
    host.start();
    // Puts one known call in place so that an entry which deletes, purges or adds something by
    // mistake changes the lists compared below. A fresh file numbers events from 1, the id that
    // the participant entries pass.
    recordCall(host, 100, makeContact("bob@example.com", "Bob"));
    host.runAll();
    const auto storedBefore = storetest::idsOf(host.store()->getCallHistoryItems());
    ASSERT_EQ(storedBefore.size(), 1u);
    const auto publishedBefore = host.service()->getCallEvents()->size();

    // All entries run against the same host and are compared with the same starting state, so a
    // change made by one entry also fails those after it.
    for (const auto& c : calls) {
        SCOPED_TRACE(c.entry);
        // A new capture for each entry, because many expect the same text and a line logged by an
        // earlier one must not count.
        mivo::logging::LogCapture capture;
        c.call(host);
        // Runs what the call queued, so that a late effect or log line is there before the checks.
        host.runAll();
        // With an empty text only the unchanged lists below are checked, not the log.
        if (*c.logged != '\0') {
            EXPECT_FALSE(capture.withMessage(c.logged).empty());
        }
        EXPECT_EQ(storetest::idsOf(host.store()->getCallHistoryItems()), storedBefore);
        // No chat is ever recorded here, so any entry that stored one from a null argument would
        // show.
        EXPECT_TRUE(host.store()->getRecentChatHistoryItems()->empty());
        EXPECT_EQ(host.service()->getCallEvents()->size(), publishedBefore);
    }
    std::cout << "[ hostile ] null arguments tried: " << std::size(calls) << " entries" << std::endl;
}

} // namespace
} // namespace reliability
