// The embedding host: loading and checking the plug-in module, a call recorded through the loaded
// plug-in, one host per process, and the orderly shutdown with threaded and manual dispatchers.
#include "TempDirectory.h"
#include "TestFiles.h"

#include "EmbeddedHost/EmbeddedHost.h"
#include "NerraCoreUtils/FunctionTask.h"
#include "ServicesFramework/SimpleContact.h"
#include "mivologger/LogCapture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

namespace {

using MivoUnified::EmbeddedHost;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// The tests drive an embedding host from the outside: they check how it judges a plug-in's
// compatibility answer, what it reports for modules it must refuse, and how a started host
// records, routes and shuts down. The live tests share one path: build a host on a temporary
// directory, open() to load and inject the plug-in, start(), then drain() so that queued work is
// finished before anything is checked. open() reports failure as text, and an empty string means
// success. Results produced on the services dispatcher reach the test thread through a locked
// watcher or through runOnServices.
constexpr char kUser[] = "alice@example.com";

// Begins with the slash, so a plug-in directory plus kModule gives the full path of the module
// file.
const std::string kModule = std::string("/") + kCommunicationHistoryModuleName;

// Calls the check directly on hand-made answers, so no module is loaded. Each answer states its
// own size first, and that size decides which of the later fields count as present.
TEST(PluginAbiCheck, AcceptsOnlyTheSameInterfaceVersionAndCxxRuntime) {
    const char* ours = communicationHistoryCxxRuntime();
    constexpr std::uint32_t kFull = sizeof(CommunicationHistoryPluginAbi);
    // The offset of version is the size of a struct that ends just before that field. An answer
    // with this size is still accepted, so version is optional while the runtime name is not.
    constexpr std::uint32_t kNoVersionField = offsetof(CommunicationHistoryPluginAbi, version);
    const std::uint32_t version = kCommunicationHistoryPluginAbiVersion;
    const struct {
        const char* name;
        CommunicationHistoryPluginAbi answer;
        std::string expected;  ///< empty: accepted; else a part of the reason
    } cases[] = {
        {"the same build", {kFull, version, ours, "0.1.0"}, ""},
        {"an older answer without the version field", {kNoVersionField, version, ours, nullptr}, ""},
        {"another interface version", {kFull, version + 1, ours, "0.2.0"},
         "built for interface version " + std::to_string(version + 1) + " with " + ours + " (version 0.2.0)"},
        {"another C++ runtime", {kFull, version, "libc++ (ABI 1)", "0.1.0"}, "with libc++ (ABI 1)"},
        {"no runtime named", {kFull, version, nullptr, "0.1.0"}, "with no C++ runtime named"},
        {"an answer too short to hold the runtime", {8, version, ours, "0.1.0"}, "no usable answer"},
    };
    // A refusal has to describe both sides. The first match covers what the plug-in was built for,
    // for example version + 1 with its "0.2.0", and the second covers the interface version this
    // host expects.
    for (const auto& entry : cases) {
        const std::string mismatch = MivoUnified::pluginAbiMismatch(&entry.answer);
        if (entry.expected.empty()) {
            EXPECT_EQ(mismatch, "") << entry.name;
            continue;
        }
        EXPECT_THAT(mismatch, HasSubstr(entry.expected)) << entry.name;
        EXPECT_THAT(mismatch, HasSubstr(std::string("this host for interface version ") + std::to_string(version)))
            << entry.name;
    }
    // A query that returns null gets the same reason as an answer that is too short.
    EXPECT_THAT(MivoUnified::pluginAbiMismatch(nullptr), HasSubstr("no usable answer"));
}

// Each case is a directory holding a different kind of wrong module, or none. All go first through
// the loader and then through a whole host, which must pass the loader's text on.
TEST(PluginModuleLoading, RefusesWhatIsNotACompatiblePluginNamingThePathTried) {
    testsupport::TempDirectory work;
    const std::string empty = work.file("empty");
    const std::string impostor = work.file("impostor");
    // The directories must exist first, because copy_file does not create missing parents.
    std::filesystem::create_directory(empty);
    std::filesystem::create_directory(impostor);
    // A real library without the entry point, under the plug-in's module name.
    std::filesystem::copy_file(NERRA_CORE_UTILS_LIBRARY, impostor + kModule);
    const std::string noQuery = std::string(FAKE_PLUGINS_DIRECTORY) + "/no-query";
    const std::string otherInterface = std::string(FAKE_PLUGINS_DIRECTORY) + "/other-interface";
    const std::string debugMode = std::string(FAKE_PLUGINS_DIRECTORY) + "/debug-mode";
    // Copies of the real plug-in cut short, as an interrupted install leaves them: loading one would
    // kill the host with SIGBUS.
    const std::string plugin = MivoUnified::defaultPluginDirectory() + kModule;
    // Copies the whole plug-in and then shortens the copy to its first keep bytes. It returns the
    // directory, not the file, because the loader takes a directory and appends the module name
    // itself.
    const auto cutCopy = [&](const char* name, std::uintmax_t keep) {
        const std::string cut = work.file(name);
        std::filesystem::create_directory(cut);
        std::filesystem::copy_file(plugin, cut + kModule);
        std::filesystem::resize_file(cut + kModule, keep);
        return cut;
    };
    const std::uintmax_t whole = std::filesystem::file_size(plugin);
    // Linkers normally put the section header table at the end of an ELF file. Half the file
    // therefore keeps the ELF header and program headers, while the header still points to section
    // headers beyond the cut.
    const std::string halfCut = cutCopy("half", whole / 2);
    // A 64-bit ELF header is exactly 64 bytes long, so the header is complete here and the program
    // headers that follow it are gone.
    const std::string headerOnly = cutCopy("header-only", 64);
    // 20 bytes keep the 16 identification bytes, so the file is still recognised as ELF although
    // the rest of its header is missing.
    const std::string insideHeader = cutCopy("inside-header", 20);
    const std::string text = work.file("text");
    std::filesystem::create_directory(text);
    // These 10 bytes are also shorter than an ELF header, yet the expected error is "not an ELF
    // object": the wrong leading bytes are reported in preference to the short length.
    testsupport::writeFile(text + kModule, "#!/bin/sh\n");
    const struct {
        std::string directory;
        // Only the start of the message. In the first case the text after the last colon is left
        // open, so the test does not depend on its wording.
        std::string error;
    } cases[] = {
        {empty, "cannot load the plug-in " + empty + kModule + ": "},
        {impostor, "the plug-in " + impostor + kModule + " has no entry point InjectCommunicationHistoryService"},
        {noQuery, "the plug-in " + noQuery + kModule + " has no compatibility query CommunicationHistoryPluginAbiQuery"},
        // Its entry aborts: reaching this line at all shows that it was not called.
        {otherInterface, "the plug-in " + otherInterface + kModule + " does not suit this host: it was built for "
                         "interface version " + std::to_string(kCommunicationHistoryPluginAbiVersion + 1)},
        // Its containers have other layouts: the host would crash inside the entry.
        {debugMode, "the plug-in " + debugMode + kModule + " does not suit this host: it was built for interface "
                    "version " + std::to_string(kCommunicationHistoryPluginAbiVersion) + " with libstdc++ (cxx11 ABI, "
                    "debug mode)"},
        {halfCut, "cannot load the plug-in " + halfCut + kModule + ": its section headers lie past its end"},
        {headerOnly, "cannot load the plug-in " + headerOnly + kModule + ": its program headers lie past its end"},
        {insideHeader, "cannot load the plug-in " + insideHeader + kModule + ": it is cut short inside its ELF header"},
        {text, "cannot load the plug-in " + text + kModule + ": it is not an ELF object"},
    };
    for (const auto& entry : cases) {
        const auto plugin = MivoUnified::loadPluginModule(entry.directory);
        // The path is filled in on failure as well, so a caller can name the file that was tried.
        // Both pointers stay null, even for modules that were refused only after their
        // compatibility query had answered.
        EXPECT_EQ(plugin.path, entry.directory + kModule);
        EXPECT_EQ(plugin.entry, nullptr) << entry.directory;
        EXPECT_EQ(plugin.abi, nullptr) << entry.directory;
        EXPECT_THAT(plugin.error, StartsWith(entry.error));

        // A host given that directory says the same and injects nothing.
        EmbeddedHost host({.pluginDirectory = entry.directory});
        EXPECT_THAT(host.open(), StartsWith(entry.error));
        EXPECT_FALSE(host.service());
        EXPECT_FALSE(host.isStarted());
    }
}

TEST(PluginModuleLoading, TheDefaultDirectoryIsBesideTheLibrariesAndHoldsThePluginOfThisBuild) {
    const std::string directory = MivoUnified::defaultPluginDirectory();
    EXPECT_THAT(directory, ::testing::EndsWith("/lib/communication-history/plugins"));

    const auto plugin = MivoUnified::loadPluginModule(directory);
    // Stops the test with the loader's reason, since the lines below dereference the answer.
    ASSERT_NE(plugin.entry, nullptr) << plugin.error;
    ASSERT_NE(plugin.abi, nullptr);
    EXPECT_EQ(plugin.abi->abiVersion, kCommunicationHistoryPluginAbiVersion);
    // Compares the characters, not the pointers: the plug-in and this test may each hold their own
    // copy of the string.
    EXPECT_STREQ(plugin.abi->cxxRuntime, communicationHistoryCxxRuntime());
    EXPECT_STREQ(plugin.abi->version, "0.1.0");
    EXPECT_EQ(plugin.error, "");
}

/// Keeps the call-list changes the service announces; waits for one that adds items. Callbacks
/// come on the services dispatcher, the waiting on the test's thread.
class CallListWatcher : public MivoUnified::CommunicationHistoryServiceObserver {
public:
    using Items = MivoUnified::PropertyList<MivoUnified::CommunicationHistoryItem>;

