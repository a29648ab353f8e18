// History files the store cannot simply use, beyond the damaged, empty, foreign and misplaced
// files of the store's own tests: a flipped page, many random damages in a row, an unwritable
// directory also when the tests run as the superuser, and damaged or blocked files met by the
// plug-in at start. Never a crash; a damaged file is kept aside byte for byte; a working store
// afterwards; an error line that says what happened.
#include "PluginHost.h"
#include "ReliabilityTestSupport.h"
#include "../store/StoreTestSupport.h"

#include "NerraCoreUtils/StringUtils.h"
#include "ServicesFramework/SimpleContact.h"
#include "mivologger/LogCapture.h"
#include "services/impl/CommunicationHistoryServiceImpl.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <functional>
#include <iostream>
#include <random>
#include <sys/wait.h>
#include <unistd.h>

namespace reliability {
namespace {

namespace fs = std::filesystem;
using storetest::readFile;
using storetest::storeLines;
using storetest::writeFile;

constexpr std::size_t kPageSize = 4096;
constexpr char kCorruptMarker[] = ".corrupt-";

/// The files kept aside for the history file at `path`, oldest name first.
std::vector<std::string> keptAside(const std::string& path) {
    std::vector<std::string> kept;
    const std::string prefix = fs::path(path).filename().string() + kCorruptMarker;
    for (const auto& entry : fs::directory_iterator(fs::path(path).parent_path())) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(prefix, 0) == 0 && name.find("-wal") == std::string::npos &&
            name.find("-shm") == std::string::npos) {
            kept.push_back(entry.path().string());
        }
    }
    std::sort(kept.begin(), kept.end());
    return kept;
}

/// The bytes of a closed history file with this many events, everything in the main file.
std::string goodStoreBytes(const std::string& path, int events) {
    auto store = mivo::HistoryManager::getFileSystemInstance(path);
    EXPECT_TRUE(store);
    for (int i = 0; i < events; ++i) {
        storetest::add(*store, storetest::call(i, "peer" + std::to_string(i) + "@example.com"));
    }
    store->uninitialize();
    store.reset();
    std::string bytes = readFile(path);
    fs::remove(path);
    return bytes;
}

/// A store that works: it takes an event and lists it.
void expectWorkingStore(mivo::HistoryManager& store) {
    const auto before = store.getCallHistoryItems();
    ASSERT_TRUE(before);
    const long long id = storetest::add(store, storetest::call(999999));
    EXPECT_GT(id, 0);
    const auto after = store.getCallHistoryItems();
    ASSERT_TRUE(after);
    EXPECT_EQ(after->size(), before->size() + 1);
}

TEST(CorruptFiles, FlippedPageIsKeptAsideAndAFreshStoreTakesItsPlace) {
    testsupport::TempDirectory dir;
    const std::string path = dir.file("history.sqlite");
    const std::string good = goodStoreBytes(path, 400);
    const std::size_t pages = good.size() / kPageSize;
    ASSERT_GE(pages, 4u);
    // Page 1 holds the file header and the schema; the others hold the table and its indexes.
    const std::size_t flipped[] = {1, 2, pages / 2 + 1, pages};
    for (const std::size_t page : flipped) {
        SCOPED_TRACE("page " + std::to_string(page) + " of " + std::to_string(pages));
        std::string damaged = good;
        for (std::size_t at = (page - 1) * kPageSize; at < page * kPageSize; ++at) {
            damaged[at] = static_cast<char>(~damaged[at]);
        }
        writeFile(path, damaged);
        for (const auto& old : keptAside(path)) {
            fs::remove(old);
        }
        mivo::logging::LogCapture capture;

        auto store = mivo::HistoryManager::getFileSystemInstance(path);

        ASSERT_TRUE(store);
        store->flush();  // the full check of the file runs on the store's thread once it is open
        const auto kept = keptAside(path);
        ASSERT_EQ(kept.size(), 1u);
        EXPECT_EQ(readFile(kept.front()), damaged);
        const auto errors = storeLines(capture, MIVO_LOG_ERROR);
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_NE(errors.front().message.find("is damaged"), std::string::npos) << errors.front().message;
        EXPECT_NE(errors.front().message.find(fs::path(kept.front()).filename().string()), std::string::npos)
            << errors.front().message;
        expectWorkingStore(*store);
        store->uninitialize();
    }
    std::cout << "[ corrupt ] flipped pages tried: " << std::size(flipped) << std::endl;
}

