// A small recording session on a store whose file operations fail, with the fault placed at every
// read, write, sync, truncate and lock in turn, and cut off by a power loss at every write and sync.
//
// Each faulted run: the session runs until the step during which the fault fires; that step is
// either acknowledged with no error line or fails with exactly one; what the file holds is then
// what the steps before it left, plus that step when it was acknowledged (or when its commit made
// it to the file after all); no file is moved aside as damaged; once the fault clears, a write is
// acknowledged again. A power cut forgets every write not followed by a sync of its file; the
// file then opens as a sound store holding everything acknowledged before the cut.
#include "FaultVfs.h"
#include "ReliabilityTestSupport.h"
#include "StoreTestSupport.h"

#include "mivocommunicationhistory/testing/StoreTestHooks.h"
#include "mivologger/LogCapture.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <functional>
#include <iostream>
#include <sstream>
#include <vector>

namespace reliability {
namespace {

namespace fs = std::filesystem;
using faultvfs::FaultVfs;
using faultvfs::Op;
using mivo::HistoryManager;
using mivo::HistoryOpenMode;
using mivo::HistoryOpenStatus;
using storetest::call;
using storetest::chat;
using storetest::idList;

struct Session {
    std::string path;
    std::shared_ptr<HistoryManager> store;
    std::shared_ptr<mivo::HistoryItem> added;  ///< the record of the last add: its id is the acknowledgement
};

void addTo(Session& s, std::shared_ptr<mivo::HistoryItem> item) {
    s.added = std::move(item);
    s.store->addEvent(s.added, true);
}

struct Step {
    const char* name;
    std::function<void(Session&)> run;
};

std::shared_ptr<HistoryManager> openOnFaultyDisk(const std::string& path) {
    mivo::testing::StoreTestOptions options;
    options.vfs = FaultVfs::kName;
    options.busyTimeoutMilliseconds = 0;  // a refused lock fails at once instead of waiting
    options.firstRetryMilliseconds = 3600 * 1000;  // no timed retry during a run
    options.longestRetryMilliseconds = 3600 * 1000;
    HistoryOpenStatus status = HistoryOpenStatus::Closed;
    return mivo::testing::openStore(path, HistoryOpenMode::ReadWrite, options, status);
}

/// Adds, updates, flag changes, deletes, a purge, cap evictions and a checkpoint (the close), each
/// step one call of the store. Ids are those a fresh file gives.
const std::vector<Step>& sessionSteps() {
    static const std::vector<Step> steps = {
        {"open", [](Session& s) { s.store = openOnFaultyDisk(s.path); }},
        {"cap of 4", [](Session& s) { s.store->setMaxEvents(4); }},
        {"add call 1", [](Session& s) { addTo(s, call(100)); }},
        {"add call 2", [](Session& s) { addTo(s, call(200)); }},
        {"add chat 3", [](Session& s) { addTo(s, chat(300)); }},
        {"update call 1",
         [](Session& s) {
             auto changed = call(100);
             changed->setId(1);
             changed->setDuration(99);
             s.store->updateEvent(changed);
         }},
        {"mark 1 and 2 read", [](Session& s) { s.store->markEventsRead(idList({1, 2})); }},
        {"delete 2", [](Session& s) { s.store->deleteEvents(idList({2})); }},
        {"add call 4", [](Session& s) { addTo(s, call(400)); }},
        {"add call 5", [](Session& s) { addTo(s, call(500)); }},
        {"add call 6, evicting deleted 2", [](Session& s) { addTo(s, call(600)); }},
        {"purge 1", [](Session& s) { s.store->purgeEvents(idList({1}), false); }},
        {"close (checkpoint)", [](Session& s) { s.store->uninitialize(); }},
        {"open again", [](Session& s) { s.store->initialize(); }},
        {"mark 4 unread", [](Session& s) { s.store->markEventsUnread(idList({4})); }},
        {"add call 7", [](Session& s) { addTo(s, call(700)); }},
        {"cap of 2, evicting 4 and 5", [](Session& s) { s.store->setMaxEvents(2); }},
        // A batch commits once; an add in it is acknowledged only when the batch committed.
        {"batch: add call 8, evicting 6",
         [](Session& s) { s.store->runBatch([&s] { addTo(s, call(800)); }); }},
        {"batch: mark 7 read and add call 9, evicting 7",
         [](Session& s) {
             s.store->runBatch([&s] {
                 s.store->markEventsRead(idList({7}));
                 addTo(s, call(900));
             });
         }},
    };
    return steps;
}

/// What the file holds, read on the default VFS without changing anything: every event with the
/// fields the session changes. Empty when there is no file or no store in it yet.
std::string contentOf(const std::string& path) {
    auto reader = HistoryManager::getFileSystemInstance(path, HistoryOpenMode::ReadOnly);
    if (!reader) {
        return "";
    }
    std::ostringstream text;
    for (const auto& list : {reader->getCallHistoryItems(), reader->getRecentChatHistoryItems()}) {
        if (!list) {
            return "unreadable";
        }
        for (const auto& item : *list) {
            text << item->getId() << ":" << item->getMediaType() << ":" << item->getDate() << ":"
                 << item->getDuration() << ":" << item->IsRead() << item->IsDeleted() << " ";
        }
    }
    return text.str();
}

std::size_t storeErrors(const mivo::logging::LogCapture& capture) {
    return storetest::storeLines(capture, MIVO_LOG_ERROR).size();
}

bool anythingKeptAside(const std::string& directory) {
    for (const auto& entry : fs::directory_iterator(directory)) {
        if (entry.path().filename().string().find(".corrupt-") != std::string::npos) {
            return true;
        }
    }
    return false;
}

/// The content after each step of a run without faults, and the operations each step made.
struct CleanRun {
    std::vector<std::string> contentAfter;  ///< [k]: after step k
    std::array<long long, faultvfs::kOpKinds> totals{};
    long long writesAndSyncs = 0;
};

CleanRun runClean() {
    CleanRun clean;
    testsupport::TempDirectory dir;
    Session session{dir.file("history.sqlite"), nullptr, nullptr};
    auto& vfs = FaultVfs::instance();
    vfs.reset();
    mivo::logging::LogCapture capture;
    for (const auto& step : sessionSteps()) {
        step.run(session);
        clean.contentAfter.push_back(contentOf(session.path));
    }
    EXPECT_EQ(storeErrors(capture), 0u) << "the session itself must run without errors";
    for (int op = 0; op < faultvfs::kOpKinds; ++op) {
        clean.totals[static_cast<std::size_t>(op)] = vfs.count(static_cast<Op>(op));
    }
    clean.writesAndSyncs = clean.totals[static_cast<int>(Op::Write)] + clean.totals[static_cast<int>(Op::Sync)];
    session.store.reset();
    return clean;
}

/// The file holds what the steps before `step` left, and that step too when it was acknowledged;
/// one that failed may be there whole (its commit reached the file after all), never in part.
void expectHoldsWhatWasAcknowledged(const std::string& path, const CleanRun& clean, std::size_t step,
                                    bool acknowledged) {
    const std::string content = contentOf(path);
    const std::string& withStep = clean.contentAfter[step];
    const std::string& withoutStep = step > 0 ? clean.contentAfter[step - 1] : std::string();
    if (acknowledged) {
        EXPECT_EQ(content, withStep);
    } else {
        EXPECT_TRUE(content == withStep || content == withoutStep) << content;
    }
}

/// One run with a fault armed at the nth operation of the kind.
void runWithFault(const CleanRun& clean, Op op, long long nth, int resultCode) {
    testsupport::TempDirectory dir;
    Session session{dir.file("history.sqlite"), nullptr, nullptr};
    auto& vfs = FaultVfs::instance();
    vfs.reset();
    vfs.failFrom(op, nth, resultCode);
    mivo::logging::LogCapture capture;
    const auto& steps = sessionSteps();
    std::size_t faulted = steps.size();
    bool acknowledged = true;
    for (std::size_t k = 0; k < steps.size(); ++k) {
        const std::size_t errorsBefore = storeErrors(capture);
        session.added.reset();
        steps[k].run(session);
        const std::size_t errors = storeErrors(capture) - errorsBefore;
        if (session.added) {
            EXPECT_EQ(session.added->getId() > 0, errors == 0) << steps[k].name << ": acknowledged is what succeeded";
        }
        if (!vfs.tripped()) {
            ASSERT_EQ(errors, 0u) << steps[k].name << " failed without a fault";
            continue;
        }
        faulted = k;
        ASSERT_LE(errors, 1u) << steps[k].name << ": a failed operation is reported with one error line";
        acknowledged = errors == 0;
        break;
    }
    vfs.clear();
    SCOPED_TRACE(std::string("fault in step: ") + (faulted < steps.size() ? steps[faulted].name : "none"));
    if (faulted == steps.size()) {
        return;  // the fault never fired: nothing more to see than the clean run
    }
    expectHoldsWhatWasAcknowledged(session.path, clean, faulted, acknowledged);
    EXPECT_FALSE(anythingKeptAside(dir.path()));

    // Once the fault clears the store works again.
    if (!session.store) {
        session.store = openOnFaultyDisk(session.path);
        ASSERT_TRUE(session.store);
    }
    if (session.store->getOpenStatus() == HistoryOpenStatus::Closed) {
        session.store->initialize();
    }
    const std::size_t errorsBefore = storeErrors(capture);
    auto again = call(9000);
    session.store->addEvent(again, true);
    EXPECT_GT(again->getId(), 0);
    EXPECT_EQ(storeErrors(capture), errorsBefore);
    session.store.reset();
    EXPECT_NE(contentOf(session.path).find(std::to_string(again->getId()) + ":1:9000:"), std::string::npos);
    EXPECT_FALSE(anythingKeptAside(dir.path()));
}

/// The error each kind of operation fails with.
struct FaultKind {
    Op op;
    int resultCode;
};

constexpr FaultKind kFaults[] = {
    {Op::Read, SQLITE_IOERR_READ},   {Op::Write, SQLITE_FULL},          {Op::Write, SQLITE_IOERR_WRITE},
    {Op::Sync, SQLITE_IOERR_FSYNC},  {Op::Truncate, SQLITE_IOERR_TRUNCATE}, {Op::Lock, SQLITE_BUSY},
};

TEST(FaultInjection, AFaultAtEveryFileOperationLosesNothingAcknowledgedAndTheStoreRecovers) {
    const CleanRun clean = runClean();
    ASSERT_FALSE(::testing::Test::HasFailure());
    long long tried = 0;
    std::ostringstream perKind;
    for (const auto& fault : kFaults) {
        const long long total = clean.totals[static_cast<int>(fault.op)];
        for (long long nth = 1; nth <= total; ++nth) {
            SCOPED_TRACE(std::string(faultvfs::nameOf(fault.op)) + " " + std::to_string(nth) + " of " +
                         std::to_string(total) + " failing with " + std::to_string(fault.resultCode));
            runWithFault(clean, fault.op, nth, fault.resultCode);
            if (::testing::Test::HasFatalFailure()) {
                return;
            }
            ++tried;
        }
        perKind << " " << faultvfs::nameOf(fault.op) << "/" << fault.resultCode << ": " << total;
    }
    std::cout << "[ faults ] fault points tried: " << tried << " (" << perKind.str().substr(1) << ")" << std::endl;
    EXPECT_GT(tried, 0);
}

TEST(FaultInjection, APowerCutAtEveryWriteAndSyncKeepsEverythingAcknowledged) {
    const CleanRun clean = runClean();
    ASSERT_FALSE(::testing::Test::HasFailure());
    const auto& steps = sessionSteps();
    auto& vfs = FaultVfs::instance();
    long long tried = 0;
    for (long long nth = 1; nth <= clean.writesAndSyncs; ++nth) {
        SCOPED_TRACE("power cut at write or sync " + std::to_string(nth) + " of " +
                     std::to_string(clean.writesAndSyncs));
        testsupport::TempDirectory dir;
        Session session{dir.file("history.sqlite"), nullptr, nullptr};
        vfs.reset();
        vfs.trackPowerCut();
        vfs.cutPowerAt(nth);
        std::size_t cut = steps.size();
        bool acknowledged = true;
        {
            mivo::logging::LogCapture capture;
            for (std::size_t k = 0; k < steps.size(); ++k) {
                const std::size_t errorsBefore = storeErrors(capture);
                steps[k].run(session);
                if (vfs.tripped()) {
                    cut = k;
                    acknowledged = storeErrors(capture) == errorsBefore;
                    break;
                }
            }
            // The machine is off: whatever the store does while closing reaches no disk.
            session.store.reset();
        }
        vfs.restoreDurable();
        vfs.reset();
        ASSERT_LT(cut, steps.size()) << "the cut never came";
        SCOPED_TRACE(std::string("cut in step: ") + steps[cut].name);

        mivo::logging::LogCapture capture;
        expectHoldsWhatWasAcknowledged(session.path, clean, cut, acknowledged);
        // Reopened through the test VFS with nothing armed: the file as a disk would hold it.
        auto reopened = openOnFaultyDisk(session.path);
        ASSERT_TRUE(reopened);
        EXPECT_EQ(reopened->getOpenStatus(), HistoryOpenStatus::Open);
        EXPECT_GT(storetest::add(*reopened, call(9000)), 0);
        EXPECT_EQ(storeErrors(capture), 0u);
        reopened.reset();
        EXPECT_FALSE(anythingKeptAside(dir.path()));
        ++tried;
    }
    std::cout << "[ faults ] power cuts tried: " << tried << std::endl;
    EXPECT_GT(tried, 0);
}

} // namespace
} // namespace reliability
