// Two hosts of the plug-in, in two processes, on one user's history: what one records, changes,
// purges or resets reaches the other's published lists with no request, each event once, and a
// reset in one is not undone by the other.
#include "ReliabilityTestSupport.h"

#include "NerraCoreUtils/FileUtils.h"
#include "ServicesFramework/SimpleContact.h"
#include "ForkedPeer.h"
#include "TempDirectory.h"
#include "mivocommunicationhistory/HistoryManager.h"
#include "mivologger/MivoLogger.h"
#include "services/impl/CommunicationHistoryServiceImpl.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <vector>

namespace reliability {
namespace {

using namespace MivoUnified;
using namespace std::chrono_literals;

std::vector<Row> byId(std::vector<Row> rows) {
    std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.id < b.id; });
    return rows;
}

/// The calls and chats the file holds, read with a store of the test's own, by id.
std::pair<std::vector<Row>, std::vector<Row>> storedRows(const std::string& path) {
    auto store = mivo::HistoryManager::getFileSystemInstance(path, mivo::HistoryOpenMode::ReadOnly);
    if (!store) {
        return {};  // no file: nothing stored (after a reset)
    }
    const auto calls = store->getCallHistoryItems();
    const auto chats = store->getRecentChatHistoryItems();
    return {byId(calls ? rowsOf(*calls) : std::vector<Row>{}), byId(chats ? rowsOf(*chats) : std::vector<Row>{})};
}

bool hasRepeats(const std::vector<Row>& rows) {
    std::set<std::int32_t> ids;
    return std::any_of(rows.begin(), rows.end(), [&](const Row& row) { return !ids.insert(row.id).second; });
}

/// The second host: forked before the test's own host makes any thread; it records and changes on
/// command, one byte each way.
class OtherHost {
public:
    enum Command : char { kRound = 'r', kReset = 'x', kQuit = 'q' };

    explicit OtherHost(const std::string& root)
        : m_peer(kQuit, [root](int commands, int answers) { serve(root, commands, answers); }) {}

    bool ask(Command command) { return m_peer.ask(command); }

private:
    [[noreturn]] static void serve(const std::string& root, int commands, int answers) {
        mivo::logging::setMinimumLevel(MIVO_LOG_FATAL);
        int status = 0;
        {
            ThreadedHost host;
            NerraCoreUtils::FileUtils::setHistoryRoot(root);
            host.inject();
            host.start();
            host.quiesce();
            auto adapter = host.adapter();
            const auto bob = std::make_shared<SimpleContact>("bob@example.com", "Bob", std::vector<std::string>{"+15550100"});
            auto contacts = std::make_shared<std::vector<std::shared_ptr<Contact>>>(1, bob);
            std::int64_t date = 1000;
            char command = 0;
            while (::read(commands, &command, 1) == 1 && command != kQuit) {
                if (command == kRound) {
                    for (int i = 0; i < 3; ++i, ++date) {
                        adapter->AddCallHistoryEvent(contacts, date, date + 1, 30,
                                                     CommunicationHistoryCallTypeEnum::CallTypeReceived, false,
                                                     "+15550100", "", PhoneNumberTypeEnum::PhoneNumberWork,
                                                     CommunicationHistoryCallProtocolTypeEnum::CallProtocolSoftPhone);
                    }
                    auto peer = std::make_shared<SimpleContact>("peer" + std::to_string(date) + "@example.com", "Peer",
                                                                std::vector<std::string>{});
                    adapter->AddRecentChatsEvent(std::make_shared<std::vector<std::shared_ptr<Contact>>>(1, peer), date++);
                    host.quiesce();
                    // The newest three calls: one read, one deleted; the oldest call purged.
                    auto calls = byId(publishedRows(host).first);
                    if (calls.size() >= 4) {
                        const auto id = [&](std::size_t fromEnd) {
                            return std::make_shared<std::vector<long long>>(1, calls[calls.size() - fromEnd].id);
                        };
                        adapter->MarkEventsRead(id(1));
                        adapter->DeleteEvents(id(2));
                        adapter->PurgeEvents(std::make_shared<std::vector<long long>>(1, calls.front().id));
                    }
                } else if (command == kReset) {
                    adapter->resetData();
                }
                host.quiesce();
                const char done = 'k';
                if (::write(answers, &done, 1) != 1) {
                    status = 4;
                    break;
                }
            }
            host.shutdown();
            if (!host.takeWrongDispatcherRecords().empty()) {
                status = 5;
            }
        }
        ::_exit(status);
    }

