// Participant commands on the adapter, checked in the store.
#include "PluginHost.h"
#include "RecordingTestSupport.h"

#include "featuresets/adapters/CommunicationServiceAdapter/CommunicationHistoryAdapter.h"
#include "mivologger/LogCapture.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

using namespace MivoUnified;
using testsupport::contactList;
using testsupport::makeContact;
using testsupport::PluginHost;
using testsupport::remoteJids;

namespace {

/// A stored participant as "jid/display name/number", or "-" for none.
std::string describe(const std::shared_ptr<mivo::HistoryParticipant>& participant) {
    if (!participant) {
        return "-";
    }
    return participant->getJid() + "/" + participant->getDisplayName() + "/" + participant->GetNumber();
}

// Keeps the stored order, which makes the position of a participant part of each comparison. A
// record without a list gives an empty vector, just like one with an empty list.
std::vector<std::string> describeRemotes(const mivo::HistoryItem& record) {
    std::vector<std::string> remotes;
    if (auto list = record.getRemoteParticipants()) {
        for (const auto& participant : *list) {
            remotes.push_back(describe(participant));
        }
    }
    return remotes;
}

/// Records a call with Bob (number 5551234) at date 100 and gives its stored id (0 when not stored).
long long recordCallWithBob(PluginHost& host) {
    host.adapter()->AddCallHistoryEvent(contactList({makeContact("bob@example.com", "Bob")}), 100, 100, 30,
                                        CommunicationHistoryCallTypeEnum::CallTypePlaced, false, "5551234", "",
                                        PhoneNumberTypeEnum::PhoneNumberWork,
                                        CommunicationHistoryCallProtocolTypeEnum::CallProtocolUnknown);
    // The command's queued work has to run before the store is read. The record is then found by
    // its date, because the test does not get the id from the command.
    host.runAll();
    auto recorded = testsupport::recordAt(*host.store(), 100);
    // A result of 0 makes the callers' ASSERT_GT stop the test before any command is sent with a
    // useless id.
    return recorded ? recorded->getId() : 0;
}

// The steps work on one stored event and each begins with what the previous one left, so they
// cannot be reordered or run alone. Updating by number 5551234, for example, puts Dave in Bob's
// place at the front of the list, and the later steps expect him there without a number.
TEST(ParticipantsCommands, ChangeTheParticipantsOfAStoredEvent) {
    PluginHost host;
    host.inject();
    host.start();
    const long long id = recordCallWithBob(host);
    ASSERT_GT(id, 0);
    auto adapter = host.adapter();
    const auto carol = makeContact("carol@example.com", "Carol");
    const auto dave = makeContact("dave@example.com", "Dave");

    // Both sides are given for every step, so a command that also changes the side it was not
    // meant for is noticed.
    struct Step {
        const char* name;
        std::function<void()> command;
        std::string local;
        std::vector<std::string> remotes;
    };
    // The commands capture the id, the adapter and the contacts by reference, which holds because
    // they run while those locals are still in scope. The two commands with an empty number expect
    // exactly the state of the step before them.
    const Step steps[] = {
        {"add a remote party", [&] { adapter->AddRemoteParticipant(id, carol); }, "alice@example.com/Alice/",
         {"bob@example.com/Bob/5551234", "carol@example.com/Carol/"}},
        {"update a remote party by jid", [&] { adapter->UpdateRemoteParticipant(id, makeContact("carol@example.com", "Caro")); },
         "alice@example.com/Alice/", {"bob@example.com/Bob/5551234", "carol@example.com/Caro/"}},
        {"update by number without a number does nothing", [&] { adapter->UpdateRemoteParticipantByNumber(id, dave, ""); },
         "alice@example.com/Alice/", {"bob@example.com/Bob/5551234", "carol@example.com/Caro/"}},
        {"update by number", [&] { adapter->UpdateRemoteParticipantByNumber(id, dave, "5551234"); },
         "alice@example.com/Alice/", {"dave@example.com/Dave/", "carol@example.com/Caro/"}},
        {"remove a remote party", [&] { adapter->RemoveRemoteParticipant(id, carol); }, "alice@example.com/Alice/",
         {"dave@example.com/Dave/"}},
        {"remove by number without a number does nothing", [&] { adapter->RemoveRemoteParticipantByNumber(id, ""); },
         "alice@example.com/Alice/", {"dave@example.com/Dave/"}},
        {"remove the local side", [&] { adapter->RemoveLocalParticipant(id); }, "-", {"dave@example.com/Dave/"}},
        {"add a local side", [&] { adapter->AddLocalParticipant(id, carol); }, "carol@example.com/Carol/",
         {"dave@example.com/Dave/"}},
        {"update the local side", [&] { adapter->UpdateLocalParticipant(id, makeContact("alice@example.com", "Alice")); },
         "alice@example.com/Alice/", {"dave@example.com/Dave/"}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.command();
        // Each command is carried through before the next one is sent; otherwise the store could
        // not be compared step by step.
        host.runAll();
        auto record = testsupport::recordAt(*host.store(), 100);
        // The record is dereferenced below, so a missing one has to end the test here.
        ASSERT_TRUE(record);
        EXPECT_EQ(describe(record->getLocalParticipant()), step.local);
        EXPECT_EQ(describeRemotes(*record), step.remotes);
    }
}

// Covers removal with a number that matches. The step list above cannot do so, because the entry
// with 5551234 has been replaced by Dave's, which has no number, by the time its removal step
// runs.
TEST(ParticipantsCommands, RemoveByNumberRemovesThePartyWithThatNumber) {
    PluginHost host;
    host.inject();
    host.start();
    const long long id = recordCallWithBob(host);
    ASSERT_GT(id, 0);

    host.adapter()->AddRemoteParticipant(id, makeContact("carol@example.com", "Carol"));
    // Sent without running the queued work in between, so the result also depends on the addition
    // and the removal both taking effect. Number 5551234 is Bob's, which leaves Carol alone.
    host.adapter()->RemoveRemoteParticipantByNumber(id, "5551234");
    host.runAll();

    auto record = testsupport::recordAt(*host.store(), 100);
    ASSERT_TRUE(record);
    EXPECT_EQ(remoteJids(*record), std::vector<std::string>{"carol@example.com"});
}

// Each of the six commands that take a contact gets a null one. They must log the refusal once
// each and leave no work behind. No call is recorded first, as id 1 should never be looked up.
TEST(ParticipantsCommands, ACommandWithoutContactIsRefused) {
    mivo::logging::LogCapture log;
    PluginHost host;
    host.inject();
    host.start();
    auto adapter = host.adapter();

    adapter->AddLocalParticipant(1, nullptr);
    adapter->AddRemoteParticipant(1, nullptr);
    adapter->UpdateLocalParticipant(1, nullptr);
    adapter->UpdateRemoteParticipant(1, nullptr);
    adapter->UpdateRemoteParticipantByNumber(1, nullptr, "5551234");
    adapter->RemoveRemoteParticipant(1, nullptr);

    EXPECT_EQ(log.withMessage("Contact is NULL").size(), 6u);
    // Read without a runAll before it, so a command that had been queued despite the refusal would
    // still be counted.
    EXPECT_EQ(host.background->pendingCount(), 0u);
}

} // namespace
