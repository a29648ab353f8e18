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
#include "ReliabilityTestSupport.h"
#include "../store/StoreTestSupport.h"

#include "mivologger/LogCapture.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <map>
#include <optional>
#include <poll.h>
#include <random>
#include <sys/wait.h>
#include <unistd.h>

namespace reliability {
namespace {

enum class Change : std::int32_t { Added = 1, Read = 2, Deleted = 3 };

/// One acknowledgement on the pipe; small enough to be written in one piece.
struct Acknowledgement {
    Change change;
    std::int32_t index;
    std::int64_t id;
};
static_assert(sizeof(Acknowledgement) <= PIPE_BUF);

constexpr std::int64_t kFirstDate = 1700000000000LL;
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
        int pipeEnds[2];
        ASSERT_EQ(::pipe(pipeEnds), 0);

        // Forked while this process runs no other thread, so the writer may start its own.
        const pid_t writer = ::fork();
        ASSERT_NE(writer, -1);
        if (writer == 0) {
            ::close(pipeEnds[0]);
            runWriter(path, runSeed, pipeEnds[1]);
        }
        ::close(pipeEnds[1]);
        Heard heard;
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

} // namespace
} // namespace reliability
