// Start, stop, destroy and the provisioning answers of the call-history feature set, through a
// host with the real store, the real service object and the process's system monitor.
#include "LifecycleTestSupport.h"
#include "PluginHost.h"

#include "NerraCoreUtils/FileUtils.h"
#include "NerraCoreUtils/StringUtils.h"
#include "SystemMonitor/SystemMonitor.h"
#include "mivologger/LogCapture.h"
#include "mivologger/MivoLogger.h"
#include "services/impl/CommunicationHistoryServiceImpl.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace {

using lifecycletest::adapterRecords;
using lifecycletest::expectRecordsInOrder;
using lifecycletest::kAdapterLogger;
using lifecycletest::Peer;
using MivoUnified::CommunicationHistoryAdapter;
using testsupport::PluginHost;

// The expected log texts in this file spell this value out as 1400, and the tests use 1401 and 0
// as types that are not it. A change of the constant has to be carried into those strings and into
// the provisioning table.
constexpr unsigned int kType = PluginHost::kFeatureSetType;
constexpr wchar_t kLocalUserKey[] = L"LocalClientUserJID";
constexpr wchar_t kRememberChatListKey[] = L"RememberChatListForDesktop";
/// The address that names the history file when no local user is configured.
constexpr char kPlaceholderUser[] = "unknown-user@localhost.invalid";

// Sets just the fields these tests tell records apart by: the media type that makes it a call or a
// chat, the date, and a list of exactly one remote participant.
std::shared_ptr<mivo::HistoryItem> storedEvent(mivo::HistoryMediaType mediaType, const std::string& remoteJid,
                                               std::int64_t date) {
    auto remote = std::make_shared<mivo::HistoryParticipant>();
    remote->setJid(remoteJid);
    auto record = std::make_shared<mivo::HistoryItem>();
    record->setMediaType(mediaType);
    record->setDate(date);
    record->setRemoteParticipants(std::make_shared<mivo::HistoryParticipantList>(mivo::HistoryParticipantList{remote}));
    return record;
}

// An empty optional takes the key out of the configuration, which is a different case from storing
// an empty string. The tables below have a row for each.
void setConfigured(PluginHost& host, const wchar_t* key, const std::optional<std::wstring>& value) {
    if (value) {
        host.config->setValue(key, *value);
    } else {
        host.config->removeValue(key);
    }
}

