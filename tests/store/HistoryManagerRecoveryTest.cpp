// Files the store cannot simply use: damaged, empty, of a newer schema, foreign, a link, a
// directory, an unwritable place, and corruption met while the store is open.
#include "StoreTestSupport.h"
#include "TempDirectory.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <functional>
#include <random>
#include <unistd.h>

namespace storetest {
namespace {

namespace fs = std::filesystem;

/// Files in the directory whose name starts with the prefix.
std::vector<std::string> filesStartingWith(const std::string& directory, const std::string& prefix) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(directory)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(prefix, 0) == 0) {
            names.push_back(name);
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::string randomBytes(std::size_t size) {
    std::mt19937 generator(7);
    std::string bytes(size, '\0');
    for (auto& byte : bytes) {
        byte = static_cast<char>(generator());
    }
    return bytes;
}

/// A closed history file with a few events, checkpointed into the main file.
void writeGoodStore(const std::string& path, int events) {
    auto store = HistoryManager::getFileSystemInstance(path);
    ASSERT_TRUE(store);
    for (int i = 0; i < events; ++i) {
        add(*store, call(i, "peer" + std::to_string(i) + "@example.com"));
    }
    store->uninitialize();
}

/// Overwrites every page after the first with garbage, leaving the header and schema page.
void garblePagesAfterTheFirst(const std::string& path) {
    std::string bytes = readFile(path);
    ASSERT_GT(bytes.size(), 4096u * 2);
    const std::string garbage = randomBytes(bytes.size() - 4096);
    bytes.replace(4096, garbage.size(), garbage);
    writeFile(path, bytes);
}

TEST(HistoryManagerRecovery, DamagedFileIsKeptAsideAndAFreshStoreTakesItsPlace) {
    struct Case {
        const char* name;
        std::function<void(const std::string& path)> damage;
    };
    const Case cases[] = {
        {"random bytes with a WAL beside them",
         [](const std::string& path) {
             writeFile(path, randomBytes(8192));
             writeFile(path + "-wal", randomBytes(4096));
         }},
        {"a database cut short",
         [](const std::string& path) {
             writeGoodStore(path, 400);
             const auto size = fs::file_size(path);
             fs::resize_file(path, size / 2);
         }},
        {"pages overwritten",
         [](const std::string& path) {
             writeGoodStore(path, 400);
             garblePagesAfterTheFirst(path);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::TempDirectory dir;
        const std::string path = dir.file("history.db");
        c.damage(path);
        const std::string damaged = readFile(path);
        const bool hadWal = fs::exists(path + "-wal");
        const std::string wal = hadWal ? readFile(path + "-wal") : std::string();
        mivo::logging::LogCapture capture;

        auto store = HistoryManager::getFileSystemInstance(path);

        ASSERT_TRUE(store);
        store->flush();  // the full check of the file runs on the store's thread once it is open
        EXPECT_EQ(storeLines(capture, MIVO_LOG_ERROR).size(), 1u);
        const auto kept = filesStartingWith(dir.path(), "history.db.corrupt-");
        ASSERT_FALSE(kept.empty());
        EXPECT_EQ(readFile(dir.file(kept.front())), damaged);
        if (hadWal) {
            // Bytes that are no database are refused before SQLite opens them: no -shm is made.
            ASSERT_EQ(kept.size(), 2u);
            EXPECT_EQ(kept.back(), kept.front() + "-wal");
            EXPECT_EQ(readFile(dir.file(kept.back())), wal);
        }
        ASSERT_TRUE(store->getCallHistoryItems());
        EXPECT_TRUE(store->getCallHistoryItems()->empty());
        const long long id = add(*store, call(1));
        EXPECT_EQ(idsOf(store->getCallHistoryItems()), std::vector<long long>{id});
    }
}

TEST(HistoryManagerRecovery, EmptyFileBecomesAStoreWithoutFuss) {
    testsupport::TempDirectory dir;
    const std::string path = dir.file("history.db");
    writeFile(path, "");
    mivo::logging::LogCapture capture;

    auto store = HistoryManager::getFileSystemInstance(path);

    ASSERT_TRUE(store);
    EXPECT_TRUE(storeLines(capture, MIVO_LOG_ERROR).empty());
    EXPECT_TRUE(filesStartingWith(dir.path(), "history.db.corrupt-").empty());
    EXPECT_GT(add(*store, call(1)), 0);
}

TEST(HistoryManagerRecovery, FilesThatAreNotOursAreRefusedAndLeftUntouched) {
    struct Case {
        const char* name;
        bool fromHistoryStore;  ///< start from a history file rather than an empty database
        const char* sql;
    };
    const Case cases[] = {
        {"a newer schema version", true, "PRAGMA journal_mode = DELETE; PRAGMA user_version = 99;"},
        {"another program's database", false, "CREATE TABLE notes (body TEXT); INSERT INTO notes VALUES ('keep me');"},
        // A version the store knows does not make a file the store's: it is refused before its
        // journal is switched to WAL (which rewrites bytes 18 and 19 of its header).
        {"another program's database at version 1", false,
         "CREATE TABLE notes (body TEXT); INSERT INTO notes VALUES ('keep me'); PRAGMA user_version = 1;"},
        {"another program's database at version 2", false,
         "CREATE TABLE events (body TEXT); INSERT INTO events VALUES ('keep me'); PRAGMA user_version = 2;"},
        {"another program's WAL database at version 2", false,
         "PRAGMA journal_mode = WAL; CREATE TABLE notes (body TEXT); INSERT INTO notes VALUES ('keep me');"
         "PRAGMA user_version = 2;"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::TempDirectory dir;
        const std::string path = dir.file("history.db");
        if (c.fromHistoryStore) {
            writeGoodStore(path, 3);
        }
        runSql(path, c.sql);
        const std::string before = readFile(path);
        mivo::logging::LogCapture capture;

        EXPECT_FALSE(HistoryManager::getFileSystemInstance(path));

        EXPECT_EQ(storeLines(capture, MIVO_LOG_ERROR).size(), 1u);
        EXPECT_EQ(readFile(path), before);
        EXPECT_FALSE(fs::exists(path + "-wal"));
        EXPECT_FALSE(fs::exists(path + "-shm"));
        EXPECT_TRUE(filesStartingWith(dir.path(), "history.db.corrupt-").empty());
    }
}

TEST(HistoryManagerRecovery, ALinkInThePlaceOfTheFileIsRefusedAndLeftAsItIs) {
    struct Case {
        const char* name;
        bool targetExists;
        const char* linkedName;  ///< which of the file's names is the link
    };
    const Case cases[] = {
        {"a link to another history file", true, "history.db"},
        {"a link to a place with no file yet", false, "history.db"},
        {"a link in the place of the -wal", false, "history.db-wal"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::TempDirectory dir;
        fs::create_directory(dir.file("elsewhere"));
        const std::string target = dir.file("elsewhere/target.db");
        if (c.targetExists) {
            writeGoodStore(target, 2);
        }
        const std::string path = dir.file("history.db");
        if (std::string(c.linkedName) != "history.db") {
            writeGoodStore(path, 2);
        }
        fs::create_symlink(target, dir.file(c.linkedName));
        const std::string targetBefore = c.targetExists ? readFile(target) : std::string();
        const std::string fileBefore = fs::is_symlink(path) ? std::string() : readFile(path);
        mivo::logging::LogCapture capture;

        EXPECT_FALSE(HistoryManager::getFileSystemInstance(path));

        EXPECT_EQ(storeLines(capture, MIVO_LOG_ERROR).size(), 1u);
        EXPECT_TRUE(fs::is_symlink(dir.file(c.linkedName)));
        EXPECT_EQ(fs::read_symlink(dir.file(c.linkedName)), target);
        EXPECT_EQ(fs::exists(target), c.targetExists);
        if (c.targetExists) {
            EXPECT_EQ(readFile(target), targetBefore);
        }
        if (!fs::is_symlink(path)) {
            EXPECT_EQ(readFile(path), fileBefore);
        }
        EXPECT_EQ(std::distance(fs::directory_iterator(dir.file("elsewhere")), fs::directory_iterator()),
                  c.targetExists ? 1 : 0);
    }
}

/// The root page of a schema object of the file, read by a connection of the test's own.
long long rootPageOf(const std::string& path, const std::string& name);

/// Overwrites one page of the file with garbage, in place: the store's watch may read the file
/// meanwhile, and a file written anew would look cut short (not a database) for a moment.
void garblePage(const std::string& path, long long page) {
    const std::size_t offset = static_cast<std::size_t>(page - 1) * 4096;
    ASSERT_LT(offset + 4096, fs::file_size(path) + 1);
    const std::string garbage = randomBytes(4096);
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(static_cast<std::streamoff>(offset));
    file.write(garbage.data(), static_cast<std::streamsize>(garbage.size()));
    ASSERT_TRUE(file.good());
}

TEST(HistoryManagerRecovery, IdsGoOnAfterTheHighestIdOfAFileMovedAsideAsDamaged) {
    struct Case {
        const char* name;
        bool whileOpen;  ///< the damage is met by a read of an open store, not at open
        long long nextId;
    };
    const Case cases[] = {{"damage found at open", false, 401}, {"damage found by a read", true, 402}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::TempDirectory dir;
        const std::string path = dir.file("history.db");
        writeGoodStore(path, 400);
        // The list index is damaged; the rows and the id sequence still tell the highest id.
        const long long indexPage = rootPageOf(path, "events_by_kind_and_date");
        std::shared_ptr<HistoryManager> store;
        if (c.whileOpen) {
            store = HistoryManager::getFileSystemInstance(path);
            ASSERT_TRUE(store);
            store->flush();
            add(*store, call(1000));
            // Everything into the main file from outside, so the store's next read starts afresh
            // from the file, then the damage under the open store.
            runSql(path, "PRAGMA wal_checkpoint(TRUNCATE);");
            garblePage(path, indexPage);
            EXPECT_FALSE(store->getCallHistoryItems());
            store->initialize();
        } else {
            garblePage(path, indexPage);
            store = HistoryManager::getFileSystemInstance(path);
            ASSERT_TRUE(store);
            store->flush();
        }
        ASSERT_TRUE(store);
        EXPECT_EQ(filesStartingWith(dir.path(), "history.db.corrupt-").size(), 1u);
        ASSERT_TRUE(store->getCallHistoryItems());
        EXPECT_TRUE(store->getCallHistoryItems()->empty());
        EXPECT_EQ(add(*store, call(1)), c.nextId);
    }
}

/// One integer that a query of the test's own connection gives.
long long queryInteger(const std::string& path, const std::string& sql);

long long rootPageOf(const std::string& path, const std::string& name) {
    return queryInteger(path, "SELECT rootpage FROM sqlite_schema WHERE name = '" + name + "'");
}

long long queryInteger(const std::string& path, const std::string& sql) {
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    sqlite3_stmt* statement = nullptr;
    long long value = -1;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK && sqlite3_step(statement) == SQLITE_ROW) {
        value = sqlite3_column_int64(statement, 0);
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return value;
}

/// Notes what it hears and holds the store's thread in its first onStoreOpened until released, so
/// that the full check of the file after an open waits behind it.
class HoldingListener : public RecordingListener {
public:
    void onStoreOpened(std::shared_ptr<HistoryItem> item) override {
        RecordingListener::onStoreOpened(std::move(item));
        if (!m_held.exchange(true)) {
            m_release.get_future().wait();
        }
    }
    void release() { m_release.set_value(); }

private:
    std::atomic<bool> m_held{false};
    std::promise<void> m_release;
};

// Damage in a file opened for writing is found by the full check the store's thread runs after
// the open, or by a call that meets it before the check could run: either way the file goes aside
// as at open, a fresh store takes its place at once, and the listeners hear it open.
TEST(HistoryManagerRecovery, DamageFoundRightAfterTheOpenReplacesTheFileAtOnce) {
    for (const bool readFirst : {false, true}) {
        SCOPED_TRACE(readFirst ? "a read meets the damage first" : "the check finds the damage");
        testsupport::TempDirectory dir;
        const std::string path = dir.file("history.db");
        writeGoodStore(path, 400);
        // Only the list index: the open reads nothing of it, the check and the list read do.
        const long long indexPage = rootPageOf(path, "events_by_kind_and_date");
        auto store = HistoryManager::getFileSystemInstance(path);
        ASSERT_TRUE(store);
        store->flush();
        store->uninitialize();
        garblePage(path, indexPage);
        const std::string damaged = readFile(path);
        auto listener = std::make_shared<HoldingListener>();
        store->addListener(listener);
        mivo::logging::LogCapture capture;

        store->initialize();
        if (readFirst) {
            EXPECT_FALSE(store->getCallHistoryItems());
        }
        listener->release();
        store->flush();

        const auto kept = filesStartingWith(dir.path(), "history.db.corrupt-");
        ASSERT_EQ(kept.size(), 1u);
        EXPECT_EQ(readFile(dir.file(kept.front())), damaged);
        const auto errors = storeLines(capture, MIVO_LOG_ERROR);
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_NE(errors.front().message.find("a fresh store was created in its place"), std::string::npos)
            << errors.front().message;
        EXPECT_EQ(listener->notes("opened").size(), 2u);  // the damaged file, then the fresh one
        ASSERT_TRUE(store->getCallHistoryItems());
        EXPECT_TRUE(store->getCallHistoryItems()->empty());
        EXPECT_EQ(add(*store, call(1)), 401);
    }
}

// A file of the first schema version as earlier releases wrote it: three calls (the middle one
// soft-deleted) and a chat, ids 1 to 4.
const std::string kVersion1File =
    std::string("PRAGMA journal_mode = WAL;") + kVersion1Schema +
    "INSERT INTO events (kind, date, duration, call_type, media_type, protocol_type, is_read, is_conf, is_deleted) "
    "VALUES (1, 100, 5, 1, 1, 1, 1, 0, 0), (1, 300, 6, 2, 2, 1, 0, 1, 1), (1, 200, 7, 3, 1, 2, 0, 0, 0), "
    "(2, 400, 0, 1, 5, 1, 1, 0, 0);"
    "PRAGMA user_version = 1;";

TEST(HistoryManagerRecovery, VersionOneFileIsMigratedWithItsEventsIntact) {
    testsupport::TempDirectory dir;
    const std::string path = dir.file("history.db");
    runSql(path, kVersion1File);
    mivo::logging::LogCapture capture;

    auto store = HistoryManager::getFileSystemInstance(path);

    ASSERT_TRUE(store);
    EXPECT_TRUE(storeLines(capture, MIVO_LOG_ERROR).empty());
    const auto calls = store->getCallHistoryItems();
    ASSERT_EQ(idsOf(calls), (std::vector<long long>{2, 3, 1}));
    auto expected = std::make_shared<HistoryItem>();
    expected->setId(2);
    expected->setDate(300);
    expected->setDuration(6);
    expected->setCallType(2);
    expected->setMediaType(2);
    expected->setProtocolType(1);
    expected->setIsConf(true);
    expected->setIsDeleted(true);
    expectSameEvent(*calls->front(), *expected);
    EXPECT_EQ(idsOf(store->getRecentChatHistoryItems()), std::vector<long long>{4});

    // The cap reads the migrated file: the soft-deleted call goes first, then the oldest.
    store->setMaxEvents(1);
    EXPECT_EQ(idsOf(store->getCallHistoryItems()), std::vector<long long>{3});
    EXPECT_EQ(add(*store, call(500)), 5);
    store->uninitialize();

    EXPECT_EQ(queryInteger(path, "PRAGMA user_version"), 3);
    EXPECT_EQ(queryInteger(path, "SELECT COUNT(*) FROM sqlite_schema WHERE name = 'events_purge_order'"), 1);
    EXPECT_EQ(queryInteger(path, "SELECT COUNT(*) FROM sqlite_schema WHERE name = 'events_unread_missed'"), 1);
}

// SQLite keeps the CREATE TABLE text in the file: a new file must hold the text earlier releases
// stored, byte for byte, whatever the code builds it from.
TEST(HistoryManagerRecovery, ANewFileStoresTheEventsTableAsEarlierReleasesDid) {
    testsupport::TempDirectory dir;
    const std::string path = dir.file("history.db");
    const std::string schema = kVersion1Schema;
    const std::string table = schema.substr(0, schema.find(';'));

    HistoryManager::getFileSystemInstance(path)->uninitialize();

    EXPECT_EQ(queryInteger(path, "SELECT COUNT(*) FROM sqlite_schema WHERE name = 'events' AND sql = '" + table + "'"),
              1);
}

TEST(HistoryManagerRecovery, NoStoreWhereNoFileCanBeMade) {
    testsupport::TempDirectory dir;
    fs::create_directory(dir.file("history.db"));
    struct Case {
        const char* name;
        std::string path;
    };
    const Case cases[] = {
        {"a directory in its place", dir.file("history.db")},
        {"a missing parent directory", dir.file("missing/history.db")},
        {"no path", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        mivo::logging::LogCapture capture;
        EXPECT_FALSE(HistoryManager::getFileSystemInstance(c.path));
        EXPECT_EQ(storeLines(capture, MIVO_LOG_ERROR).size(), 1u);
    }
    EXPECT_TRUE(fs::is_directory(dir.file("history.db")));
    EXPECT_TRUE(fs::is_empty(dir.file("history.db")));
}

TEST(HistoryManagerRecovery, NoStoreInAnUnwritableDirectory) {
    if (::geteuid() == 0) {
        GTEST_SKIP() << "file permissions do not bind the superuser";
    }
    testsupport::TempDirectory dir;
    fs::permissions(dir.path(), fs::perms::owner_read | fs::perms::owner_exec);
    mivo::logging::LogCapture capture;
    EXPECT_FALSE(HistoryManager::getFileSystemInstance(dir.file("history.db")));
    EXPECT_EQ(storeLines(capture, MIVO_LOG_ERROR).size(), 1u);
}

TEST(HistoryManagerRecovery, CorruptionFoundLaterPoisonsUntilTheNextOpenRecovers) {
    testsupport::TempDirectory dir;
    const std::string path = dir.file("history.db");
    auto store = HistoryManager::getFileSystemInstance(path);
    ASSERT_TRUE(store);
    store->flush();  // the file's full check after the open is over: this damage comes later
    auto listener = std::make_shared<RecordingListener>();
    store->addListener(listener);
    for (int i = 0; i < 400; ++i) {
        add(*store, call(i, "peer" + std::to_string(i) + "@example.com"));
    }
    // Move everything into the main file from outside, so the store's next read starts afresh
    // from the file, then damage it under the open store.
    mivo::logging::LogCapture capture;
    runSql(path, "PRAGMA wal_checkpoint(TRUNCATE);");
    garblePagesAfterTheFirst(path);

    EXPECT_FALSE(store->getCallHistoryItems());
    // The read meets the damage, or the store's watch of the file does just before it: either way
    // one line tells of it.
    const auto poisonedLines = storeLines(capture, MIVO_LOG_ERROR).size();
    std::size_t damageLines = 0;
    for (const auto& line : storeLines(capture, MIVO_LOG_ERROR)) {
        damageLines += line.message.find("is corrupt") != std::string::npos ? 1 : 0;
    }
    EXPECT_EQ(damageLines, 1u);
    auto later = call(1000);
    store->addEvent(later, true);
    EXPECT_EQ(later->getId(), 0);
    EXPECT_GT(storeLines(capture, MIVO_LOG_ERROR).size(), poisonedLines);
    store->flush();
    ASSERT_EQ(listener->notes("closed").size(), 1u);
    EXPECT_EQ(listener->notes("closed").front().id, 1);  // poisoned, not closed by a caller

    store->initialize();

    // Moved aside when the damage was met; closing the connection had already folded the WAL
    // into the file and removed it with the -shm.
    EXPECT_EQ(filesStartingWith(dir.path(), "history.db.corrupt-").size(), 1u);
    ASSERT_TRUE(store->getCallHistoryItems());
    EXPECT_TRUE(store->getCallHistoryItems()->empty());
    EXPECT_GT(add(*store, call(1)), 0);
}

} // namespace
} // namespace storetest