/// Runs SQL on the file through a connection of the test's own.
void runSql(const std::string& path, const std::string& sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);
}

/// The first text column of the first row of a query.
std::string queryText(const std::string& path, const std::string& sql) {
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    sqlite3_stmt* statement = nullptr;
    std::string text;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK && sqlite3_step(statement) == SQLITE_ROW) {
        text = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return text;
}

// An index entry whose row is gone: every page is sound, so the quick check at open passes, but
// the first read of the list meets the damage. Once it has been met, the store must not take the
// file again as it is, or no later open would ever get past it.
TEST(CorruptFiles, DamageThatOnlyAReadMeetsIsKeptAsideAndTheNextOpenWorks) {
    testsupport::TempDirectory dir;
    const std::string path = dir.file("history.sqlite");
    writeFile(path, goodStoreBytes(path, 50));
    // Hide the list index from SQLite, delete a row behind its back, and bring the index back.
    const std::string indexRow =
        queryText(path, "SELECT 'INSERT INTO sqlite_schema VALUES (''index'', ''' || name || ''', ''events'', ' || "
                        "rootpage || ', ''' || sql || ''')' FROM sqlite_schema WHERE name = 'events_by_kind_and_date'");
    ASSERT_FALSE(indexRow.empty());
    runSql(path, "PRAGMA writable_schema = ON; DELETE FROM sqlite_schema WHERE name = 'events_by_kind_and_date';");
    runSql(path, "DELETE FROM events WHERE id = 25;");
    runSql(path, "PRAGMA writable_schema = ON; " + indexRow + ";");
    ASSERT_EQ(queryText(path, "PRAGMA quick_check"), "ok");
    const std::string damaged = readFile(path);
    // Inspection meets the same damage and leaves the file as it is.
    {
        auto inspected = mivo::HistoryManager::getFileSystemInstance(path, mivo::HistoryOpenMode::ReadOnly);
        ASSERT_TRUE(inspected);
        EXPECT_FALSE(inspected->getCallHistoryItems());
    }
    EXPECT_EQ(readFile(path), damaged);
    EXPECT_TRUE(keptAside(path).empty());
    mivo::logging::LogCapture capture;

    auto store = mivo::HistoryManager::getFileSystemInstance(path);
    ASSERT_TRUE(store);
    EXPECT_FALSE(store->getCallHistoryItems()) << "the read meets the damage";
    EXPECT_EQ(storeLines(capture, MIVO_LOG_ERROR).size(), 1u);
    store->initialize();

    expectWorkingStore(*store);
    const auto kept = keptAside(path);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(readFile(kept.front()), damaged);
    store.reset();
    // A later process opens the fresh file, not the damaged one.
    auto later = mivo::HistoryManager::getFileSystemInstance(path);
    ASSERT_TRUE(later);
    expectWorkingStore(*later);
}

/// One way of damaging a file, applied at a random place.
struct Damage {
    const char* name;
    void (*apply)(std::string& bytes, std::mt19937& random);
};

std::size_t anywhere(const std::string& bytes, std::mt19937& random) {
    return std::uniform_int_distribution<std::size_t>(0, bytes.size() - 1)(random);
}

const Damage kDamages[] = {
    {"one bit flipped",
     [](std::string& bytes, std::mt19937& random) {
         bytes[anywhere(bytes, random)] ^= static_cast<char>(1 << (random() % 8));
     }},
    {"a run of random bytes",
     [](std::string& bytes, std::mt19937& random) {
         const std::size_t at = anywhere(bytes, random);
         for (std::size_t i = at; i < std::min(bytes.size(), at + 1 + random() % 64); ++i) {
             bytes[i] = static_cast<char>(random());
         }
     }},
    {"cut short", [](std::string& bytes, std::mt19937& random) { bytes.resize(anywhere(bytes, random)); }},
    {"a page zeroed",
     [](std::string& bytes, std::mt19937& random) {
         const std::size_t page = anywhere(bytes, random) / kPageSize;
         std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(page * kPageSize),
                     std::min(kPageSize, bytes.size() - page * kPageSize), '\0');
     }},
    {"two pages swapped",
     [](std::string& bytes, std::mt19937& random) {
         const std::size_t a = anywhere(bytes, random) / kPageSize * kPageSize;
         const std::size_t b = anywhere(bytes, random) / kPageSize * kPageSize;
         if (a + kPageSize <= bytes.size() && b + kPageSize <= bytes.size()) {
             std::swap_ranges(bytes.begin() + static_cast<std::ptrdiff_t>(a),
                              bytes.begin() + static_cast<std::ptrdiff_t>(a + kPageSize),
                              bytes.begin() + static_cast<std::ptrdiff_t>(b));
         }
     }},
};