// Each row is one start/stop cycle on the same host, so the last row also shows that a path chosen
// by an earlier start is not reused.
TEST(AdapterLifecycle, StartOpensTheHistoryFileOfTheConfiguredUser) {
    struct Case {
        const char* name;
        std::optional<std::wstring> configured;  // empty: the key is not held
        std::string expectedFile;
    };
    PluginHost host;
    host.inject();
    // The fallback name is computed with the same file utilities rather than written out, and both
    // the empty value and the absent key are expected to lead to it.
    const std::string placeholderFile = NerraCoreUtils::FileUtils::getHistoryFileName(kPlaceholderUser);
    // One adapter per process: the rows run as start/stop cycles, each start reading the user anew.
    const Case cases[] = {
        {"configured user", L"alice@example.com", host.historyFileOf("alice@example.com")},
        {"empty value", L"", placeholderFile},
        {"key not held", std::nullopt, placeholderFile},
        {"user changed since the last start", L"carol@example.com", host.historyFileOf("carol@example.com")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The value has to be in place before the start, because the start settles which file is
        // opened.
        setConfigured(host, kLocalUserKey, c.configured);
        host.start();
        auto store = host.store();
        ASSERT_TRUE(store);
        EXPECT_EQ(store->getPath(), c.expectedFile);
        EXPECT_TRUE(std::filesystem::is_regular_file(c.expectedFile));
        EXPECT_EQ(std::filesystem::path(c.expectedFile).parent_path(),
                  std::filesystem::path(NerraCoreUtils::FileUtils::getHistoryDirectory()));
        // Without this stop the next row's start would find the feature set already started and do
        // nothing, and the store of this row would still be in place.
        host.stop();
    }
    // If both users mapped to one file name, the rows above could not tell a configured user from
    // the fallback; this rules that out.
    EXPECT_NE(host.historyFileOf("alice@example.com"), placeholderFile);
}

// The calls are dated 0 to 259. Keeping the newest 250 drops dates 0 to 9, so the oldest call left
// is dated 10. Of the 252 chats two have to go.
TEST(AdapterLifecycle, StartCapsTheStoreAt250EventsOfEachKind) {
    PluginHost host;
    const std::string path = host.historyFileOf(PluginHost::kLocalUser);
    {
        // A file left by an earlier run, holding more calls and chats than the plug-in keeps.
        ASSERT_TRUE(NerraCoreUtils::FileUtils::createParentDirectory(path));
        auto earlier = mivo::HistoryManager::getFileSystemInstance(path);
        ASSERT_TRUE(earlier);
        earlier->initialize();
        // Well above both counts, so that the file can hold all 260 calls and 252 chats before the
        // plug-in opens it and the cut to 250 is the start's doing.
        earlier->setMaxEvents(1000);
        for (int i = 0; i < 260; ++i) {
            earlier->addEvent(storedEvent(mivo::HistoryMediaTypeAudio, "bob@example.com", i), true);
        }
        // Each chat has its own address, so the count does not depend on how the store treats
        // repeated chats with one person.
        for (int i = 0; i < 252; ++i) {
            earlier->addEvent(storedEvent(mivo::HistoryMediaTypeChat, "chat" + std::to_string(i) + "@example.com", i),
                              true);
        }
        // The writing instance is closed before the plug-in opens the same path, so that the start
        // meets the file as a finished earlier run would leave it.
        earlier->uninitialize();
    }
    host.inject();
    host.start();
    auto store = host.store();
    ASSERT_TRUE(store);
    auto calls = store->getCallHistoryItems();
    auto chats = store->getRecentChatHistoryItems();
    ASSERT_TRUE(calls && chats);
    EXPECT_EQ(calls->size(), 250u);
    EXPECT_EQ(chats->size(), 250u);
    // The oldest went first.
    EXPECT_EQ(calls->back()->getDate(), 10);
}

TEST(AdapterLifecycle, SecondStartLogsAndDoesNothingElse) {
    PluginHost host;
    host.inject();
    host.start();
    const auto store = host.store();
    // With debug output on, the exact count of two records below covers debug records as well as
    // the info ones.
    mivo::logging::setDebugEnabled(kAdapterLogger, true);
    mivo::logging::LogCapture capture;

    // Called on the adapter and not through the host's start, so that any work it queued would
    // still be pending when the two counts are read.
    host.adapter()->StartFeatureSet(kType, nullptr);

    EXPECT_EQ(host.background->pendingCount(), 0u);
    EXPECT_EQ(host.services->pendingCount(), 0u);
    auto records = adapterRecords(capture);
    // The ordered check that follows tolerates extra records between the expected ones, so the
    // count is what proves that nothing else was logged.
    ASSERT_EQ(records.size(), 2u);
    expectRecordsInOrder(capture, {{MIVO_LOG_INFO, "StartFeatureSet", "Starting feature set with type: [1400]"},
                                   {MIVO_LOG_INFO, "startCallHistoryFeatureSet", "Starting Call History Feature Set"}});
    host.runAll();
    // The same store object after the queues have run means that the second start did not open the
    // file again.
    EXPECT_EQ(host.store(), store);
    EXPECT_TRUE(host.adapter()->IsFeatureSetStarted(kType));
}

TEST(AdapterLifecycle, StopWhileNotStartedOnlyClearsThePublishedCallList) {
    PluginHost host;
    host.inject();
    // Empties the queues of whatever the injection left there, so that the pending names read
    // below come from the stop alone.
    host.runAll();
    mivo::logging::LogCapture capture;

    host.adapter()->StopFeatureSet(kType, nullptr);

    // The published list is cleared through the services dispatcher. Nothing goes to the
    // background dispatcher, which would get the store's clean-up only after a real start.
    EXPECT_EQ(host.services->pendingTaskNames(),
              std::vector<std::string>{
                  "Calling CommunicationHistoryServiceImpl::DeleteAllCallEvents from CommunicationHistoryAdapter"});
    EXPECT_EQ(host.background->pendingCount(), 0u);
    expectRecordsInOrder(capture, {{MIVO_LOG_INFO, "StopFeatureSet", "Stopping feature set with type: [1400]"},
                                   {MIVO_LOG_INFO, "stopCallHistoryFeatureSet", "Stopping Call History Feature Set"}});
    host.runAll();
    EXPECT_FALSE(host.adapter()->IsFeatureSetStarted(kType));
    EXPECT_FALSE(lifecycletest::chatIsQueuedAtOnce(host, "bob@example.com", 100));
    EXPECT_FALSE(host.store());
}

TEST(AdapterLifecycle, StartedFromTheStartCallUntilTheStop) {
    PluginHost host;
    host.inject();
    auto adapter = host.adapter();
    EXPECT_FALSE(adapter->IsFeatureSetStarted(kType));
    // Line-id work asked for before the start; it runs ahead of the store's opening.
    Peer::setInitializationWait(*adapter, 1);
    // This task is queued ahead of Init, and Init is what opens the gate, so the wait cannot
    // succeed. Lowered to 1 ms, it times out quickly and lets Init run next.
    adapter->UpdateLineID(1);

    adapter->StartFeatureSet(kType, nullptr);
    // Started before the store has been opened on the background dispatcher; a chat is held.
    EXPECT_TRUE(adapter->IsFeatureSetStarted(kType));
    // The flag is set by the start call itself, while the store appears only once the queued Init
    // has run; callers can see the first without the second.
    EXPECT_FALSE(host.store());
    EXPECT_FALSE(lifecycletest::chatIsQueuedAtOnce(host, "bob@example.com", 100));
    EXPECT_EQ(host.background->pendingTaskNames(),
              (std::vector<std::string>{"CommunicationHistoryAdapter::UpdateLineIDImpl",
                                        "CommunicationHistoryAdapter::Init"}));

    {
        mivo::logging::LogCapture capture;
        host.runAll();
        // The start alone did not open the gate: the earlier line-id work timed out.
        EXPECT_EQ(capture.withMessage("Wait manager init time out, return").size(), 1u);
    }
    EXPECT_TRUE(adapter->IsFeatureSetStarted(kType));
    EXPECT_TRUE(lifecycletest::chatIsQueuedAtOnce(host, "carol@example.com", 200));
    EXPECT_TRUE(lifecycletest::lineIdUpdatePassesTheGate(host));
    // Two chats: bob's, held since before the opening, and carol's, queued after it. A lost held
    // chat would give 1. The gate check above has run the queues, so carol's chat is stored by
    // now.
    EXPECT_EQ(host.store()->getRecentChatHistoryItems()->size(), 2u);
    EXPECT_FALSE(adapter->IsFeatureSetStarted(kType + 1));

    adapter->StopFeatureSet(kType, nullptr);
    // The started flag and the held route drop with the stop call, before the clean-up has run; the
    // gate is closed to line-id work queued from then on.
    EXPECT_FALSE(adapter->IsFeatureSetStarted(kType));
    EXPECT_FALSE(lifecycletest::chatIsQueuedAtOnce(host, "dave@example.com", 300));
    EXPECT_EQ(host.background->pendingTaskNames(),
              std::vector<std::string>{"CommunicationHistoryAdapter::doAdditionalCleanUp"});
    // This check comes last because it runs the queues, which would also run the clean-up whose
    // pending name is read just before.
    EXPECT_FALSE(lifecycletest::lineIdUpdatePassesTheGate(host));
}

TEST(AdapterLifecycle, OtherFeatureSetTypesAreLoggedAndIgnored) {
    PluginHost host;
    host.inject();
    host.runAll();
    auto adapter = host.adapter();
    for (bool started : {false, true}) {
        SCOPED_TRACE(started ? "while started" : "while not started");
        mivo::logging::LogCapture capture;
        adapter->StartFeatureSet(1401, nullptr);
        adapter->StopFeatureSet(0, nullptr);
        EXPECT_EQ(host.background->pendingCount(), 0u);
        EXPECT_EQ(host.services->pendingCount(), 0u);
        EXPECT_EQ(adapter->IsFeatureSetStarted(kType), started);
        // Two calls give two records, so an unknown type gets its opening line and no error or
        // warning besides.
        EXPECT_EQ(adapterRecords(capture).size(), 2u);
        expectRecordsInOrder(capture, {{MIVO_LOG_INFO, "StartFeatureSet", "Starting feature set with type: [1401]"},
                                       {MIVO_LOG_INFO, "StopFeatureSet", "Stopping feature set with type: [0]"}});
        // Makes the second pass the started one. After the second pass it is a repeated start,
        // which has no effect on the checks.
        host.start();
    }
}

TEST(AdapterLifecycle, ProvisioningAnswers) {
    struct Case {
        unsigned int type;
        bool provisioned;
        int level;
        std::string message;
    };
    const Case cases[] = {
        {1400, true, MIVO_LOG_INFO, "Feature set with type 1400 is provisioned"},
        {0, false, MIVO_LOG_WARNING, "Unknown feature set type [0]"},
        {1401, false, MIVO_LOG_WARNING, "Unknown feature set type [1401]"},
    };
    // No start comes before these questions, so the answers have to hold for an adapter that is
    // merely created.
    PluginHost host;
    host.inject();
    auto adapter = host.adapter();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        mivo::logging::LogCapture capture;
        EXPECT_EQ(adapter->IsFeatureSetProvisioned(c.type), c.provisioned);
        // Counted separately because the ordered check accepts additional records. The
        // dependencies are asked for after the count, so they have no part in it.
        EXPECT_EQ(adapterRecords(capture).size(), 1u);
        expectRecordsInOrder(capture, {{c.level, "IsFeatureSetProvisioned", c.message}});
        EXPECT_TRUE(adapter->GetFeatureSetDependencies(c.type).empty());
    }
}