    testsupport::ForkedPeer m_peer;
};

/// Wakes a waiting test whenever the service announces a change. Services dispatcher; any thread.
class Announcements : public ListChangeCounter {
public:
    void OnCallEventsChanged(Items added, Items removed) override {
        ListChangeCounter::OnCallEventsChanged(std::move(added), std::move(removed));
        announce();
    }
    void OnChatEventsChanged(Items added, Items removed) override {
        ListChangeCounter::OnChatEventsChanged(std::move(added), std::move(removed));
        announce();
    }
    /// Waits until an announcement after `seen` came, or the wait passed; the count now.
    long waitAfter(long seen, std::chrono::milliseconds wait) {
        std::unique_lock lock(m_lock);
        m_announced.wait_for(lock, wait, [&] { return m_count != seen; });
        return m_count;
    }
    long count() {
        std::lock_guard lock(m_lock);
        return m_count;
    }

private:
    void announce() {
        std::lock_guard lock(m_lock);
        ++m_count;
        m_announced.notify_all();
    }
    std::mutex m_lock;
    std::condition_variable m_announced;
    long m_count = 0;  ///< guarded by m_lock
};

/// Waits until the host's published lists equal the file (by id), looking again at each
/// announcement; false after a generous deadline. Fails on a list that ever holds an event twice.
bool publishedListsFollow(ThreadedHost& host, Announcements& announcements, const std::string& path) {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    for (;;) {
        const long seen = announcements.count();
        host.quiesce();
        const auto published = publishedRows(host);
        EXPECT_FALSE(hasRepeats(published.first) || hasRepeats(published.second)) << "an event is shown twice";
        const auto stored = storedRows(path);
        if (byId(published.first) == stored.first && byId(published.second) == stored.second) {
            return true;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            EXPECT_EQ(byId(published.first), stored.first);
            EXPECT_EQ(byId(published.second), stored.second);
            return false;
        }
        (void)announcements.waitAfter(seen, 200ms);
    }
}

TEST(OtherHosts, EveryHostsListsFollowWhatAnotherProcessRecordsChangesPurgesAndResets) {
    testsupport::TempDirectory root;
    OtherHost other(root.path());
    Watchdog watchdog("other hosts", std::chrono::seconds(120));
    ThreadedHost host;
    NerraCoreUtils::FileUtils::setHistoryRoot(root.path());
    host.inject();
    host.start();
    host.quiesce();
    auto announcements = std::make_shared<Announcements>();
    host.service()->addObserver(std::weak_ptr<CommunicationHistoryServiceObserver>(announcements));
    const std::string path = host.historyFileOf(ThreadedHost::kLocalUser);

    for (int round = 0; round < 10; ++round) {
        ASSERT_TRUE(other.ask(OtherHost::kRound));
        ASSERT_TRUE(publishedListsFollow(host, *announcements, path)) << "round " << round;
    }
    ASSERT_FALSE(publishedRows(host).first.empty());

    // The other host resets: this one shows empty lists, and its next recording does not bring the
    // old events back.
    ASSERT_TRUE(other.ask(OtherHost::kReset));
    ASSERT_TRUE(publishedListsFollow(host, *announcements, path));
    EXPECT_TRUE(publishedRows(host).first.empty());
    const auto carol = std::make_shared<SimpleContact>("carol@example.com", "Carol", std::vector<std::string>{"+15550101"});
    host.adapter()->AddCallHistoryEvent(std::make_shared<std::vector<std::shared_ptr<Contact>>>(1, carol), 9000, 9001,
                                        10, CommunicationHistoryCallTypeEnum::CallTypePlaced, false, "+15550101", "",
                                        PhoneNumberTypeEnum::PhoneNumberWork,
                                        CommunicationHistoryCallProtocolTypeEnum::CallProtocolSoftPhone);
    host.quiesce();
    EXPECT_EQ(storedRows(path).first.size(), 1u);
    ASSERT_TRUE(other.ask(OtherHost::kRound));
    ASSERT_TRUE(publishedListsFollow(host, *announcements, path));
    host.shutdown();
    EXPECT_TRUE(host.takeWrongDispatcherRecords().empty());
}

} // namespace
} // namespace reliability
