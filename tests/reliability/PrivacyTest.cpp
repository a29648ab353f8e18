// A user's history is theirs alone: the store follows links in the folders above its file but not
// at the file itself, makes its folder 0700 and its files 0600 whatever the umask, refuses a folder
// or file that another user owns or may write, and leaves no byte of a removed event in the file
// or its side files once it has been idle, giving the space back.
#include "ReliabilityTestSupport.h"
#include "StoreTestSupport.h"

#include "NerraCoreUtils/FileUtils.h"
#include "mivocommunicationhistory/testing/StoreTestHooks.h"
#include "mivologger/LogCapture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <iostream>
#include <thread>

namespace reliability {
namespace {

namespace fs = std::filesystem;
using mivo::HistoryManager;
using mivo::HistoryOpenMode;
using mivo::HistoryOpenStatus;
using storetest::add;
using storetest::call;
using storetest::storeLines;
using ::testing::HasSubstr;

unsigned modeOf(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

/// Opens the store at the path as the plug-in does: its folder made first.
std::shared_ptr<HistoryManager> openAsThePluginDoes(const std::string& path, HistoryOpenStatus& status) {
    EXPECT_TRUE(NerraCoreUtils::FileUtils::createParentDirectory(path));
    return HistoryManager::getFileSystemInstance(path, HistoryOpenMode::ReadWrite, status);
}

TEST(Privacy, LinksInTheFoldersAboveTheFileAreFollowedAndALinkAtItsOwnNameIsNot) {
    // Each row puts a link at one level of <home>/.local/share/communication-history/history/.
    const struct {
        const char* name;
        const char* linked;  ///< the part of the path below the temporary directory that is a link
    } cases[] = {
        {"a linked home", "home"},
        {"a linked data root", "home/.local/share/communication-history"},
        {"a linked history folder", "home/.local/share/communication-history/history"},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        testsupport::TempDirectory dir;
        const std::string linked = dir.file(entry.linked);
        const std::string target = dir.file("elsewhere");
        fs::create_directories(fs::path(linked).parent_path());
        fs::create_directory(target);
        fs::create_directory_symlink(target, linked);
        const std::string path = dir.file("home/.local/share/communication-history/history/alice.sqlite");
        for (int opening = 0; opening < 2; ++opening) {
            HistoryOpenStatus status = HistoryOpenStatus::Closed;
            auto store = openAsThePluginDoes(path, status);
            ASSERT_TRUE(store);
            EXPECT_EQ(status, HistoryOpenStatus::Open);
            EXPECT_GT(add(*store, call(100 + opening)), 0);
            EXPECT_EQ(store->getCallHistoryItems()->size(), static_cast<std::size_t>(opening + 1));
        }
        EXPECT_TRUE(fs::is_regular_file(fs::path(path)));
    }

    // A link at the file's name, or at one of its side files, is refused and left alone.
    for (const char* linkedPart : {"", "-wal", "-shm", "-journal"}) {
        SCOPED_TRACE(std::string("a link at the file's name") + linkedPart);
        testsupport::TempDirectory dir;
        const std::string path = dir.file("alice.sqlite");
        const std::string elsewhere = dir.file("elsewhere");
        storetest::writeFile(elsewhere, "");
        if (*linkedPart != '\0') {
            HistoryOpenStatus made = HistoryOpenStatus::Closed;
            ASSERT_TRUE(HistoryManager::getFileSystemInstance(path, HistoryOpenMode::ReadWrite, made));
        }
        fs::create_symlink(elsewhere, path + linkedPart);
        HistoryOpenStatus status = HistoryOpenStatus::Closed;
        auto store = HistoryManager::getFileSystemInstance(path, HistoryOpenMode::ReadWrite, status);
        EXPECT_EQ(status, HistoryOpenStatus::Link);
        EXPECT_TRUE(fs::is_symlink(path + linkedPart));
        EXPECT_EQ(fs::file_size(elsewhere), 0u);
    }
}

TEST(Privacy, WhatTheStoreMakesIsTheUsersAloneWhateverTheUmaskAndAnOlderHistoryIsNarrowedOnce) {
    for (const mode_t mask : {mode_t{022}, mode_t{077}, mode_t{0}}) {
        SCOPED_TRACE("umask " + std::to_string(mask));
        testsupport::TempDirectory dir;
        const std::string root = dir.file("data");
        const std::string path = root + "/history/alice.sqlite";
        const mode_t saved = ::umask(mask);
        {
            HistoryOpenStatus status = HistoryOpenStatus::Closed;
            auto store = openAsThePluginDoes(path, status);
            ASSERT_TRUE(store);
            EXPECT_GT(add(*store, call(100)), 0);
            // While it is open: the file and both side files.
            for (const char* part : {"", "-wal", "-shm"}) {
                EXPECT_EQ(modeOf(path + part), 0600u) << part;
            }
        }
        ::umask(saved);
        EXPECT_EQ(modeOf(root), 0700u);
        EXPECT_EQ(modeOf(root + "/history"), 0700u);
    }

    // A history made by an earlier version under umask 022.
    testsupport::TempDirectory dir;
    const std::string folder = dir.file("history");
    const std::string path = folder + "/alice.sqlite";
    fs::create_directory(folder);
    {
        auto store = HistoryManager::getFileSystemInstance(path);
        ASSERT_TRUE(store);
        add(*store, call(100));
        store->setMaxEvents(250);  // keeps the -wal and -shm after the close below
    }
    storetest::runSql(path, "SELECT 1");
    ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
    ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
    for (int opening = 0; opening < 2; ++opening) {
        mivo::logging::LogCapture capture;
        auto store = HistoryManager::getFileSystemInstance(path);
        ASSERT_TRUE(store);
        EXPECT_EQ(store->getCallHistoryItems()->size(), 1u) << "every row is kept";
        const auto warnings = storeLines(capture, MIVO_LOG_WARNING);
        if (opening == 0) {
            ASSERT_EQ(warnings.size(), 1u) << "said once";
            EXPECT_THAT(warnings.front().message, HasSubstr(folder + " (0755 to 0700)"));
            EXPECT_THAT(warnings.front().message, HasSubstr(path + " (0644 to 0600)"));
        } else {
            EXPECT_TRUE(warnings.empty()) << "nothing is left to narrow";
        }
        EXPECT_EQ(modeOf(folder), 0700u);
        EXPECT_EQ(modeOf(path), 0600u);
    }
}

// Another local user may have made the history folder or file first, in a place others can write.
// As the superuser the victim is a child process that has become user 65534, so that the other
// user's files really are another user's.
TEST(Privacy, AFolderOrFileThatAnotherUserOwnsOrMayWriteIsRefusedNamingItsOwnerModeAndTheFix) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs the superuser, to make files of two other users";
    }
    constexpr uid_t kOther = 1234;
    const uid_t victim = kUnprivilegedUser;
    struct Case {
        const char* name;
        std::function<void(const std::string& folder, const std::string& file)> make;
        std::string named;  ///< the part of the refusal that names the culprit, its owner and its mode
    };
    const auto owned = [](const std::string& path, uid_t owner, mode_t mode) {
        ASSERT_EQ(::chown(path.c_str(), owner, owner), 0);
        ASSERT_EQ(::chmod(path.c_str(), mode), 0);
    };
    const auto emptyFile = [&](const std::string& path, uid_t owner, mode_t mode) {
        storetest::writeFile(path, "");
        owned(path, owner, mode);
    };
    const Case cases[] = {
        {"the other user's folder", [&](const std::string& folder, const std::string&) { owned(folder, kOther, 0777); },
         "history is owned by uid 1234 with mode 0777"},
        {"the other user's empty file in the victim's folder",
         [&](const std::string& folder, const std::string& file) {
             owned(folder, victim, 0700);
             emptyFile(file, kOther, 0666);
         },
         "alice.sqlite is owned by uid 1234 with mode 0666"},
        {"the other user's -wal beside no file",
         [&](const std::string& folder, const std::string& file) {
             owned(folder, victim, 0700);
             emptyFile(file + "-wal", kOther, 0666);
         },
         "alice.sqlite-wal is owned by uid 1234 with mode 0666"},
        {"root's folder that everybody may write",
         [&](const std::string& folder, const std::string&) { owned(folder, 0, 0777); },
         "history is owned by uid 0 (root) with mode 0777"},
        {"a shared folder such as /tmp", [&](const std::string& folder, const std::string&) { owned(folder, 0, 01777); },
         "it is a shared folder"},
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.name);
        testsupport::TempDirectory dir;
        ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
        const std::string folder = dir.file("history");
        const std::string file = folder + "/alice.sqlite";
        fs::create_directory(folder);
        entry.make(folder, file);
        withoutPrivileges([&] {
            mivo::logging::LogCapture capture;
            HistoryOpenStatus status = HistoryOpenStatus::Closed;
            EXPECT_FALSE(HistoryManager::getFileSystemInstance(file, HistoryOpenMode::ReadWrite, status));
            EXPECT_EQ(status, HistoryOpenStatus::NotPrivate);
            const auto errors = storeLines(capture, MIVO_LOG_ERROR);
            ASSERT_EQ(errors.size(), 1u);
            EXPECT_THAT(errors.front().message, HasSubstr(entry.named));
            EXPECT_THAT(errors.front().message, HasSubstr("must belong to this user (uid 65534"));
            EXPECT_THAT(errors.front().message, HasSubstr("chmod "));
        });
        // Nothing was written into what the other user made.
        EXPECT_FALSE(fs::exists(file) && fs::file_size(file) > 0);
        EXPECT_FALSE(fs::exists(file + "-shm"));
    }