TEST(AdapterLifecycle, StopClearsTheCallListAndClosesTheStoreWhichTheNextStartReopens) {
    PluginHost host;
    host.inject();
    mivo::logging::setDebugEnabled(kAdapterLogger, true);
    mivo::logging::LogCapture capture;
    host.start();
    const auto first = host.store();
    ASSERT_TRUE(first);
    expectRecordsInOrder(capture, {{MIVO_LOG_INFO, "StartFeatureSet", "Starting feature set with type: [1400]"},
                                   {MIVO_LOG_INFO, "startCallHistoryFeatureSet", "Starting Call History Feature Set"},
                                   {MIVO_LOG_DEBUG, "InitImpl", "Initiating history adapter with file: " + first->getPath()}});
    // Added straight to the store and not through the service, so the published list can get the
    // call only by way of the adapter's listener, once the queues have run.
    first->addEvent(storedEvent(mivo::HistoryMediaTypeAudio, "bob@example.com", 100), true);
    host.runAll();
    // This pointer is kept across the stop on purpose: the check after it looks at this same list
    // object, not at a newly fetched one.
    auto calls = host.service()->getCallEvents();
    ASSERT_EQ(calls->size(), 1u);

    capture.clear();
    host.stop();
    expectRecordsInOrder(capture, {{MIVO_LOG_INFO, "StopFeatureSet", "Stopping feature set with type: [1400]"},
                                   {MIVO_LOG_INFO, "stopCallHistoryFeatureSet", "Stopping Call History Feature Set"},
                                   {MIVO_LOG_DEBUG, "doAdditionalCleanUp", "Cleaning all remaining data"}});
    // The very list clients hold is emptied; the store pointer is kept until the next start.
    EXPECT_TRUE(calls->empty());
    EXPECT_EQ(host.store(), first);

    host.start();
    const auto second = host.store();
    ASSERT_TRUE(second);
    EXPECT_EQ(second->getPath(), first->getPath());
    // The stop emptied the published list but not the file, so the call added before it is
    // published again when the store is reopened.
    ASSERT_EQ(host.service()->getCallEvents()->size(), 1u);

    // Only the new listener is attached: an event added now is published once.
    second->addEvent(storedEvent(mivo::HistoryMediaTypeAudio, "carol@example.com", 200), true);
    host.runAll();
    EXPECT_EQ(host.service()->getCallEvents()->size(), 2u);
}

