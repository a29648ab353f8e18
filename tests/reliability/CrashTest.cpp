// A writer process killed at a random moment loses nothing it was told was stored.
//
//   parent                                   writer (child process)
//   ──────                                   ──────────────────────
//   fork ──────────────────────────────────► open the store; for n = 0, 1, ...:
//   read acknowledgements ◄── pipe ────────    addEvent(n) ─► "added n as id"
//   after a random number of them: SIGKILL     now and then markEventsRead / deleteEvents ─► "read n", "deleted n"
//   integrity check of the file as left
//   reopen: every acknowledged change is there, with every field
//
// Each event is made from the run's seed and its number alone, so the parent can rebuild what
// the writer stored. Some events carry a large hunt group so that the WAL fills and is
// checkpointed within a run, and kills also land in checkpoints. CHS_CRASH_RUNS sets the number
// of runs (5 by default).
//
// The second test kills a process hosting the whole plug-in while it records bursts of calls and
// chats (written in store batches): every event an observer of the published lists heard of as
// added, and not as removed since, must be in the file.
#include "ReliabilityTestSupport.h"
#include "../store/StoreTestSupport.h"

#include "NerraCoreUtils/FileUtils.h"
#include "ServicesFramework/SimpleContact.h"
#include "services/impl/CommunicationHistoryServiceImpl.h"

#include "mivologger/LogCapture.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <poll.h>
#include <random>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace reliability {
namespace {

enum class Change : std::int32_t { Added = 1, Read = 2, Deleted = 3, Removed = 4 };

/// One acknowledgement on the pipe; small enough to be written in one piece.
struct Acknowledgement {
    Change change;
    std::int32_t index;
    std::int64_t id;
};
static_assert(sizeof(Acknowledgement) <= PIPE_BUF);

constexpr std::int64_t kFirstDate = 1700000000LL;
/// The parent gives up on a writer that says nothing for this long.
constexpr int kSilenceLimitMilliseconds = 60000;

bool markedRead(int index) { return index % 4 == 1; }
bool deleted(int index) { return index % 7 == 3; }

/// The writer's n-th event as it is first stored.
std::shared_ptr<mivo::HistoryItem> writerEvent(std::uint32_t seed, int index) {
    std::mt19937 random(seed ^ (static_cast<std::uint32_t>(index) * 2654435761U));
    auto item = std::make_shared<mivo::HistoryItem>();
    item->setDate(kFirstDate + index);  // unique: tells the events apart
    item->setDuration(random() % 3600);
    item->setMediaType(index % 3 == 0 ? mivo::HistoryMediaTypeChat : 1 + index % 2);
    item->setCallType(static_cast<int>(random() % 5));
    item->setProtocolType(static_cast<int>(random() % 3));
    item->setIsConf(random() % 2 == 0);
    auto local = std::make_shared<mivo::HistoryParticipant>();
    local->setJid("alice@example.com");
    local->setNumberFromConversation("2001");
    local->setLineID(std::to_string(1 + random() % 4));
    item->setLocalParticipant(local);
    auto remotes = std::make_shared<mivo::HistoryParticipantList>();
    for (int k = 0, count = 1 + static_cast<int>(random() % 3); k < count; ++k) {
        const std::string name = std::to_string(index) + "-" + std::to_string(k);
        auto remote = std::make_shared<mivo::HistoryParticipant>();
        remote->setJid("peer" + name + "@example.com");
        remote->setDisplayName("Peer " + name + " \xC3\xBC");
        remote->setNameFromConversation("Conversation " + name);
        remote->setNumberFromConversation("+1555" + std::to_string(random() % 10000000));
        remote->setHuntGroup(index % 9 == 8 ? std::string(30000, static_cast<char>('a' + k)) : "hunt " + name);
        remote->setPhoneType(static_cast<int>(random() % 6));
        remotes->push_back(remote);
    }
    item->setRemoteParticipants(remotes);
    return item;
}

void send(int fd, Change change, int index, long long id) {
    const Acknowledgement ack{change, index, id};
    if (::write(fd, &ack, sizeof ack) != static_cast<ssize_t>(sizeof ack)) {
        ::_exit(4);
    }
}

/// The child's whole life: records as fast as it can until it is killed.
[[noreturn]] void runWriter(const std::string& path, std::uint32_t seed, int fd) {
    auto store = mivo::HistoryManager::getFileSystemInstance(path);
    if (!store) {
        ::_exit(2);
    }
    for (int index = 0;; ++index) {
        auto item = writerEvent(seed, index);
        store->addEvent(item, true);
        const long long id = item->getId();
        if (id <= 0) {
            ::_exit(3);
        }
        send(fd, Change::Added, index, id);
        if (markedRead(index)) {
            store->markEventsRead(std::make_shared<mivo::HistoryIdList>(1, id));
            send(fd, Change::Read, index, id);
        }
        if (deleted(index)) {
            store->deleteEvents(std::make_shared<mivo::HistoryIdList>(1, id));
            send(fd, Change::Deleted, index, id);
        }
    }
}

/// What the parent heard, by event index.
struct Heard {
    std::map<int, long long> added;
    std::map<int, bool> read;
    std::map<int, bool> deleted;
    std::map<int, bool> removed;
    std::size_t changes = 0;

