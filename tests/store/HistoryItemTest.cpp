// Records given their participants as read: objects made once on first use, shared by copies,
// and the look at them that makes none.
#include "mivocommunicationhistory/HistoryItem.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using mivo::HistoryItem;
using mivo::HistoryParticipant;

// Turns plain participant values into records and checks when shared objects appear for them.
// asRead() packs an optional local participant and an optional list into the read-only form that
// setReadParticipants() takes, and visitedJids() walks a record without calling its getters. The
// tests compare that walk with what getLocalParticipant() and getRemoteParticipants() return, for
// copies, for absent or empty input, and for two threads asking the same records.
HistoryParticipant party(const std::string& jid) {
    HistoryParticipant participant;
    participant.setJid(jid);
    return participant;
}

// An empty optional means nothing was read, which differs from a list that was read and has no
// entries: std::nullopt for the remotes ends as "none" in visitedJids(), an empty vector as "".
std::shared_ptr<const HistoryItem::ReadParticipants> asRead(std::optional<HistoryParticipant> local,
                                                           std::optional<std::vector<HistoryParticipant>> remotes) {
    auto read = std::make_shared<HistoryItem::ReadParticipants>();
    read->local = std::move(local);
    read->remotes = std::move(remotes);
    return read;
}

/// The jids forEachRemoteParticipant visits ("-" for an empty slot); "none" without a list.
std::string visitedJids(const HistoryItem& record) {
    std::string jids;
    std::size_t visited = 0;
    const bool hasList = record.forEachRemoteParticipant([&](const HistoryParticipant* participant) {
        jids += (participant ? participant->getJid() : "-") + ";";
        ++visited;
    });
    // Runs on every walk, so the count has to agree with the visits for a missing list (0) and for
    // null slots, which count as visited.
    EXPECT_EQ(record.remoteParticipantCount(), visited);
    return hasList ? jids : "none";
}

TEST(HistoryItemParticipants, ReadParticipantsBecomeObjectsOnceThatCopiesShare) {
    HistoryItem record;
    record.setReadParticipants(asRead(party("alice"), std::vector<HistoryParticipant>{party("bob"), party("carol")}));
    // Peek and walk come before the first getter call; once a getter has run, the objects exist
    // and these lines would no longer cover the state as read.
    EXPECT_EQ(record.peekLocalParticipant()->getJid(), "alice");
    EXPECT_EQ(visitedJids(record), "bob;carol;");

    const auto local = record.getLocalParticipant();
    const auto remotes = record.getRemoteParticipants();
    ASSERT_TRUE(local && remotes);
    // Comparing shared pointers compares addresses, so a second object with an equal jid would
    // fail here.
    EXPECT_EQ(record.getLocalParticipant(), local);
    EXPECT_EQ(record.getRemoteParticipants(), remotes);
    EXPECT_EQ(record.peekLocalParticipant(), local.get());

    const HistoryItem copy = record;
    EXPECT_EQ(copy.getLocalParticipant(), local);
    EXPECT_EQ(copy.getRemoteParticipants(), remotes);

    // The objects are the record's own: a change shows in its look, and not in what was read.
    local->setJid("changed");
    // The getter hands out the record's own list, not a copy of it, so the null slot shows up in
    // the next walk as "-;".
    remotes->push_back(nullptr);
    EXPECT_EQ(record.peekLocalParticipant()->getJid(), "changed");
    EXPECT_EQ(visitedJids(record), "bob;carol;-;");
    // Replaces the pointer in this record only; the copy goes on holding the earlier object.
    record.setLocalParticipant(nullptr);
    EXPECT_EQ(record.peekLocalParticipant(), nullptr);
    EXPECT_EQ(copy.getLocalParticipant(), local);
}

TEST(HistoryItemParticipants, WhatWasReadDecidesWhichParticipantsAndListExist) {
    struct Case {
        const char* name;
        std::shared_ptr<const HistoryItem::ReadParticipants> read;  // null: never given any
        bool local;
        bool list;
        std::string visited;
    };
    const Case cases[] = {
        {"never read", nullptr, false, false, "none"},
        {"nothing read", asRead(std::nullopt, std::nullopt), false, false, "none"},
        {"an empty list", asRead(std::nullopt, std::vector<HistoryParticipant>{}), false, true, ""},
        {"only a local participant", asRead(party("alice"), std::nullopt), true, false, "none"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HistoryItem record;
        // A null `read` skips the setter, so the record stays as default-constructed.
        if (c.read) {
            record.setReadParticipants(c.read);
        }
        EXPECT_EQ(visitedJids(record), c.visited);
        EXPECT_EQ(record.peekLocalParticipant() != nullptr, c.local);
        EXPECT_EQ(record.getLocalParticipant() != nullptr, c.local);
        const auto remotes = record.getRemoteParticipants();
        EXPECT_EQ(remotes != nullptr, c.list);
        if (remotes) {
            EXPECT_TRUE(remotes->empty());
        }
    }
}

TEST(HistoryItemParticipants, ThreadsAskingAtOnceGetTheSameObjects) {
    const auto read = asRead(party("alice"), std::vector<HistoryParticipant>{party("bob")});
    // Each record is one more chance for both threads to ask first, and all 500 start from the
    // same read data.
    std::vector<HistoryItem> records(500);
    for (auto& record : records) {
        record.setReadParticipants(read);
    }
    // Sized up front, one vector per thread: neither thread reallocates or writes what the other
    // uses, and they are compared only after the join.
    std::vector<std::shared_ptr<HistoryParticipant>> first(records.size());
    std::vector<std::shared_ptr<HistoryParticipant>> second(records.size());
    std::thread other([&] {
        for (std::size_t i = 0; i < records.size(); ++i) {
            second[i] = records[i].getLocalParticipant();
        }
    });
    for (std::size_t i = 0; i < records.size(); ++i) {
        first[i] = records[i].getLocalParticipant();
    }
    other.join();
    for (std::size_t i = 0; i < records.size(); ++i) {
        ASSERT_EQ(first[i], second[i]) << i;
        ASSERT_EQ(first[i]->getJid(), "alice");
    }
}

} // namespace
