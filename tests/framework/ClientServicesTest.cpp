// The in-process client services: contact lookups and their index, number translation, devices,
// reset-data callbacks and configuration.
#include "ServicesFramework/InProcessConfigFeatureSet.h"
#include "ServicesFramework/InProcessContactService.h"
#include "ServicesFramework/InProcessSystemService.h"
#include "ServicesFramework/InProcessTelephonyService.h"
#include "ServicesFramework/PhoneNumberText.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace MivoUnified;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

std::string jidOf(const std::shared_ptr<Contact>& contact) {
    return contact ? contact->getContactJid() : "(none)";
}

/// Keeps only the digits, as a host's dial plan might.
std::string keepDigits(const std::string& number) {
    std::string digits;
    // Turns "+1 555 0100" into "15550100"; a text without digits becomes empty.
    std::copy_if(number.begin(), number.end(), std::back_inserter(digits), [](char c) { return c >= '0' && c <= '9'; });
    return digits;
}

// Two contacts, of whom only Bob has a SIP URI. The normaliser is set after they were added, so
// number lookups in the tests using this also depend on held numbers being keyed anew.
std::shared_ptr<InProcessContactService> filledContacts() {
    auto service = std::make_shared<InProcessContactService>();
    service->addContact(std::make_shared<SimpleContact>("bob@example.com", "Bob", std::vector<std::string>{"+1 555 0100"},
                                                        std::vector<std::string>{"sip:bob@voip.example.com"}));
    service->addContact(std::make_shared<SimpleContact>("carol@example.com", "Carol",
                                                        std::vector<std::string>{"5550200"}));
    service->setNumberNormaliser(keepDigits);
    return service;
}

