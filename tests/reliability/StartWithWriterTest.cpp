// A start while callers record: the published lists equal the store with no further request.
#include "ReliabilityTestSupport.h"

#include "ServicesFramework/SimpleContact.h"
#include "mivologger/MivoLogger.h"
#include "services/impl/CommunicationHistoryServiceImpl.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <iostream>
#include <random>
#include <set>
#include <thread>
#include <vector>

namespace reliability {
namespace {

using namespace MivoUnified;

// Starts the feature set again and again while a second thread records calls and chats, then
// checks that the published lists hold exactly what the store holds. Each round starts the writer,
// starts the host after a random delay, ends the writer, waits for quiet, compares, and stops the
// host for the next round. Rows are sorted by id first, so list order plays no part in the
// comparison.
std::vector<Row> byId(std::vector<Row> rows) {
    std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.id < b.id; });
    return rows;
}

/// Ids that a list holds more than once.
std::vector<std::int32_t> repeatedIds(const std::vector<Row>& rows) {
    // An id is added once for each extra occurrence: 5, 7, 5, 5 gives 5, 5.
    std::set<std::int32_t> seen;
    std::vector<std::int32_t> repeated;
    for (const auto& row : rows) {
        if (!seen.insert(row.id).second) {
            repeated.push_back(row.id);
        }
    }
    return repeated;
}

TEST(StartWithWriter, PublishedListsEqualTheStoreWithNoFurtherRequest) {
    constexpr int kRounds = 20;
    const std::uint32_t seed = seedFromEnvironment("start with writer");
    // Declared before the host and so destroyed after it, which means a hang in the host's
    // shutdown is caught as well.
    Watchdog watchdog("the start-with-writer test", std::chrono::seconds(240));
    // Calls recorded while the feature set is stopped are refused with a log line by design.
    mivo::logging::setMinimumLevel(MIVO_LOG_FATAL);
    ThreadedHost host;
    host.inject();
    auto adapter = host.adapter();
    ASSERT_TRUE(adapter);
    const auto bob = std::make_shared<SimpleContact>("bob@example.com", "Bob", std::vector<std::string>{"+15550100"});
    auto contacts = std::make_shared<std::vector<std::shared_ptr<Contact>>>(1, bob);
    // Shared by all rounds and never reset, so each recorded event has its own date and each chat
    // peer its own address.
    std::atomic<std::int64_t> nextDate{1700000000LL};

    std::mt19937 random(seed);
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        std::atomic<bool> stop{false};
        // Records calls and chats in bursts, and asks for the lists now and then, from the moment
        // before the start until well after it.
        std::thread writer([&, writerSeed = static_cast<std::uint32_t>(random())] {
            // The writer has its own generator, seeded on the test's thread, because the two
            // threads must not share one. The seed repeats the choices made, not how the threads
            // interleave.
            std::mt19937 own(writerSeed);
            while (!stop) {
                // A burst has 1 to 20 events, about a quarter of them chats.
                for (int burst = 1 + static_cast<int>(own() % 20); burst > 0; --burst) {
                    const std::int64_t date = nextDate++;
                    if (own() % 4 == 0) {
                        auto peer = std::make_shared<SimpleContact>("peer" + std::to_string(date) + "@example.com",
                                                                    "Peer", std::vector<std::string>{});
                        adapter->AddRecentChatsEvent(std::make_shared<std::vector<std::shared_ptr<Contact>>>(1, peer),
                                                     date);
                    } else {
                        adapter->AddCallHistoryEvent(contacts, date, date + 1, 30,
                                                     CommunicationHistoryCallTypeEnum::CallTypeReceived, false,
                                                     "+15550100", "", PhoneNumberTypeEnum::PhoneNumberWork,
                                                     CommunicationHistoryCallProtocolTypeEnum::CallProtocolSoftPhone);
                    }
                }
                if (own() % 8 == 0) {
                    adapter->RequestEvents();
                }
                std::this_thread::sleep_for(std::chrono::microseconds(own() % 500));
            }
        });
        // Waits 0 to 1999 microseconds, so the start meets the writer at a different point in each
        // round.
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 2000));
        host.start();
        std::this_thread::sleep_for(std::chrono::milliseconds(1 + random() % 10));
        // The order matters: the writer must have ended before quiesce, or it could record more
        // between the wait and the comparison.
        stop = true;
        writer.join();
        host.quiesce();

        const auto [calls, chats] = publishedRows(host);
        auto store = host.store();
        ASSERT_TRUE(store);
        const auto storedCalls = store->getCallHistoryItems();
        const auto storedChats = store->getRecentChatHistoryItems();
        ASSERT_TRUE(storedCalls && storedChats);
        // Comparing the lists below would also catch a duplicate, but this names the repeated ids
        // directly.
        EXPECT_EQ(repeatedIds(calls), std::vector<std::int32_t>{}) << "a call published twice";
        EXPECT_EQ(repeatedIds(chats), std::vector<std::int32_t>{}) << "a chat published twice";
        EXPECT_EQ(byId(calls), byId(rowsOf(*storedCalls)));
        EXPECT_EQ(byId(chats), byId(rowsOf(*storedChats)));
        // The first bad round ends the test, so later rounds don't bury its output; the host's
        // destructor then does the stopping.
        if (::testing::Test::HasFailure()) {
            break;
        }
        host.stop();
        // Lets the stop finish, so that the next round's writer begins against a stopped feature
        // set.
        host.quiesce();
    }
    mivo::logging::setMinimumLevel(MIVO_LOG_INFO);
}

} // namespace
} // namespace reliability