    void take(const Acknowledgement& ack) {
        ++changes;
        switch (ack.change) {
        case Change::Added:
            added[ack.index] = ack.id;
            break;
        case Change::Read:
            read[ack.index] = true;
            break;
        case Change::Deleted:
            deleted[ack.index] = true;
            break;
        case Change::Removed:
            removed[ack.index] = true;
            break;
        }
    }
};

/// Reads acknowledgements until `stopAfterAdded` events were added, the pipe ends, or the writer
/// falls silent. Bytes of an unfinished acknowledgement stay in `pending`.
bool readAcknowledgements(int fd, Heard& heard, std::string& pending, std::optional<std::size_t> stopAfterAdded) {
    char buffer[4096];
    while (!stopAfterAdded || heard.added.size() < *stopAfterAdded) {
        pollfd waiting{fd, POLLIN, 0};
        const int ready = ::poll(&waiting, 1, kSilenceLimitMilliseconds);
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready <= 0) {
            return false;
        }
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return !stopAfterAdded;  // the end of the pipe is expected only once the writer is dead
        }
        pending.append(buffer, static_cast<std::size_t>(got));
        std::size_t used = 0;
        for (; pending.size() - used >= sizeof(Acknowledgement); used += sizeof(Acknowledgement)) {
            Acknowledgement ack{};
            std::memcpy(&ack, pending.data() + used, sizeof ack);
            heard.take(ack);
        }
        pending.erase(0, used);
    }
    return true;
}