    // The victim's own folder and file are taken, and what the store adds is the victim's.
    testsupport::TempDirectory dir;
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    const std::string folder = dir.file("history");
    fs::create_directory(folder);
    owned(folder, victim, 0700);
    withoutPrivileges([&] {
        auto store = HistoryManager::getFileSystemInstance(folder + "/alice.sqlite");
        ASSERT_TRUE(store);
        EXPECT_GT(add(*store, call(100)), 0);
    });
    struct stat info {};
    ASSERT_EQ(::stat((folder + "/alice.sqlite").c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, victim);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
}

/// Waits until the store's idle upkeep has emptied the WAL (its own thread runs it once no write
/// came for the idle time); false when it did not within a long bound.
bool walEmptiedByTheIdleUpkeep(const std::string& path) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    std::error_code error;
    while (fs::file_size(path + "-wal", error) != 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return fs::file_size(path + "-wal", error) == 0 && !error;
}

std::shared_ptr<HistoryManager> openWithShortIdleTime(const std::string& path) {
    mivo::testing::StoreTestOptions options;
    options.idleCheckpointMilliseconds = 1;
    HistoryOpenStatus status = HistoryOpenStatus::Closed;
    return mivo::testing::openStore(path, HistoryOpenMode::ReadWrite, options, status);
}

TEST(Privacy, ARemovedEventLeavesNoByteInTheFileOrItsSideFilesWhileTheStoreIsOpen) {
    const std::string secret = "zebulon.quixotic.7731@example.com";
    const struct {
        const char* name;
        std::function<void(HistoryManager&, long long)> remove;
    } removals[] = {
        {"purged", [](HistoryManager& store, long long id) { store.purgeEvents(storetest::idList({id}), false); }},
        {"deleted for good",
         [](HistoryManager& store, long long id) {
             store.deleteEvents(storetest::idList({id}));
             store.purgeDeletedEvents();
         }},
        {"evicted by the cap", [](HistoryManager& store, long long) { store.setMaxEvents(3); }},
    };
    for (const auto& removal : removals) {
        SCOPED_TRACE(removal.name);
        testsupport::TempDirectory dir;
        const std::string path = dir.file("alice.sqlite");
        auto store = openWithShortIdleTime(path);
        ASSERT_TRUE(store);
        const long long id = add(*store, call(1, secret));  // the oldest: the cap takes it first
        for (int date = 2; date <= 4; ++date) {
            add(*store, call(date));
        }
        const auto everything = [&] {
            std::string bytes;
            for (const char* part : {"", "-wal", "-shm"}) {
                bytes += storetest::readFile(path + part);
            }
            return bytes;
        };
        ASSERT_NE(everything().find(secret), std::string::npos) << "the fixture holds the name";

        removal.remove(*store, id);
        ASSERT_EQ(store->getCallHistoryItems()->size(), 3u);
        EXPECT_TRUE(walEmptiedByTheIdleUpkeep(path)) << "the idle upkeep never emptied the WAL";
        EXPECT_EQ(everything().find(secret), std::string::npos) << "the removed name can still be read";
        EXPECT_EQ(store->getCallHistoryItems()->size(), 3u);
    }
}

/// The size of a closed history file holding `events` calls: one written by the store and the
/// others copies of it added by SQL in one transaction, so that a large history is made fast.
std::uintmax_t historyOf(const std::string& path, int events) {
    {
        auto store = HistoryManager::getFileSystemInstance(path);
        EXPECT_TRUE(store);
        add(*store, call(0, "peer@example.com"));
    }
    storetest::runSql(path, "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                                std::to_string(events - 1) +
                                ") INSERT INTO events (kind, date, duration, call_type, media_type, protocol_type, "
                                "is_read, is_conf, is_deleted, local_participant, remote_participants, first_remote_jid) "
                                "SELECT kind, date + n.i, duration, call_type, media_type, protocol_type, is_read, "
                                "is_conf, is_deleted, local_participant, remote_participants, first_remote_jid "
                                "FROM events, n ORDER BY n.i; PRAGMA wal_checkpoint(TRUNCATE);");
    return fs::file_size(path);
}

TEST(Privacy, AHistoryOf100000EventsCappedTo250ShrinksToTheSizeOfAFreshOneOf250) {
    testsupport::TempDirectory dir;
    const std::string fresh = dir.file("fresh.sqlite");
    const std::uintmax_t freshSize = historyOf(fresh, 250);
    const std::string path = dir.file("alice.sqlite");
    const std::uintmax_t bigSize = historyOf(path, 100000);
    ASSERT_GT(bigSize, 40 * freshSize);

    auto store = openWithShortIdleTime(path);
    ASSERT_TRUE(store);
    store->setMaxEvents(250);
    ASSERT_EQ(store->getCallHistoryItems()->size(), 250u);
    EXPECT_TRUE(walEmptiedByTheIdleUpkeep(path));
    constexpr std::uintmax_t kFewPages = 8 * 4096;
    EXPECT_LE(fs::file_size(path), freshSize + kFewPages) << "from " << bigSize << " bytes";
    std::cout << "[ privacy ] 100000 events in " << bigSize << " bytes, capped to 250: " << fs::file_size(path)
              << " bytes; a fresh history of 250: " << freshSize << " bytes" << std::endl;
    store.reset();
    EXPECT_LE(fs::file_size(path), freshSize + kFewPages);
    auto reopened = HistoryManager::getFileSystemInstance(path);
    ASSERT_TRUE(reopened);
    EXPECT_EQ(reopened->getCallHistoryItems()->size(), 250u);
}

} // namespace
} // namespace reliability