    void OnCallEventsChanged(Items added, Items /*removed*/) override {
        // Announcements are collected, not just signalled, so one that arrives before the test
        // starts to wait is not lost.
        std::lock_guard<std::mutex> guard(m_lock);
        m_added.push_back(added);
        m_changed.notify_all();
    }
    void OnChatEventsChanged(Items, Items) override {}
    void OnPowerEventChanged() override {}
    void OnBulkUpdateInProgressChanged() override {}
    void OnInfoChanged() override {}
    void OnGuidChanged() override {}

    /// The first announcement that added items; empty when none came within a minute (the bound
    /// only ends a broken run: the call is announced well before it).
    Items waitForAddedItems() {
        std::unique_lock<std::mutex> lock(m_lock);
        Items found;
        // The predicate is tested before the first sleep and again after each wake-up, always with
        // the lock held. It passes over null and empty lists, so an announcement that only removes
        // items does not end the wait. On a timeout found is still null.
        m_changed.wait_for(lock, std::chrono::minutes(1), [&] {
            for (const auto& added : m_added) {
                if (added && !added->empty()) {
                    found = added;
                    return true;
                }
            }
            return false;
        });
        return found;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<Items> m_added;  ///< guarded by m_lock
};

TEST(EmbeddedHostTest, ACallRecordedThroughTheLoadedPluginIsStoredInTheUsersFileAndAnnounced) {
    // Declared before the host so that it is destroyed after it: the history directory outlives
    // the host even when an ASSERT leaves the test early.
    testsupport::TempDirectory root;
    EmbeddedHost host({.localUser = kUser, .localUserName = "Alice", .historyRoot = root.path()});
    ASSERT_EQ(host.open(), "");
    EXPECT_EQ(host.pluginPath(), MivoUnified::defaultPluginDirectory() + kModule);
    ASSERT_NE(host.pluginAbi(), nullptr);
    // The service is handed only a weak pointer, so this local has to keep the watcher alive until
    // the end of the test. It is registered before start() so that no announcement is missed.
    auto watcher = std::make_shared<CallListWatcher>();
    host.service()->addObserver(std::weak_ptr<MivoUnified::CommunicationHistoryServiceObserver>(watcher));

    host.start();
    // Runs what start() queued to its end. The store's file can be expected only after this.
    host.drain();
    EXPECT_TRUE(host.isStarted());
    // historyFileOf is static and is given only the user, yet the path lies under this test's
    // root: the host's historyRoot takes effect for the whole process, not just for this object.
    EXPECT_TRUE(std::filesystem::is_regular_file(EmbeddedHost::historyFileOf(kUser)));
    EXPECT_THAT(EmbeddedHost::historyFileOf(kUser), StartsWith(root.path() + "/history/"));

    auto bob = std::make_shared<MivoUnified::SimpleContact>("bob@example.com", "Bob");
    // The contact list is a vector of one element, bob. The two times lie 60 apart, in line with
    // the 60 passed after them.
    host.service()->AddCallHistoryEvent(
        std::make_shared<std::vector<std::shared_ptr<MivoUnified::Contact>>>(1, bob), 1700000000LL,
        1700000060LL, 60, MivoUnified::CommunicationHistoryCallTypeEnum::CallTypeReceived, false, "+15550101");
    const auto added = watcher->waitForAddedItems();
    // A null list means that the wait timed out, and the lines below would dereference it.
    ASSERT_TRUE(added);
    ASSERT_EQ(added->size(), 1u);
    EXPECT_GT((*added)[0]->getEventId(), 0);
    EXPECT_EQ((*added)[0]->getDialedNumber(), "+15550101");

    // The published list is read where it lives.
    std::size_t published = 0;
    // published is a plain variable read on the next line, which is sound only because
    // runOnServices returns after the function has run.
    host.runOnServices([&] { published = host.service()->getCallEvents()->size(); });
    EXPECT_EQ(published, 1u);

    host.shutdown();
    EXPECT_FALSE(host.isStarted());
}

TEST(EmbeddedHostTest, OneProcessServesOneHostWhichMayInjectAgain) {
    testsupport::TempDirectory root;
    EmbeddedHost first({.localUser = kUser, .historyRoot = root.path(),
                        .dispatchers = EmbeddedHost::DispatcherKind::Manual});
    ASSERT_EQ(first.open(), "");
    const auto firstService = first.service();
    // The plug-in's entry may be called again: it replaces the service and keeps its adapter.
    ASSERT_EQ(first.open(), "");
    EXPECT_NE(first.service(), firstService);
    // The feature set the host reports is still the one registered in its factory after the second
    // injection.
    EXPECT_EQ(first.featureSet(), first.factory()->getFeatureSet<MivoUnified::CallHistoryFeatureSet>());

    // Opened while first is still alive and injected, which is what makes it fail. It needs no
    // history root because it never gets as far as a store.
    EmbeddedHost second({.localUser = kUser, .dispatchers = EmbeddedHost::DispatcherKind::Manual});
    EXPECT_THAT(second.open(), HasSubstr("injected by another host of this process"));
    EXPECT_FALSE(second.service());
    // The refusal comes before anything is registered, so the second host's own factory stays
    // empty.
    EXPECT_FALSE(second.factory()->getFeatureSetRegistry().getItem(EmbeddedHost::kFeatureSetType));
}

TEST(EmbeddedHostTest, RoutesCarryEveryTaskOfThePluginAndRunOnServicesGoesPastThem) {
    /// Counts what passes, then hands it to the host's own dispatcher.
    struct Counting : Processing::TaskDispatcher, MivoUnified::ServicesDispatcher {
        // Each constructor sets one target and leaves the other null, so an instance can serve
        // only the interface it was built for. The type of the worker passed in selects the
        // constructor.
        explicit Counting(std::shared_ptr<Processing::TaskDispatcher> background) : background(std::move(background)) {}
        explicit Counting(std::shared_ptr<MivoUnified::ServicesDispatcher> services) : services(std::move(services)) {}
        void enqueue(std::shared_ptr<mivo::Task> task) override {
            ++count;
            background->enqueue(std::move(task));
        }
        void enqueue(std::shared_ptr<mivo::Task> task, bool flag) override {
            ++count;
            services->enqueue(std::move(task), flag);
        }
        std::shared_ptr<Processing::TaskDispatcher> background;
        std::shared_ptr<MivoUnified::ServicesDispatcher> services;
        std::atomic<int> count{0};
    };
    // Both pointers are declared before the host because its route functions capture them by
    // reference and assign them, keeping a handle on the wrappers the host uses.
    std::shared_ptr<Counting> background;
    std::shared_ptr<Counting> services;
    testsupport::TempDirectory root;
    EmbeddedHost host({.localUser = kUser,
                       .historyRoot = root.path(),
                       .dispatchers = EmbeddedHost::DispatcherKind::Manual,
                       .backgroundRoute = [&](auto worker) { return background = std::make_shared<Counting>(worker); },
                       .servicesRoute = [&](auto worker) { return services = std::make_shared<Counting>(worker); }});
    // Holds before open(): the routes are already applied when the host is constructed, so the
    // plug-in can only get the counting wrappers from the factory.
    EXPECT_EQ(host.factory()->getBackgroundDispatcher(), background);
    EXPECT_EQ(host.factory()->getServicesDispatcher(), services);
    ASSERT_EQ(host.open(), "");
    host.start();
    host.drain();
    // Opening the store and publishing both lists went through the routes.
    EXPECT_GE(background->count, 1);
    // These are lower bounds, so the plug-in may queue further tasks without breaking the test.
    EXPECT_GE(services->count, 3);

    // Taken after the drain, when no plug-in task is left to raise the count, so the exact
    // comparison below shows that runOnServices bypassed the route.
    const int before = services->count;
    bool ran = false;
    host.runOnServices([&] { ran = true; });
    EXPECT_TRUE(ran);
    EXPECT_EQ(services->count, before);
}

/// Shutdown with each kind of dispatcher.
class EmbeddedHostShutdown : public ::testing::TestWithParam<EmbeddedHost::DispatcherKind> {};

TEST_P(EmbeddedHostShutdown, StopsDestroysAndDrainsBeforeTheDispatchersEndAndThenRefusesWork) {
    testsupport::TempDirectory root;
    // The test makes the client services itself and keeps them, so it can still read the callback
    // count after the host has shut down. The user is given here and not in the host's options.
    auto services = MivoUnified::InProcessClientServices::make(kUser, "Alice");
    EmbeddedHost host({.historyRoot = root.path(), .dispatchers = GetParam(), .clientServices = services.interfaces()});
    ASSERT_EQ(host.open(), "");
    host.start();
    host.drain();
    // The plug-in registered its reset-data callback on the services dispatcher.
    EXPECT_EQ(services.system->resetDataManager()->callbackCount(), 1u);
    // Installed only now, so the records start with the shutdown and contain nothing from opening
    // or starting.
    mivo::logging::LogCapture capture;

    host.shutdown();

    EXPECT_FALSE(host.isStarted());
    const auto records = capture.records();
    // Gives the position of the first record whose message matches exactly, or -1 if there is
    // none. Positions stand for the order in which messages were logged.
    const auto indexOf = [&](const std::string& message) {
        for (std::size_t i = 0; i < records.size(); ++i) {
            if (records[i].message == message) {
                return static_cast<long>(i);
            }
        }
        return -1L;
    };
    const long stopped = indexOf("Stopping Call History Feature Set");
    const long destroyed = indexOf("Calling destroy on adapter");
    // Rules out -1 for the first message. The comparison after it then also proves that the second
    // was logged: a missing one would be -1, which is not greater than any valid position.
    ASSERT_GE(stopped, 0);
    EXPECT_GT(destroyed, stopped);
    // Destroy's last step queues the callback's removal on the services dispatcher: it ran before
    // that dispatcher ended.
    EXPECT_EQ(services.system->resetDataManager()->callbackCount(), 0u);
    EXPECT_FALSE(host.factory()->getFeatureSetRegistry().getItem(EmbeddedHost::kFeatureSetType));

    // Work after the shutdown is dropped with a warning on both dispatchers; nothing else happens.
    capture.clear();
    bool ran = false;
    host.backgroundWorker()->enqueue(std::make_shared<NerraCoreUtils::FunctionTask>([&] { ran = true; }, "late work"));
    host.servicesWorker()->enqueue(std::make_shared<NerraCoreUtils::FunctionTask>([&] { ran = true; }, "late work"), false);
    // A repeated shutdown and a start after it must both be harmless, and the drain that follows
    // finds no task to run.
    host.shutdown();
    host.start();
    EXPECT_EQ(host.drain(), 0u);
    EXPECT_FALSE(ran);
    // Exactly one warning for each dispatcher, told apart by the name in the message.
    EXPECT_EQ(capture.withMessage("Task \"late work\" dropped: background is shut down").size(), 1u);
    EXPECT_EQ(capture.withMessage("Task \"late work\" dropped: services is shut down").size(), 1u);
    EXPECT_EQ(host.open(), "the host is shut down");
}

INSTANTIATE_TEST_SUITE_P(BothKinds, EmbeddedHostShutdown,
                         ::testing::Values(EmbeddedHost::DispatcherKind::Threaded, EmbeddedHost::DispatcherKind::Manual),
                         [](const auto& info) {
                             // Names the test instances by dispatcher kind in place of the default
                             // index, so a failure shows which kind broke.
                             return info.param == EmbeddedHost::DispatcherKind::Threaded ? "Threaded" : "Manual";
                         });

} // namespace