TEST(AdapterLifecycle, RememberChatListOffKeepsRecentChatsUnpublishedAtStart) {
    struct Case {
        std::optional<std::wstring> value;  // empty: the key is not held
        bool published;
    };
    // The rows fix the comparison: letter case does not matter, but the whole value has to match,
    // so "off" with a trailing blank still publishes, as do an empty value and an absent key.
    const Case cases[] = {
        {L"OFF", false}, {L"off", false}, {L"oFf", false},
        {L"no", true},   {L"off ", true}, {L"", true},   {std::nullopt, true},
    };
    PluginHost host;
    host.inject();
    auto recorder = std::make_shared<testsupport::ServiceObserverRecorder>();
    recorder->attach(host.service());
    host.start();
    // Leaves one chat in the file, so that every later start has something to publish. The check
    // on the deltas then proves that the recorder sees chats at all; otherwise the rows expecting
    // none would mean nothing.
    host.store()->addEvent(storedEvent(mivo::HistoryMediaTypeChat, "bob@example.com", 100), true);
    host.runAll();
    ASSERT_FALSE(recorder->chatDeltas().empty());
    host.stop();

    for (const auto& c : cases) {
        SCOPED_TRACE(c.value ? "\"" + NerraCoreUtils::toString(*c.value) + "\"" : std::string("not held"));
        setConfigured(host, kRememberChatListKey, c.value);
        // Cleared right before the start, so that deltas from the first part of the test or from
        // the previous row's stop are not counted as this start's.
        recorder->clear();
        host.start();
        EXPECT_EQ(!recorder->chatDeltas().empty(), c.published);
        host.stop();
    }
}