/// PRAGMA integrity_check of the file as the killed writer left it, on a connection of our own.
std::string integrityOf(const std::string& path) {
    sqlite3* db = nullptr;
    std::string result;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        result = std::string("cannot open: ") + sqlite3_errmsg(db);
        sqlite3_close(db);
        return result;
    }
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &statement, nullptr) == SQLITE_OK) {
        while (sqlite3_step(statement) == SQLITE_ROW) {
            result += (result.empty() ? "" : "; ") + std::string(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
        }
    } else {
        result = std::string("cannot check: ") + sqlite3_errmsg(db);
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return result;
}

/// Forks a child that runs `child` with the write end of a pipe, reads its acknowledgements until
/// `killAfter` events were added, kills it with SIGKILL and reads what it sent before it died.
/// Forked while this process runs no other thread, so the child may start its own. Fails the test
/// (fatally) when the child fell silent or ended on its own.
void hearUntilKilled(std::size_t killAfter, const std::function<void(int)>& child, Heard& heard) {
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    const pid_t writer = ::fork();
    ASSERT_NE(writer, -1);
    if (writer == 0) {
        ::close(pipeEnds[0]);
        child(pipeEnds[1]);
        ::_exit(5);
    }
    ::close(pipeEnds[1]);
    std::string pending;
    const bool heardEnough = readAcknowledgements(pipeEnds[0], heard, pending, killAfter);
    ::kill(writer, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(writer, &status, 0), writer);
    // What the writer sent before it died is still in the pipe.
    ASSERT_TRUE(readAcknowledgements(pipeEnds[0], heard, pending, std::nullopt));
    ::close(pipeEnds[0]);
    ASSERT_TRUE(heardEnough) << "the writer fell silent or ended early (status " << status << ")";
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the writer ended on its own: " << status;
}

/// Every acknowledged change is stored with every field; at most the one event the writer was
/// adding when it died is there without an acknowledgement.
void expectEverythingAcknowledgedIsStored(const std::string& path, std::uint32_t seed, const Heard& heard) {
    mivo::logging::LogCapture capture;
    auto store = mivo::HistoryManager::getFileSystemInstance(path);
    ASSERT_TRUE(store);
    EXPECT_TRUE(storetest::storeLines(capture, MIVO_LOG_ERROR).empty()) << "the reopened file was not accepted as it is";
    std::map<int, std::shared_ptr<mivo::HistoryItem>> stored;
    for (const auto& list : {store->getCallHistoryItems(), store->getRecentChatHistoryItems()}) {
        ASSERT_TRUE(list);
        for (const auto& item : *list) {
            stored[static_cast<int>(item->getDate() - kFirstDate)] = item;
        }
    }
    const int lastAdded = heard.added.empty() ? -1 : heard.added.rbegin()->first;
    for (const auto& [index, item] : stored) {
        SCOPED_TRACE("event " + std::to_string(index));
        const auto acknowledged = heard.added.find(index);
        if (acknowledged == heard.added.end()) {
            // Committed, then killed before the acknowledgement went out.
            EXPECT_EQ(index, lastAdded + 1) << "an event that was never written is stored";
        } else {
            EXPECT_EQ(item->getId(), acknowledged->second);
        }
        auto expected = writerEvent(seed, index);
        expected->setId(item->getId());
        // A flag change that was not acknowledged may or may not have been committed.
        expected->setIsRead(heard.read.count(index) != 0 || item->IsRead());
        expected->setIsDeleted(heard.deleted.count(index) != 0 || item->IsDeleted());
        storetest::expectSameEvent(*item, *expected);
    }
    for (const auto& [index, id] : heard.added) {
        EXPECT_EQ(stored.count(index), 1u) << "acknowledged event " << index << " (id " << id << ") is missing";
    }
    EXPECT_GT(storetest::add(*store, writerEvent(seed, lastAdded + 2)), heard.added.empty() ? 0 : heard.added.rbegin()->second);
}

TEST(Crash, KilledWriterLosesNothingItAcknowledged) {
    const int runs = settingFromEnvironment("CHS_CRASH_RUNS", 5);
    const std::uint32_t seed = seedFromEnvironment("crash");
    std::mt19937 random(seed);
    int survived = 0;
    std::size_t checked = 0;
    for (int run = 0; run < runs; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        const std::uint32_t runSeed = seed + static_cast<std::uint32_t>(run);
        const auto killAfter = static_cast<std::size_t>(std::uniform_int_distribution<int>(1, 300)(random));
        testsupport::TempDirectory dir;
        const std::string path = dir.file("history.sqlite");
        Heard heard;
        hearUntilKilled(killAfter, [&](int fd) { runWriter(path, runSeed, fd); }, heard);
        if (::testing::Test::HasFatalFailure()) {
            return;
        }

        EXPECT_EQ(integrityOf(path), "ok");
        expectEverythingAcknowledgedIsStored(path, runSeed, heard);
        if (::testing::Test::HasFailure()) {
            break;
        }
        ++survived;
        checked += heard.changes;
    }
    std::cout << "[ crash ] runs survived: " << survived << " of " << runs << "; acknowledged changes checked: "
              << checked << std::endl;
}

/// Sends what the service tells its observers over the pipe: each item added or removed, known
/// by its date. Called on the services dispatcher.
class HeardForwarder : public MivoUnified::CommunicationHistoryServiceObserver {
public:
    using Items = std::shared_ptr<std::vector<std::shared_ptr<MivoUnified::CommunicationHistoryItem>>>;
    explicit HeardForwarder(int fd) : m_fd(fd) {}
    void OnCallEventsChanged(Items added, Items removed) override { forward(added, removed); }
    void OnChatEventsChanged(Items added, Items removed) override { forward(added, removed); }
    void OnPowerEventChanged() override {}
    void OnBulkUpdateInProgressChanged() override {}
    void OnInfoChanged() override {}
    void OnGuidChanged() override {}

private:
    void forward(const Items& added, const Items& removed) const {
        for (const auto& item : *removed) {
            send(m_fd, Change::Removed, static_cast<int>(item->getDatetime() - kFirstDate), item->getEventId());
        }
        for (const auto& item : *added) {
            send(m_fd, Change::Added, static_cast<int>(item->getDatetime() - kFirstDate), item->getEventId());
        }
    }
    int m_fd;
};

/// Events the plug-in's host records in all: below the cap of 250 per list, so that none of them
/// goes for want of room.
constexpr int kPluginEvents = 240;

/// The child's whole life: hosts the plug-in in the history root `root` and records kPluginEvents
/// calls and chats in bursts, each burst issued back to back, then waits to be killed.
[[noreturn]] void runPluginWriter(const std::string& root, std::uint32_t seed, int fd) {
    mivo::logging::setMinimumLevel(MIVO_LOG_FATAL);
    ThreadedHost host;
    NerraCoreUtils::FileUtils::setHistoryRoot(root);
    host.inject();
    host.start();
    host.quiesce();
    auto forwarder = std::make_shared<HeardForwarder>(fd);
    host.service()->addObserver(std::weak_ptr<MivoUnified::CommunicationHistoryServiceObserver>(forwarder));
    auto adapter = host.adapter();
    std::mt19937 random(seed);
    const auto bob = std::make_shared<MivoUnified::SimpleContact>("bob@example.com", "Bob",
                                                                  std::vector<std::string>{"+15550100"});
    auto contacts = std::make_shared<std::vector<std::shared_ptr<MivoUnified::Contact>>>(1, bob);
    for (int index = 0;;) {
        for (int burst = 1 + static_cast<int>(random() % 40); burst > 0 && index < kPluginEvents; --burst, ++index) {
            const std::int64_t date = kFirstDate + index;
            if (index % 5 == 4) {
                // Each chat a conversation of its own, so that every one is a new stored event.
                auto peer = std::make_shared<MivoUnified::SimpleContact>("peer" + std::to_string(index) + "@example.com",
                                                                         "Peer", std::vector<std::string>{});
                adapter->AddRecentChatsEvent(
                    std::make_shared<std::vector<std::shared_ptr<MivoUnified::Contact>>>(1, peer), date);
            } else {
                adapter->AddCallHistoryEvent(contacts, date, date + 1, 30,
                                             MivoUnified::CommunicationHistoryCallTypeEnum::CallTypeReceived,
                                             index % 2 == 0, "+15550100", "",
                                             MivoUnified::PhoneNumberTypeEnum::PhoneNumberWork,
                                             MivoUnified::CommunicationHistoryCallProtocolTypeEnum::CallProtocolSoftPhone);
            }
        }
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 2000));
    }
}