// Whatever the damage, the store opens something that works: at once when the damage is found
// at open (the damaged bytes then lie aside unchanged), or at the latest on the next open when it
// is found later or never matters.
TEST(CorruptFiles, RandomDamageNeverCrashesNeverLosesTheDamagedBytesAndEndsInAWorkingStore) {
    const std::uint32_t seed = seedFromEnvironment("corrupt", false);
    std::mt19937 random(seed);
    testsupport::TempDirectory dir;
    const std::string path = dir.file("history.sqlite");
    const std::string good = goodStoreBytes(path, 300);
    constexpr int kCasesPerDamage = 12;
    int keptAtOpen = 0;
    int keptLater = 0;
    int readWithErrors = 0;
    int harmless = 0;
    int refused = 0;
    for (int round = 0; round < kCasesPerDamage; ++round) {
        for (const auto& damage : kDamages) {
            SCOPED_TRACE(std::string(damage.name) + ", round " + std::to_string(round));
            std::string damaged = good;
            damage.apply(damaged, random);
            for (const auto& old : fs::directory_iterator(dir.path())) {
                fs::remove(old.path());
            }
            writeFile(path, damaged);
            mivo::logging::LogCapture capture;

            auto store = mivo::HistoryManager::getFileSystemInstance(path);
            if (store) {
                store->flush();  // the full check of the file runs on the store's thread
            }

            if (!store) {
                // Damage that makes the header claim a newer schema or another program's file: such a
                // file is refused and left exactly as it is, with an error saying so.
                ++refused;
                EXPECT_EQ(readFile(path), damaged);
                EXPECT_TRUE(keptAside(path).empty());
                EXPECT_FALSE(storeLines(capture, MIVO_LOG_ERROR).empty());
                continue;
            }
            if (!keptAside(path).empty()) {
                ++keptAtOpen;
                EXPECT_EQ(readFile(keptAside(path).front()), damaged);
                EXPECT_FALSE(storeLines(capture, MIVO_LOG_ERROR).empty());
                expectWorkingStore(*store);
                continue;
            }
            // Accepted at open: reading every event and writing one either works or is refused
            // with an error, and the next open sorts it out.
            const auto errorsBefore = storeLines(capture, MIVO_LOG_ERROR).size();
            (void)store->getCallHistoryItems();
            (void)store->getRecentChatHistoryItems();
            (void)storetest::add(*store, storetest::call(424242));
            store->uninitialize();
            store.reset();
            store = mivo::HistoryManager::getFileSystemInstance(path);
            ASSERT_TRUE(store);
            expectWorkingStore(*store);
            if (!keptAside(path).empty()) {
                ++keptLater;
            } else {
                // Unreadable participants are reported and the event is given without them.
                ++(storeLines(capture, MIVO_LOG_ERROR).size() > errorsBefore ? readWithErrors : harmless);
            }
        }
    }
    std::cout << "[ corrupt ] random damages tried: " << keptAtOpen + keptLater + readWithErrors + harmless + refused
              << " (" << keptAtOpen << " kept aside at open, " << keptLater << " kept aside when a read met them, "
              << readWithErrors << " read with errors, " << harmless << " that no read or write noticed, " << refused
              << " refused as a newer or foreign file)" << std::endl;
}