TEST(AdapterLifecycle, PowerEventsReachTheServiceOnlyWhileStarted) {
    PluginHost host;
    host.inject();
    auto recorder = std::make_shared<testsupport::ServiceObserverRecorder>();
    recorder->attach(host.service());
    auto monitor = MivoSystemMonitor::SystemMonitorFactory::getInstance();
    ASSERT_TRUE(monitor);
    // One report is followed through to the end, the monitor first and then the host's queues, so
    // that the recorder's count is settled when the lambda returns.
    auto report = [&] {
        monitor->reportPowerEvent(MivoSystemMonitor::PowerEventTypeEnum::PowerEventResume);
        monitor->flush();
        host.runAll();
    };

    report();
    EXPECT_EQ(recorder->powerEvents(), 0);
    host.start();
    report();
    EXPECT_EQ(recorder->powerEvents(), 1);
    host.stop();
    // The recorder is not cleared between reports, so its count adds up: 0 before the start, 1
    // while started, and still 1 after the stop.
    report();
    EXPECT_EQ(recorder->powerEvents(), 1);
}

TEST(AdapterLifecycle, StartWithoutAStoreStillOpensTheGateAndReleasesHeldTasks) {
    PluginHost host;
    host.inject();
    host.runAll();
    // A history root that is a plain file: no history directory and no store can be made.
    const std::string blocker = host.dir.file("blocker");
    std::ofstream(blocker) << "not a directory";
    NerraCoreUtils::FileUtils::setHistoryRoot(blocker);
    bool ran = false;
    // Handed over before any start, so the adapter holds the task back. The flag is captured by
    // reference and turns true only if the start lets the task run.
    Peer::addOrExecuteTask(*host.adapter(), Peer::makeInstanceTask("held", [&ran](CommunicationHistoryAdapter&) {
                               ran = true;
                           }));

    host.start();

    EXPECT_FALSE(host.store());
    // Initialization has to count as finished even when it yields no store; otherwise held tasks
    // would stay held and line-id updates would keep timing out.
    EXPECT_TRUE(ran);
    EXPECT_TRUE(lifecycletest::lineIdUpdatePassesTheGate(host));
    EXPECT_TRUE(host.service()->getCallEvents()->empty());
    host.stop();
}