TEST(Crash, KilledPluginLosesNoEventAnObserverHeardOf) {
    const int runs = settingFromEnvironment("CHS_CRASH_RUNS", 5);
    const std::uint32_t seed = seedFromEnvironment("plugin crash");
    std::mt19937 random(seed);
    int survived = 0;
    std::size_t checked = 0;
    for (int run = 0; run < runs; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        const auto killAfter = static_cast<std::size_t>(std::uniform_int_distribution<int>(1, kPluginEvents)(random));
        testsupport::TempDirectory root;
        Heard heard;
        hearUntilKilled(
            killAfter, [&](int fd) { runPluginWriter(root.path(), seed + static_cast<std::uint32_t>(run), fd); },
            heard);
        if (::testing::Test::HasFatalFailure()) {
            return;
        }

        NerraCoreUtils::FileUtils::setHistoryRoot(root.path());
        const std::string path = NerraCoreUtils::FileUtils::getHistoryFileName(
            NerraCoreUtils::FileUtils::escapeFileName(ThreadedHost::kLocalUser));
        NerraCoreUtils::FileUtils::setHistoryRoot("");
        EXPECT_EQ(integrityOf(path), "ok");
        auto store = mivo::HistoryManager::getFileSystemInstance(path);
        ASSERT_TRUE(store);
        std::map<int, long long> stored;
        for (const auto& list : {store->getCallHistoryItems(), store->getRecentChatHistoryItems()}) {
            ASSERT_TRUE(list);
            for (const auto& item : *list) {
                stored[static_cast<int>(item->getDate() - kFirstDate)] = item->getId();
            }
        }
        for (const auto& [index, id] : heard.added) {
            if (heard.removed.count(index) != 0) {
                continue;
            }
            const auto found = stored.find(index);
            ASSERT_NE(found, stored.end()) << "event " << index << " (id " << id << ") was heard of and is not stored";
            EXPECT_EQ(found->second, id);
        }
        if (::testing::Test::HasFailure()) {
            break;
        }
        ++survived;
        checked += heard.added.size();
    }
    std::cout << "[ crash ] plug-in runs survived: " << survived << " of " << runs << "; heard events checked: "
              << checked << std::endl;
}

} // namespace
} // namespace reliability