TEST(InProcessContactServiceTest, LookupsMatchAddressesWithoutLetterCaseAndNumbersAfterNormalising) {
    auto service = filledContacts();
    struct Case {
        const char* label;
        std::shared_ptr<Contact> found;
        const char* expectedJid;
    };
    // The lookups run while this table is built; the loop only compares their results. "(1) 555
    // 0100" and Bob's "+1 555 0100" both reduce to "15550100". The last row finds nobody although
    // the name fits, as this lookup doesn't go by name.
    const Case cases[] = {
        {"jid, other case", service->getContactByJid("BOB@Example.com"), "bob@example.com"},
        {"jid given as a SIP URI", service->getContactByJid("SIP:bob@voip.example.com"), "bob@example.com"},
        {"extended jid lookup", service->getContactByJidEx("carol@EXAMPLE.com", "", false), "carol@example.com"},
        {"uri", service->getContactByUri("sip:bob@voip.example.com"), "bob@example.com"},
        {"empty jid matches nobody", service->getContactByJid(""), "(none)"},
        {"unknown jid", service->getContactByJid("dave@example.com"), "(none)"},
        // The SIP URI wins over a number that belongs to someone else.
        {"uri before number", service->getContactByUriAndNumber("sip:bob@voip.example.com", "5550200", ""),
         "bob@example.com"},
        {"number when the uri is unknown", service->getContactByUriAndNumber("sip:x@y", "555-0200", ""),
         "carol@example.com"},
        {"number alone, normalised", service->getContactByUriAndNumber("", "(1) 555 0100", ""), "bob@example.com"},
        {"neither", service->getContactByUriAndNumber("", "", "Bob"), "(none)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(jidOf(c.found), c.expectedJid) << c.label;
    }
}

TEST(InProcessContactServiceTest, GetOrCreateFindsByUriNumberOrNameAndRemembersWhatItCreates) {
    auto service = filledContacts();
    EXPECT_EQ(jidOf(service->getOrCreateContact("CAROL@example.com", "", "", false)), "carol@example.com");
    EXPECT_EQ(jidOf(service->getOrCreateContact("", "+15550100", "", false)), "bob@example.com");
    EXPECT_EQ(jidOf(service->getOrCreateContact("", "", "Carol", false)), "carol@example.com");
    // With the last argument false, an unknown caller gives null and nothing is added.
    EXPECT_EQ(service->getOrCreateContact("", "999", "Stranger", false), nullptr);

    auto created = service->getOrCreateContact("", "999", "Stranger", true);
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(created->getContactDisplayName(), "Stranger");
    // Found by the number alone this time, and as the same object, not an equal one. The count
    // below is the two contacts of the book plus this one.
    EXPECT_EQ(service->getOrCreateContact("", "999", "", false), created) << "an ad-hoc contact is kept";
    EXPECT_EQ(service->contacts().size(), 3u);
}

TEST(InProcessContactServiceTest, AdHocContactsAreFoundWhileHeldAndReleasedAfter) {
    auto service = filledContacts();
    // Observes the contact without keeping it alive, which a shared_ptr here would do.
    std::weak_ptr<Contact> released;
    {
        auto created = service->getOrCreateContact("", "999", "Stranger", true);
        ASSERT_NE(created, nullptr);
        released = created;
        // "9-9-9" normalises to "999". Creating is allowed in this call, so getting the same
        // object back shows that the search comes first.
        EXPECT_EQ(service->getOrCreateContact("", "9-9-9", "", true), created) << "found by its number while held";
        EXPECT_EQ(service->getOrCreateContact("", "", "Stranger", true), created) << "and by its name";
        EXPECT_EQ(service->contacts().size(), 3u);
    }
    // The only strong reference ended with the block, so the contact is gone and the count falls
    // from 3 back to 2.
    EXPECT_TRUE(released.expired()) << "the service itself does not keep a contact it made";
    EXPECT_EQ(service->contacts().size(), 2u);
    EXPECT_EQ(service->getOrCreateContact("", "999", "", false), nullptr);
    EXPECT_EQ(jidOf(service->getContactByUriAndNumber("", "5550200", "")), "carol@example.com")
        << "contacts the host added stay";
}

TEST(InProcessContactServiceTest, LookupsGiveTheEarliestAddedLiveContactAmongMany) {
    InProcessContactService service;
    // Enough contacts made and dropped that the released ones are swept out more than once.
    std::vector<std::shared_ptr<Contact>> kept;
    // Keeps the contacts for i = 3, 10, 17 and so on, 43 of the 300, and lets the others go at the
    // end of each round. The first two kept therefore have the numbers 1003 and 1010, which the
    // lookups below rely on.
    for (int i = 0; i < 300; ++i) {
        auto contact = service.getOrCreateContact("", std::to_string(1000 + i), "", true);
        if (i % 7 == 3) {
            kept.push_back(contact);
        }
    }
    EXPECT_EQ(service.contacts().size(), kept.size());
    EXPECT_EQ(service.getOrCreateContact("", "1003", "", false), kept[0]);
    EXPECT_EQ(service.getOrCreateContact("", "1010", "", false), kept[1]);
    EXPECT_EQ(service.getOrCreateContact("", "1004", "", false), nullptr) << "released with its last holder";

    // Under one name: the released ones made before are passed over for the earliest one alive.
    for (int i = 0; i < 100; ++i) {
        // The result is dropped at the end of the statement, so each round leaves behind one more
        // released contact under the same name.
        EXPECT_NE(service.getOrCreateContact("", "", "Caller", true), nullptr);
    }
    auto held = service.getOrCreateContact("", "", "Caller", true);
    service.addContact(std::make_shared<SimpleContact>("caller@example.com", "Caller"));
    // Two living contacts now share the name, and the one made first wins although the other was
    // added by the host. Once it is released, the next lookup moves on to the later one.
    EXPECT_EQ(service.getOrCreateContact("", "", "Caller", false), held);
    held.reset();
    EXPECT_EQ(jidOf(service.getOrCreateContact("", "", "Caller", false)), "caller@example.com");
}

TEST(InProcessContactServiceTest, NormalisesOnlyTheNumberAskedForWhateverTheBookHolds) {
    InProcessContactService service;
    std::atomic<int> normalised{0};
    service.setNumberNormaliser([&](const std::string& number) {
        ++normalised;
        return number;
    });
    for (int i = 0; i < 500; ++i) {
        service.addContact(std::make_shared<SimpleContact>("c" + std::to_string(i) + "@example.com", "",
                                                           std::vector<std::string>{std::to_string(5550000 + i)}));
    }
    // Adding contacts normalises their numbers too, so the count restarts here to cover the
    // lookups alone.
    normalised = 0;
    EXPECT_EQ(jidOf(service.getContactByUriAndNumber("", "5550499", "")), "c499@example.com");
    // The book holds 5550000 to 5550499, so this number is unknown. A miss must cost one
    // normalisation as well, not a walk through all 500 contacts.
    EXPECT_EQ(service.getOrCreateContact("", "5550700", "", false), nullptr);
    EXPECT_EQ(normalised.load(), 2);
}

TEST(InProcessContactServiceTest, ANewNormaliserAppliesToTheNumbersAlreadyHeld) {
    InProcessContactService service;
    service.addContact(std::make_shared<SimpleContact>("bob@example.com", "Bob", std::vector<std::string>{"555-0100"}));
    EXPECT_EQ(service.getContactByUriAndNumber("", "5550100", ""), nullptr) << "exact text at first";
    // Held numbers are keyed again from their original text, so "555-0100" is now found as
    // "5550100". That text has to be kept, because the empty normaliser set further down brings
    // the exact match back.
    service.setNumberNormaliser(keepDigits);
    EXPECT_EQ(jidOf(service.getContactByUriAndNumber("", "5550100", "")), "bob@example.com");
    service.setNumberNormaliser({});
    EXPECT_EQ(service.getContactByUriAndNumber("", "5550100", ""), nullptr) << "exact text again";
    EXPECT_EQ(jidOf(service.getContactByUriAndNumber("", "555-0100", "")), "bob@example.com");
}

TEST(InProcessContactServiceTest, RemoveContactTakesEveryContactWithTheJidAndNoOther) {
    auto service = filledContacts();
    // Same jid in another case, so one removal has to take both contacts.
    service->addContact(std::make_shared<SimpleContact>("BOB@example.com", "Bob again"));
    // Has Bob's jid as a SIP URI only: not removed with him.
    service->addContact(std::make_shared<SimpleContact>("dave@example.com", "Dave", std::vector<std::string>{},
                                                        std::vector<std::string>{"bob@example.com"}));
    service->removeContact("Bob@Example.com");

    std::vector<std::string> left;
    for (const auto& contact : service->contacts()) {
        left.push_back(contact->jid());
    }
    EXPECT_THAT(left, ElementsAre("carol@example.com", "dave@example.com"));
    // With both Bobs gone, the lookup falls through to Dave, who has that address as a SIP URI.
    // Before the removal Bob's own jid was there to match.
    EXPECT_EQ(jidOf(service->getContactByJid("bob@example.com")), "dave@example.com");
    EXPECT_EQ(service->getContactByUriAndNumber("", "+1 555 0100", ""), nullptr) << "his number went with him";
}

TEST(InProcessContactServiceTest, CallersAtOnceWithTheSameNewDetailsShareOneContact) {
    InProcessContactService service;
    constexpr int kThreads = 4;
    constexpr int kNumbers = 200;
    // Sized before the threads start, and each thread writes only to its own row, so no lock is
    // needed. The rows also keep the contacts alive until they are compared; otherwise a released
    // contact could be made anew.
    std::vector<std::vector<std::shared_ptr<Contact>>> got(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kNumbers; ++i) {
                got[t].push_back(service.getOrCreateContact("", std::to_string(4000 + i), "", true));
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    for (int t = 1; t < kThreads; ++t) {
        // Compares pointers, so equal rows mean the very same objects in the same order.
        EXPECT_EQ(got[t], got[0]) << "thread " << t;
    }
    // The four threads ask 800 times in all, but only 200 contacts may exist.
    EXPECT_EQ(service.contacts().size(), static_cast<std::size_t>(kNumbers));
}

// A contact whose numbers are being normalised when the normaliser is replaced is keyed by the
// new one: its add is held inside the old normaliser while the replacement is made.
TEST(InProcessContactServiceTest, AContactAddedWhileTheNormaliserIsReplacedIsKeyedByTheNewOne) {
    InProcessContactService service;
    std::promise<void> entered;
    std::promise<void> release;
    // Shared because the lambda is stored in a std::function, which needs a copyable callable; a
    // plain future can only be moved.
    auto released = release.get_future().share();
    service.setNumberNormaliser([&entered, released](const std::string& number) {
        if (number == "555-0000") {
            // A promise can be fulfilled only once, so the old normaliser must see this number a
            // single time. A second call would throw.
            entered.set_value();
            released.wait();
        }
        return number;
    });
    std::thread adder([&] {
        service.addContact(std::make_shared<SimpleContact>("held@example.com", "", std::vector<std::string>{"555-0000"}));
    });
    // Waits until the adding thread is inside the old normaliser, so the replacement is sure to
    // fall in the middle of the add.
    entered.get_future().wait();
    // This has to return while the other thread is still held, since the release comes after it.
    // If the service kept its lock while calling a normaliser, the test would hang here.
    service.setNumberNormaliser(keepDigits);
    release.set_value();
    adder.join();

    EXPECT_EQ(jidOf(service.getContactByUriAndNumber("", "5550000", "")), "held@example.com");
}

TEST(PhoneNumberServicesTest, TextLongerThanAPhoneNumberIsNeitherTranslatedNorMatched) {
    // The limit is inclusive: a text of exactly the maximum length still counts as a number, one
    // character more does not.
    const std::string longest(kMaxPhoneNumberLength, '5');
    const std::string tooLong(kMaxPhoneNumberLength + 1, '5');
    InProcessTelephonyService telephony;
    std::vector<std::size_t> translated;
    telephony.setNumberTranslator([&](const std::string& number) {
        translated.push_back(number.size());
        return "+" + number;
    });
    InProcessContactService contacts;
    std::vector<std::size_t> normalised;
    contacts.setNumberNormaliser([&](const std::string& number) {
        normalised.push_back(number.size());
        return number;
    });
    contacts.addContact(std::make_shared<SimpleContact>("long@example.com", "", std::vector<std::string>{longest, tooLong}));
    // Drops what adding the contact recorded, so the list checked at the end covers the lookups
    // only.
    normalised.clear();

    EXPECT_EQ(telephony.translateNumber(longest), "+" + longest);
    EXPECT_EQ(telephony.translateNumber(tooLong), tooLong);
    EXPECT_EQ(jidOf(contacts.getContactByUriAndNumber("", longest, "")), "long@example.com");
    EXPECT_EQ(contacts.getContactByUriAndNumber("", tooLong, ""), nullptr);
    // The text is ignored as a number, so nobody matches and a new contact is made, although the
    // held one was given the very same text.
    auto created = std::dynamic_pointer_cast<SimpleContact>(contacts.getOrCreateContact("", tooLong, "", true));
    ASSERT_NE(created, nullptr);
    EXPECT_NE(created->jid(), "long@example.com");
    EXPECT_TRUE(created->numbers().empty()) << "the text is not kept as the new contact's number";

    // One entry each, of the longest permitted size: the overlong text never reached either
    // callback.
    EXPECT_THAT(translated, ElementsAre(longest.size()));
    EXPECT_THAT(normalised, ElementsAre(longest.size()));
}

TEST(InProcessContactServiceTest, RecordsEveryCallWithItsArguments) {
    auto service = filledContacts();
    service->getClientUser();
    service->getContactByJidEx("bob@example.com", "hint", true);
    service->getOrCreateContact("u", "n", "d", true);

    // Arguments are kept as text, flags included, in the order of the calls. Filling the book and
    // setting the normaliser leave no entry.
    EXPECT_THAT(service->calls(), ElementsAre(ServiceCall{"getClientUser", {}},
                                              ServiceCall{"getContactByJidEx", {"bob@example.com", "hint", "true"}},
                                              ServiceCall{"getOrCreateContact", {"u", "n", "d", "true"}}));
}

TEST(InProcessContactServiceTest, KeepsNoCallsWhileKeepingIsOffAndForgetsThoseKeptBefore) {
    auto service = filledContacts();
    service->getClientUser();
    service->setKeepingCalls(false);
    service->getContactByJid("bob@example.com");
    // Empty for two reasons: switching off discarded the earlier getClientUser, and the lookup
    // made since was not recorded.
    EXPECT_THAT(service->calls(), IsEmpty());

    service->setKeepingCalls(true);
    service->getClientUser();
    EXPECT_THAT(service->calls(), ElementsAre(ServiceCall{"getClientUser", {}}));
}

TEST(InProcessTelephonyServiceTest, TranslatesNumbersAndGivesTheSelectedDevicesLines) {
    InProcessTelephonyService service;
    EXPECT_EQ(service.translateNumber("0100"), "0100") << "identity until a translator is set";
    service.setNumberTranslator([](const std::string& number) { return "+49" + number; });
    EXPECT_EQ(service.translateNumber("0100"), "+490100");

    EXPECT_EQ(service.getSelectedDevice(), nullptr);
    auto device = std::make_shared<SimpleTelephonyDevice>();
    device->addLine(std::make_shared<SimpleTelephonyLine>(1, "100"));
    device->addLine(std::make_shared<SimpleTelephonyLine>(2, "200"));
    service.setSelectedDevice(device);

    auto selected = service.getSelectedDevice();
    ASSERT_NE(selected, nullptr);
    ASSERT_NE(selected->getLines(), nullptr);
    EXPECT_EQ(selected->getLines()->size(), 2u);
    // Lines are found by their id, not by position: id 2 gives the second line, and 3 gives null.
    ASSERT_NE(selected->getLineById(2), nullptr);
    EXPECT_EQ(selected->getLineById(2)->getLineNumber(), "200");
    EXPECT_EQ(selected->getLineById(3), nullptr);
    // Both translations count, also the one made before a translator was set.
    EXPECT_EQ(service.callsOf("translateNumber").size(), 2u);
}

class RecordingResetCallback : public ProviderResetDataCallback {
public:
    // The reason is stored before the hook runs, so it is kept even when the hook unregisters this
    // callback.
    void onResetData(int reason) override {
        reasons.push_back(reason);
        if (duringReset) {
            duringReset();
        }
    }
    std::vector<int> reasons;
    std::function<void()> duringReset;
};

TEST(InProcessSystemServiceTest, ResetUserDataCallsEveryRegisteredCallbackWithTheReason) {
    InProcessSystemService system;
    auto manager = system.getResetDataManager();
    ASSERT_NE(manager, nullptr);
    auto first = std::make_shared<RecordingResetCallback>();
    auto second = std::make_shared<RecordingResetCallback>();
    manager->addResetDataCallback(first);
    manager->addResetDataCallback(first);  // kept once
    manager->addResetDataCallback(second);
    // A callback may unregister itself from inside the reset: no lock is held during the call.
    second->duringReset = [&] { manager->removeResetDataCallback(second); };

    // The result is the number of callbacks called. Both run in the first reset, the one added
    // twice just once; the second callback removes itself during that reset, which leaves one for
    // the next.
    EXPECT_EQ(system.resetDataManager()->resetUserData(3), 2u);
    EXPECT_EQ(system.resetDataManager()->resetUserData(4), 1u);

    EXPECT_THAT(first->reasons, ElementsAre(3, 4));
    EXPECT_THAT(second->reasons, ElementsAre(3));
}

TEST(InProcessSystemServiceTest, ResetDataManagerCanBeSwitchedOff) {
    InProcessSystemService system;
    system.setResetDataManagerAvailable(false);
    EXPECT_EQ(system.getResetDataManager(), nullptr);
    system.setResetDataManagerAvailable(true);
    // Switching back on gives the same manager as before, so callbacks registered earlier are not
    // tied to a lost object.
    EXPECT_EQ(system.getResetDataManager(), system.resetDataManager());
}

TEST(InProcessConfigFeatureSetTest, GetValueFillsHeldKeysAndCanBeMadeToFail) {
    InProcessConfigFeatureSet config;
    config.setValue(L"LocalClientUserJID", L"alice@example.com");
    struct Case {
        const char* label;
        bool failWhileFilling;
        const wchar_t* key;
        bool expectedResult;
        const wchar_t* expectedValue;
    };
    // In the last row the value is filled and the call still reports failure, so a caller has to
    // go by the result and not by whether the text changed.
    const Case cases[] = {
        {"held key", false, L"LocalClientUserJID", true, L"alice@example.com"},
        {"missing key leaves the value alone", false, L"Other", false, L"untouched"},
        {"failing while filling", true, L"LocalClientUserJID", false, L"alice@example.com"},
    };
    for (const auto& c : cases) {
        config.setFailWhileFilling(c.failWhileFilling);
        // Set afresh for each row, so a value left over from the row before can't pass for one
        // that was filled.
        std::wstring value = L"untouched";
        EXPECT_EQ(config.getValue(c.key, value, false), c.expectedResult) << c.label;
        EXPECT_EQ(value, c.expectedValue) << c.label;
    }
    config.setFailWhileFilling(false);
    config.removeValue(L"LocalClientUserJID");
    std::wstring value;
    EXPECT_FALSE(config.getValue(L"LocalClientUserJID", value, false));
}

} // namespace