// As the superuser the check runs in a child process that has become the unprivileged user 65534:
// permission bits do not bind the superuser, so only then does the directory really refuse writes.
TEST(CorruptFiles, UnwritableDirectoryNeitherCrashesNorTouchesWhatIsThere) {
    testsupport::TempDirectory dir;
    const std::string locked = dir.file("locked");
    const std::string empty = dir.file("empty-locked");
    fs::create_directory(locked);
    fs::create_directory(empty);
    const std::string existing = locked + "/history.sqlite";
    writeFile(existing, goodStoreBytes(existing, 20));
    const std::string before = readFile(existing);
    const auto readOnly = fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                          fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec;
    fs::permissions(existing, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    fs::permissions(locked, readOnly);
    fs::permissions(empty, readOnly);
    fs::permissions(dir.path(), readOnly | fs::perms::owner_write);

    withoutPrivileges([&] {
        {
            SCOPED_TRACE("no history file yet");
            mivo::logging::LogCapture capture;
            EXPECT_FALSE(mivo::HistoryManager::getFileSystemInstance(empty + "/history.sqlite"));
            EXPECT_EQ(storeLines(capture, MIVO_LOG_ERROR).size(), 1u);
            EXPECT_TRUE(fs::is_empty(empty));
        }
        {
            SCOPED_TRACE("a history file that cannot be written");
            mivo::logging::LogCapture capture;
            auto store = mivo::HistoryManager::getFileSystemInstance(existing);
            if (store) {
                auto item = storetest::call(1);
                store->addEvent(item, true);
                EXPECT_EQ(item->getId(), 0);
                store->uninitialize();
            }
            EXPECT_FALSE(storeLines(capture, MIVO_LOG_ERROR).empty());
            // Not being able to write is no damage: the file stays where and as it is.
            EXPECT_TRUE(keptAside(existing).empty());
            EXPECT_EQ(readFile(existing), before);
        }
    });
    std::cout << "[ corrupt ] unwritable directory cases tried: 2" << (::geteuid() == 0 ? " (as user 65534)" : "")
              << std::endl;
}

// The plug-in meets a damaged file and a directory where the user's history file should be: it
// logs, keeps the damaged bytes, carries on, and works again for a user whose file is fine.
TEST(CorruptFiles, PluginStartOnADamagedOrBlockedHistoryFileCarriesOn) {
    testsupport::PluginHost host;
    host.inject();
    auto remote = std::make_shared<MivoUnified::SimpleContact>("bob@example.com", "Bob");
    auto recordCall = [&] {
        host.adapter()->AddCallHistoryEvent(std::make_shared<std::vector<std::shared_ptr<MivoUnified::Contact>>>(1, remote),
                                            100, 0, 5, MivoUnified::CommunicationHistoryCallTypeEnum::CallTypePlaced,
                                            false, "", "", MivoUnified::PhoneNumberTypeEnum::PhoneNumberNone,
                                            MivoUnified::CommunicationHistoryCallProtocolTypeEnum::CallProtocolSoftPhone);
        host.runAll();
    };
    struct Case {
        const char* user;
        std::function<void(const std::string& path)> prepare;
        bool storeExpected;
    };
    const Case cases[] = {
        {"damaged@example.com", [](const std::string& path) { writeFile(path, std::string(20000, '\x5a')); }, true},
        {"blocked@example.com", [](const std::string& path) { fs::create_directories(path); }, false},
        {"fine@example.com", [](const std::string&) {}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.user);
        const std::string path = host.historyFileOf(c.user);
        fs::create_directories(fs::path(path).parent_path());
        c.prepare(path);
        const std::string before = fs::is_regular_file(path) ? readFile(path) : std::string();
        host.config->setValue(L"LocalClientUserJID", NerraCoreUtils::toWString(c.user));
        mivo::logging::LogCapture capture;

        host.start();
        recordCall();

        ASSERT_EQ(host.store() != nullptr, c.storeExpected);
        const auto calls = host.service()->getCallEvents();
        ASSERT_TRUE(calls);
        EXPECT_EQ(calls->size(), c.storeExpected ? 1u : 0u);
        if (!before.empty()) {
            ASSERT_EQ(keptAside(path).size(), 1u);
            EXPECT_EQ(readFile(keptAside(path).front()), before);
        }
        EXPECT_EQ(storeLines(capture, MIVO_LOG_ERROR).size(), std::string(c.user) == "fine@example.com" ? 0u : 1u);
        host.stop();
    }
    std::cout << "[ corrupt ] plug-in start cases tried: " << std::size(cases) << std::endl;
}

} // namespace
} // namespace reliability
