// Opening a history file for inspection: reads work, nothing on disk changes, writes are refused.
#include "StoreTestSupport.h"
#include "TempDirectory.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <functional>
#include <map>

namespace storetest {
namespace {

namespace fs = std::filesystem;
using mivo::HistoryOpenMode;
using mivo::HistoryOpenStatus;

/// Every entry of the directory with its bytes (links by their target text), to show that an
/// inspection left the directory exactly as it found it.
std::map<std::string, std::string> snapshot(const std::string& directory) {
    // The map sorts by name, so two snapshots compare equal whatever order the directory iterator
    // happens to give.
    std::map<std::string, std::string> entries;
    for (const auto& entry : fs::directory_iterator(directory)) {
        const std::string name = entry.path().filename().string();
        // Links are tested first because the directory test and the file read both follow them,
        // which would record the target instead of the link.
        if (entry.is_symlink()) {
            entries[name] = "link to " + fs::read_symlink(entry.path()).string();
        } else if (entry.is_directory()) {
            // What lies inside a subdirectory is not recorded, so a snapshot shows changes only at
            // the top level.
            entries[name] = "a directory";
        } else {
            entries[name] = readFile(entry.path().string());
        }
    }
    return entries;
}

/// A closed history file with three calls (the middle one read) and a chat.
void writeHistory(const std::string& path) {
    // The order of the adds matters: in a new file the calls get ids 1, 2 and 3 and the chat gets
    // 4, and the tests below name events by these numbers.
    auto store = HistoryManager::getFileSystemInstance(path);
    ASSERT_TRUE(store);
    add(*store, call(100, "ann@example.com"));
    const long long read = add(*store, call(200, "bob@example.com"));
    add(*store, call(300, "cid@example.com"));
    add(*store, chat(400, "dee@example.com"));
    store->markEventsRead(idList({read}));
    // Closes the file before it is inspected, so the rows are in the main file and the directory
    // holds that one file.
    store->uninitialize();
}

// Returns null when the file is refused, with the reason in status. Callers start status at a
// value they do not expect, so a call that failed to set it would show.
std::shared_ptr<HistoryManager> inspect(const std::string& path, HistoryOpenStatus& status) {
    return HistoryManager::getFileSystemInstance(path, HistoryOpenMode::ReadOnly, status);
}

TEST(HistoryManagerReadOnly, ReadsAClosedFileAndLeavesTheDirectoryAsItWas) {
    testsupport::TempDirectory dir;
    const std::string path = dir.file("history.sqlite");
    writeHistory(path);
    // Taken after the file is written and before it is opened for reading, so any difference later
    // comes from the inspection.
    const auto before = snapshot(dir.path());
    ASSERT_EQ(before.size(), 1u);  // a cleanly closed store leaves no -wal or -shm
    mivo::logging::LogCapture capture;

    HistoryOpenStatus status = HistoryOpenStatus::Closed;
    auto store = inspect(path, status);

    ASSERT_TRUE(store);
    EXPECT_EQ(status, HistoryOpenStatus::ReadOnly);
    EXPECT_EQ(store->getOpenStatus(), HistoryOpenStatus::ReadOnly);
    const auto calls = store->getCallHistoryItems();
    // Newest first: the dates 300, 200 and 100 belong to ids 3, 2 and 1. Index 1 is therefore id
    // 2, the call that was marked read.
    ASSERT_EQ(idsOf(calls), (std::vector<long long>{3, 2, 1}));
    EXPECT_TRUE(calls->at(1)->IsRead());
    EXPECT_EQ(idsOf(store->getRecentChatHistoryItems()), std::vector<long long>{4});
    ASSERT_TRUE(store->getRecentChatHistoryItemByRemoteParticipant("dee@example.com"));
    EXPECT_EQ(store->getRecentChatHistoryItemByRemoteParticipant("dee@example.com")->getId(), 4);
    // Compared while the store is still open, to catch a -wal or -shm that exists only during
    // reading. The comparison after the reset catches what closing might write.
    EXPECT_EQ(snapshot(dir.path()), before);
    store->uninitialize();
    store.reset();
    EXPECT_EQ(snapshot(dir.path()), before);
    EXPECT_TRUE(storeLines(capture, MIVO_LOG_ERROR).empty());
}

TEST(HistoryManagerReadOnly, EveryWriteIsRefusedWithOneErrorLineAndChangesNothing) {
    testsupport::TempDirectory dir;
    const std::string path = dir.file("history.sqlite");
    writeHistory(path);
    const auto before = snapshot(dir.path());
    HistoryOpenStatus status = HistoryOpenStatus::Closed;
    auto store = inspect(path, status);
    ASSERT_TRUE(store);
    auto listener = std::make_shared<RecordingListener>();
    store->addListener(listener);
    // Fetched before the writes because the updateEvent row changes this object's duration to 999
    // and hands it back. It is the newest call, id 3.
    const auto stored = store->getCallHistoryItems()->front();

    struct Case {
        const char* name;
        std::function<void(HistoryManager&)> write;
    };
    // Some rows would alter nothing even in a writable store: no event is deleted, so
    // purgeDeletedEvents and undeleteEvents have no work. They must still log the refusal.
    // setMaxEvents(1) is below the three stored calls, so accepting it would purge.
    const Case cases[] = {
        {"addEvent", [](HistoryManager& s) { s.addEvent(call(500), true); }},
        {"updateEvent", [&](HistoryManager& s) { stored->setDuration(999); s.updateEvent(stored); }},
        {"markEventsRead", [](HistoryManager& s) { s.markEventsRead(idList({1, 3})); }},
        {"markEventsUnread", [](HistoryManager& s) { s.markEventsUnread(idList({2})); }},
        {"deleteEvents", [](HistoryManager& s) { s.deleteEvents(idList({1})); }},
        {"undeleteEvents", [](HistoryManager& s) { s.undeleteEvents(idList({1})); }},
        {"purgeEvents", [](HistoryManager& s) { s.purgeEvents(idList({1, 2}), false); }},
        {"purgeDeletedEvents", [](HistoryManager& s) { s.purgeDeletedEvents(); }},
        {"setMaxEvents below the stored count", [](HistoryManager& s) { s.setMaxEvents(1); }},
        {"addRemoteParticipant", [](HistoryManager& s) { s.addRemoteParticipant(1, participant("eve@example.com")); }},
        {"removeLocalParticipant", [](HistoryManager& s) { s.removeLocalParticipant(1); }},
        {"updateLocalLineID", [](HistoryManager& s) { s.updateLocalLineID(7); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A capture for the row alone, so the count is the lines of one write and not a running
        // total.
        mivo::logging::LogCapture capture;
        c.write(*store);
        EXPECT_EQ(storeLines(capture, MIVO_LOG_ERROR).size(), 1u);
        EXPECT_EQ(idsOf(store->getCallHistoryItems()), (std::vector<long long>{3, 2, 1}));
    }
    store->flush();
    // A refused write tells the listener nothing, not even that it was tried.
    EXPECT_EQ(listener->summary(), "");
    store.reset();
    // Must come before the store is opened for writing below, since that open may itself change
    // the directory.
    EXPECT_EQ(snapshot(dir.path()), before);
    auto writable = HistoryManager::getFileSystemInstance(path);
    ASSERT_TRUE(writable);
    const auto calls = writable->getCallHistoryItems();
    ASSERT_EQ(idsOf(calls), (std::vector<long long>{3, 2, 1}));
    // Still 60, not the 999 set on the fetched item, and still unread although markEventsRead
    // named id 3. The id lists checked in the loop would not show either change.
    EXPECT_EQ(calls->front()->getDuration(), 60);
    EXPECT_FALSE(calls->front()->IsRead());
}

// A file of the first schema version as earlier releases wrote it, in the rollback journal: two
// calls and a chat. Inspection must neither migrate it nor switch it to WAL.
const std::string kVersion1RollbackFile =
    std::string(kVersion1Schema) +
    "INSERT INTO events (kind, date, duration, call_type, media_type, protocol_type, is_read, is_conf, is_deleted) "
    "VALUES (1, 100, 5, 1, 1, 1, 1, 0, 0), (1, 200, 7, 3, 1, 2, 0, 0, 0), (2, 400, 0, 1, 5, 1, 1, 0, 0);"
    "PRAGMA user_version = 1;";

TEST(HistoryManagerReadOnly, ReadsAnOlderSchemaWithoutMigratingOrChangingTheJournal) {
    testsupport::TempDirectory dir;
    const std::string path = dir.file("history.sqlite");
    runSql(path, kVersion1RollbackFile);
    const auto before = snapshot(dir.path());
    // Byte 18 of an SQLite header is the write version, 1 for a rollback journal and 2 for WAL.
    // Checked first, so the final comparison proves that the file was not switched.
    ASSERT_EQ(before.at("history.sqlite").at(18), 1);  // rollback journal

    HistoryOpenStatus status = HistoryOpenStatus::Closed;
    auto store = inspect(path, status);

    ASSERT_TRUE(store);
    // The ids follow the order of the inserted rows: calls 1 and 2 with dates 100 and 200, then
    // the chat as 3.
    EXPECT_EQ(idsOf(store->getCallHistoryItems()), (std::vector<long long>{2, 1}));
    EXPECT_EQ(idsOf(store->getRecentChatHistoryItems()), std::vector<long long>{3});
    store.reset();
    // Comparing all bytes covers the schema version and the journal mode together, as both are
    // kept in the file's header.
    EXPECT_EQ(snapshot(dir.path()), before);
}

TEST(HistoryManagerReadOnly, SeesRowsThatAnotherConnectionHasOnlyInItsWal) {
    testsupport::TempDirectory dir;
    const std::string path = dir.file("history.sqlite");
    // Stays open for the whole test. Closing it would fold the WAL into the main file, and the
    // rows would no longer be in the WAL only.
    auto writer = HistoryManager::getFileSystemInstance(path);
    ASSERT_TRUE(writer);
    const long long first = add(*writer, call(100));
    const long long second = add(*writer, chat(200));
    ASSERT_TRUE(fs::exists(path + "-wal"));
    // Makes sure that the WAL has content, without which the reads below would prove nothing about
    // it.
    ASSERT_GT(fs::file_size(path + "-wal"), 0u);
    const std::string mainBefore = readFile(path);

    HistoryOpenStatus status = HistoryOpenStatus::Closed;
    auto store = inspect(path, status);

    ASSERT_TRUE(store);
    EXPECT_EQ(idsOf(store->getCallHistoryItems()), std::vector<long long>{first});
    EXPECT_EQ(idsOf(store->getRecentChatHistoryItems()), std::vector<long long>{second});
    // What the writer commits afterwards is seen by the next read.
    const long long third = add(*writer, call(300));
    EXPECT_EQ(idsOf(store->getCallHistoryItems()), (std::vector<long long>{third, first}));
    store.reset();
    // Closing the reader must not checkpoint the writer's WAL. Only the main file is compared,
    // because the third call has changed the WAL itself.
    EXPECT_EQ(readFile(path), mainBefore);
    // The writer can still commit after the reader has come and gone, and its ids keep rising.
    EXPECT_GT(add(*writer, call(400)), third);
}

TEST(HistoryManagerReadOnly, AnEmptyFileReadsAsAnEmptyStore) {
    testsupport::TempDirectory dir;
    const std::string path = dir.file("history.sqlite");
    writeFile(path, "");
    HistoryOpenStatus status = HistoryOpenStatus::Closed;
    auto store = inspect(path, status);
    ASSERT_TRUE(store);
    // A list that is present but empty means there are no events; a failed read gives no list at
    // all.
    ASSERT_TRUE(store->getCallHistoryItems());
    EXPECT_TRUE(store->getCallHistoryItems()->empty());
    EXPECT_FALSE(store->getRecentChatHistoryItemByRemoteParticipant("bob@example.com"));
    store.reset();
    // The file is still zero bytes long, so no schema was written into it, and the next check
    // shows that nothing was put beside it.
    EXPECT_EQ(fs::file_size(path), 0u);
    EXPECT_EQ(snapshot(dir.path()).size(), 1u);
}

TEST(HistoryManagerReadOnly, AFileThatCannotBeReadIsReportedWithItsReasonAndLeftAsItWas) {
    struct Case {
        const char* name;
        // Gets a path in an empty directory where nothing exists yet; the "missing" row simply
        // leaves it so.
        std::function<void(const std::string& path)> make;
        HistoryOpenStatus expected;
    };
    const Case cases[] = {
        {"missing", [](const std::string&) {}, HistoryOpenStatus::Missing},
        {"not a database", [](const std::string& path) { writeFile(path, std::string(8192, 'x')); },
         HistoryOpenStatus::Damaged},
        {"failing the integrity check",
         [](const std::string& path) {
             {
                 // The inner block lets go of the store before the file's bytes are read and
                 // altered.
                 auto store = HistoryManager::getFileSystemInstance(path);
                 for (int i = 0; i < 400; ++i) {
                     add(*store, call(i, "peer" + std::to_string(i) + "@example.com"));
                 }
             }
             std::string bytes = readFile(path);
             // Starts at byte 8192, past the first two pages of 4096 bytes, so the header stays
             // whole and the file still looks like a database. XOR with a non-zero value is sure
             // to change each byte it touches.
             for (std::size_t i = 4096 * 2; i < bytes.size(); i += 7) {
                 bytes[i] = static_cast<char>(bytes[i] ^ 0x5a);
             }
             writeFile(path, bytes);
         },
         HistoryOpenStatus::Damaged},
        {"a newer schema", [](const std::string& path) { runSql(path, "PRAGMA user_version = 99;"); },
         HistoryOpenStatus::Newer},
        {"another program's database",
         [](const std::string& path) { runSql(path, "CREATE TABLE notes (body TEXT); PRAGMA user_version = 2;"); },
         HistoryOpenStatus::Foreign},
        {"a link to a history file",
         [](const std::string& path) {
             // The target is a good history file, so the refusal can only be due to the link. It
             // lies in the same directory, so the snapshot also shows that it was not touched.
             writeHistory(path + ".elsewhere");
             fs::create_symlink(path + ".elsewhere", path);
         },
         HistoryOpenStatus::Link},
        {"a directory", [](const std::string& path) { fs::create_directory(path); }, HistoryOpenStatus::NoPlace},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::TempDirectory dir;
        const std::string path = dir.file("history.sqlite");
        c.make(path);
        const auto before = snapshot(dir.path());
        // Starts after the file is made, so lines logged while preparing it are not counted.
        mivo::logging::LogCapture capture;

        // No row expects Open, so a status left unset fails the comparison below.
        HistoryOpenStatus status = HistoryOpenStatus::Open;
        EXPECT_FALSE(inspect(path, status));

        EXPECT_EQ(status, c.expected) << mivo::describe(status);
        EXPECT_EQ(storeLines(capture, MIVO_LOG_ERROR).size(), 1u);
        // A damaged file is not moved aside here, as it is when a store is opened for writing. For
        // the missing file both snapshots are empty: none was created.
        EXPECT_EQ(snapshot(dir.path()), before);
    }
}

TEST(HistoryManagerReadOnly, AMissingDirectoryIsNotCreated) {
    testsupport::TempDirectory dir;
    HistoryOpenStatus status = HistoryOpenStatus::Open;
    EXPECT_FALSE(inspect(dir.file("history/alice.sqlite"), status));
    // A missing parent directory gives the same status as a missing file.
    EXPECT_EQ(status, HistoryOpenStatus::Missing);
    // Neither the parent directory nor the file was made on the way to the refusal.
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

} // namespace
} // namespace storetest
