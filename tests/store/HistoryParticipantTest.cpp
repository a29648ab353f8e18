// Participants share their texts with their copies until one of them is written.
#include "mivocommunicationhistory/HistoryParticipant.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using mivo::HistoryParticipant;

// Seven setters run, and each call builds a fresh participant. Two results are therefore equal in
// text but share nothing, which the tests below rely on.
HistoryParticipant everyFieldSet() {
    HistoryParticipant participant;
    participant.setJid("bob@example.com");
    participant.setDisplayName("Bob");
    participant.setNameFromConversation("Bobby");
    participant.setNumberFromConversation("+15550100");
    participant.setHuntGroup("sales");
    participant.setLineID("3");
    participant.setPhoneType(mivo::HistoryPhoneTypeWork);
    return participant;
}

// Each row pairs one setter with the getter that proves it ran. A new setter needs a row here and
// a value in everyFieldSet(), or its copy-on-write goes unchecked.
TEST(HistoryParticipant, EverySetterChangesTheCopyWrittenAndNoOther) {
    struct Field {
        const char* name;
        std::function<void(HistoryParticipant&)> write;
        std::function<bool(const HistoryParticipant&)> written;
    };
    // "x" and the fax type differ from what everyFieldSet() stores, so written() is false until
    // that row's setter has run. With an equal value, the checks on original and assigned would
    // fail.
    const std::vector<Field> fields = {
        {"jid", [](auto& p) { p.setJid("x"); }, [](const auto& p) { return p.getJid() == "x"; }},
        {"display name", [](auto& p) { p.setDisplayName("x"); }, [](const auto& p) { return p.getDisplayName() == "x"; }},
        {"name from conversation", [](auto& p) { p.setNameFromConversation("x"); },
         [](const auto& p) { return p.getNameFromConversation() == "x"; }},
        {"number", [](auto& p) { p.setNumberFromConversation("x"); }, [](const auto& p) { return p.GetNumber() == "x"; }},
        {"hunt group", [](auto& p) { p.setHuntGroup("x"); }, [](const auto& p) { return p.getHuntGroup() == "x"; }},
        {"line id", [](auto& p) { p.setLineID("x"); }, [](const auto& p) { return p.getLineID() == "x"; }},
        {"phone type", [](auto& p) { p.setPhoneType(mivo::HistoryPhoneTypeFax); },
         [](const auto& p) { return p.getPhoneType() == mivo::HistoryPhoneTypeFax; }},
    };
    for (const auto& field : fields) {
        SCOPED_TRACE(field.name);
        // Built anew for each row, so every setter is the first write to texts that three holders
        // still share.
        const HistoryParticipant original = everyFieldSet();
        HistoryParticipant copy = original;
        // Default-constructed first, so that copy assignment is exercised as well as the copy
        // construction above.
        HistoryParticipant assigned;
        assigned = original;
        EXPECT_TRUE(copy.sharesFieldsWith(original));
        EXPECT_TRUE(assigned.sharesFieldsWith(original));

        field.write(copy);

        EXPECT_TRUE(field.written(copy));
        EXPECT_FALSE(field.written(original));
        EXPECT_FALSE(field.written(assigned));
        EXPECT_FALSE(copy.sharesFieldsWith(original));
        EXPECT_NE(copy, original);
        // Comparing with a whole fresh participant catches a stray change in any compared field,
        // not just the one that written() reads.
        EXPECT_EQ(assigned, everyFieldSet());
    }
}

TEST(HistoryParticipant, AnEmptyParticipantReadsEmptyAndEqualsAnotherWithEqualTexts) {
    const HistoryParticipant empty;
    EXPECT_EQ(empty.getJid(), "");
    EXPECT_EQ(empty.getLineID(), "");
    EXPECT_EQ(empty.getPhoneType(), mivo::HistoryPhoneTypeUnknown);
    // Writing an empty text still leaves the participant equal to one never written: equality goes
    // by the texts.
    HistoryParticipant cleared;
    cleared.setJid("");
    EXPECT_EQ(cleared, empty);
    EXPECT_EQ(everyFieldSet(), everyFieldSet());
    EXPECT_FALSE(everyFieldSet().sharesFieldsWith(everyFieldSet()));

    // A moved-from participant reads as empty; the one moved to has the texts.
    HistoryParticipant moved = everyFieldSet();
    HistoryParticipant target = std::move(moved);
    EXPECT_EQ(target.getJid(), "bob@example.com");
    EXPECT_EQ(moved.getJid(), "");  // NOLINT(bugprone-use-after-move): the moved-from state is the point
}

TEST(HistoryParticipant, CopiesOfOneParticipantMayBeWrittenAndDroppedOnSeveralThreads) {
    const HistoryParticipant shared = everyFieldSet();
    constexpr int kThreads = 4;
    constexpr int kRounds = 2000;
    std::vector<std::thread> threads;
    // One slot per thread, sized before any thread starts, so the threads count without a lock.
    std::vector<int> mismatches(kThreads, 0);
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value because the loop goes on changing it while the threads run.
        threads.emplace_back([&, t] {
            for (int round = 0; round < kRounds; ++round) {
                HistoryParticipant mine = shared;
                HistoryParticipant kept = mine;
                // First write while kept and shared still use the same texts; kept must go on
                // reading the old jid.
                mine.setJid("thread-" + std::to_string(t));
                mine.setLineID(std::to_string(round));  // written in place: the block is its own now
                if (kept.getJid() != "bob@example.com" || mine.getLineID() != std::to_string(round)) {
                    ++mismatches[t];
                }
            }
        });
    }
    // Joining comes before mismatches is read, and before the locals the threads refer to go away.
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(mismatches, std::vector<int>(kThreads, 0));
    EXPECT_EQ(shared, everyFieldSet());
}

} // namespace