TEST(AdapterLifecycle, DestroyClosesTheStoreAndKeepsTheAdapter) {
    PluginHost host;
    host.inject();
    host.start();
    auto adapter = host.adapter();
    // One registration is confirmed first, so that the zero after Destroy shows a removal and not
    // a callback that was never there.
    ASSERT_EQ(host.system->resetDataManager()->callbackCount(), 1u);
    mivo::logging::setDebugEnabled(kAdapterLogger, true);
    mivo::logging::LogCapture capture;

    adapter->Destroy();

    EXPECT_EQ(host.background->pendingTaskNames(), std::vector<std::string>{"CommunicationHistoryAdapter::Destroy"});
    // Only the background queue is run here, which leaves the second step visible: the background
    // task closes the store and passes the unregistering of the callback on to the services
    // dispatcher.
    host.background->runUntilIdle();
    EXPECT_EQ(host.services->pendingTaskNames(),
              std::vector<std::string>{"CommunicationHistoryAdapter::unregisterResetDataCallback"});
    host.runAll();
    expectRecordsInOrder(capture, {{MIVO_LOG_INFO, "Destroy", "Calling destroy on adapter"},
                                   {MIVO_LOG_DEBUG, "doAdditionalCleanUp", "Cleaning all remaining data"}});
    EXPECT_EQ(host.system->resetDataManager()->callbackCount(), 0u);
    // A null factory does no harm here, because the existing adapter is returned and the argument
    // is not used to make another.
    EXPECT_EQ(CommunicationHistoryAdapter::getInstance(nullptr), adapter);
    // Destroy changes no flag: still started, and a chat still goes to the dispatcher at once.
    EXPECT_TRUE(adapter->IsFeatureSetStarted(kType));
    EXPECT_TRUE(lifecycletest::chatIsQueuedAtOnce(host, "bob@example.com", 100));
}

TEST(AdapterLifecycle, GetInstanceKeepsTheFirstAdapterAndItsFactory) {
    PluginHost host;
    host.inject();
    host.runAll();
    auto otherServices = std::make_shared<Processing::ManualDispatcher>("other services");
    auto otherBackground = std::make_shared<Processing::ManualDispatcher>("other background");
    auto otherFactory = std::make_shared<MivoUnified::UnifiedFactory>(otherServices, otherBackground);

    // The adapter already exists, so the second factory is ignored: the adapter keeps its own
    // factory and service, and no work reaches the other services dispatcher.
    auto again = CommunicationHistoryAdapter::getInstance(otherFactory);

    EXPECT_EQ(again, host.adapter());
    EXPECT_EQ(again->getUnifiedFactory(), host.factory);
    EXPECT_EQ(Peer::service(*again), host.service());
    EXPECT_EQ(otherServices->pendingCount(), 0u);
    EXPECT_EQ(host.services->pendingCount(), 0u);
}

TEST(AdapterLifecycle, AdapterWithoutFactoryLogsAndDropsItsWork) {
    mivo::logging::LogCapture capture;
    // There is no host in this test, because the null factory has to be the one the adapter is
    // created with. An adapter still alive from before would be returned with its own factory
    // instead.
    auto adapter = CommunicationHistoryAdapter::getInstance(nullptr);
    ASSERT_TRUE(adapter);
    EXPECT_FALSE(adapter->getUnifiedFactory());
    EXPECT_FALSE(Peer::service(*adapter));
    EXPECT_TRUE(Peer::hasPowerObserver(*adapter));
    EXPECT_TRUE(Peer::hasResetDataCallback(*adapter));
    // The reset-data registration is dropped without a word.
    EXPECT_TRUE(adapterRecords(capture).empty());

    EXPECT_EQ(Peer::getConfigValue(*adapter, kLocalUserKey), "");
    bool ran = false;
    // Without a factory there is no dispatcher to run the task on, so it is dropped with an error;
    // the flag stays false to the end.
    Peer::executeTask(*adapter, Peer::makeInstanceTask("dropped", [&ran](CommunicationHistoryAdapter&) { ran = true; }));
    adapter->StartFeatureSet(kType, nullptr);
    adapter->StopFeatureSet(kType, nullptr);
    adapter->Destroy();

    EXPECT_FALSE(ran);
    // One failure record for each call above, in call order. The start reports its failure from
    // Init, while the stop reports from its own function; the info records of these calls may lie
    // between.
    expectRecordsInOrder(
        capture, {{MIVO_LOG_WARNING, "getConfigValue", "The unifiedFactory does not exist. Cannot get the requested key"},
                  {MIVO_LOG_ERROR, "ExecuteTask", "Unified Factory is NULL"},
                  {MIVO_LOG_ERROR, "Init", "Unified Factory is NULL"},
                  {MIVO_LOG_ERROR, "stopCallHistoryFeatureSet", "Unified Factory is NULL"},
                  {MIVO_LOG_ERROR, "Destroy", "Unified Factory is NULL"}});
}

} // namespace
