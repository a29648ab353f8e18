// The adapter's task pipeline: the checked route and the queue of tasks held until the store opens.
#include "LifecycleTestSupport.h"
#include "PluginHost.h"

#include "mivologger/LogCapture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using lifecycletest::adapterRecords;
using lifecycletest::expectRecordsInOrder;
using lifecycletest::Peer;
using MivoUnified::CommunicationHistoryAdapter;
using testsupport::PluginHost;

constexpr unsigned int kType = PluginHost::kFeatureSetType;

/// A task named "held <label>" that appends its label to `ran` when it runs, marked when the
/// adapter had no open store at that moment.
std::shared_ptr<mivo::Task> markerTask(const PluginHost& host, std::vector<std::string>& ran, std::string label) {
    return Peer::makeInstanceTask("held " + label, [&host, &ran, label](CommunicationHistoryAdapter&) {
        ran.push_back(host.store() ? label : label + " (no store)");
    });
}

TEST(AdapterTasks, HeldTasksWaitForTheStoreAndKeepTheirOrder) {
    PluginHost host;
    host.inject();
    host.runAll();
    auto adapter = host.adapter();
    std::vector<std::string> ran;

    for (const char* label : {"1", "2", "3"}) {
        Peer::addOrExecuteTask(*adapter, markerTask(host, ran, label));
    }
    // Held: neither run nor queued (the start below shows they were kept).
    EXPECT_TRUE(ran.empty());
    EXPECT_EQ(host.background->pendingCount(), 0u);

    adapter->StartFeatureSet(kType, nullptr);
    ASSERT_EQ(host.background->runPending(), 1u);  // InitImpl alone
    EXPECT_EQ(host.background->pendingTaskNames(), (std::vector<std::string>{"held 1", "held 2", "held 3"}));
    // Once the store is open a held task goes straight to the dispatcher, behind the released ones.
    Peer::addOrExecuteTask(*adapter, markerTask(host, ran, "4"));
    EXPECT_EQ(host.background->pendingTaskNames(), (std::vector<std::string>{"held 1", "held 2", "held 3", "held 4"}));
    host.runAll();
    EXPECT_EQ(ran, (std::vector<std::string>{"1", "2", "3", "4"}));

    // After a stop, held tasks wait for the next start again, and the released ones are not run twice.
    host.stop();
    Peer::addOrExecuteTask(*adapter, markerTask(host, ran, "5"));
    EXPECT_EQ(host.background->pendingCount(), 0u);
    host.runAll();
    EXPECT_EQ(ran.size(), 4u);
    host.start();
    EXPECT_EQ(ran, (std::vector<std::string>{"1", "2", "3", "4", "5"}));
}

TEST(AdapterTasks, StopBeforeTheStoreOpenedKeepsTasksHeldAndTheGateClosed) {
    PluginHost host;
    host.inject();
    host.runAll();
    auto adapter = host.adapter();
    std::vector<std::string> ran;

    adapter->StartFeatureSet(kType, nullptr);
    adapter->StopFeatureSet(kType, nullptr);
    Peer::addOrExecuteTask(*adapter, markerTask(host, ran, "1"));
    host.runAll();

    // The store opened and closed again, and nothing was released into the closed store: a chat
    // recorded now is held too, and line-id work still finds the gate closed.
    EXPECT_TRUE(ran.empty());
    EXPECT_EQ(host.background->pendingCount(), 0u);
    EXPECT_FALSE(lifecycletest::chatIsQueuedAtOnce(host, "bob@example.com", 100));
    EXPECT_FALSE(lifecycletest::lineIdUpdatePassesTheGate(host));
    EXPECT_TRUE(ran.empty());

    host.start();
    EXPECT_EQ(ran, std::vector<std::string>{"1"});
    // The held chat is stored once the store opens.
    const auto chat = testsupport::recordAt(*host.store(), 100, true);
    ASSERT_TRUE(chat);
    EXPECT_EQ(testsupport::remoteJids(*chat), std::vector<std::string>{"bob@example.com"});
}

TEST(AdapterTasks, TaskKeepsItsSharedArgumentsUntilItHasRun) {
    PluginHost host;
    host.inject();
    host.runAll();
    auto payload = std::make_shared<std::string>("argument");
    std::weak_ptr<std::string> watch = payload;
    std::string seen;
    auto task = Peer::makeInstanceTask("keeps its argument",
                                       [payload, &seen](CommunicationHistoryAdapter&) { seen = *payload; });
    payload.reset();

    // Held before the store opens, then released to the dispatcher and run there.
    Peer::addOrExecuteTask(*host.adapter(), std::move(task));
    EXPECT_FALSE(watch.expired());
    host.adapter()->StartFeatureSet(kType, nullptr);
    host.background->runPending();
    EXPECT_FALSE(watch.expired());
    EXPECT_TRUE(seen.empty());

    host.runAll();
    EXPECT_EQ(seen, "argument");
    EXPECT_TRUE(watch.expired());
}

TEST(AdapterTasks, ExecuteTaskDropsAnEmptyTask) {
    PluginHost host;
    host.inject();
    host.runAll();
    mivo::logging::LogCapture capture;

    Peer::executeTask(*host.adapter(), nullptr);

    EXPECT_EQ(host.background->pendingCount(), 0u);
    ASSERT_EQ(adapterRecords(capture).size(), 1u);
    expectRecordsInOrder(capture, {{MIVO_LOG_ERROR, "ExecuteTask", "Task is NULL"}});
}

TEST(AdapterTasks, WithoutBackgroundDispatcherTasksAreDroppedWithAnError) {
    PluginHost host({.backgroundDispatcher = false});
    host.inject();
    host.runAll();
    auto adapter = host.adapter();
    mivo::logging::LogCapture capture;
    auto payload = std::make_shared<int>(1);
    std::weak_ptr<int> watch = payload;
    bool ran = false;

    Peer::executeTask(*adapter, Peer::makeInstanceTask("dropped", [payload, &ran](CommunicationHistoryAdapter&) {
                          ran = true;
                      }));
    payload.reset();
    // Checked before the task itself: an empty task reports the missing dispatcher.
    Peer::executeTask(*adapter, nullptr);
    adapter->StartFeatureSet(kType, nullptr);
    host.runAll();

    EXPECT_FALSE(ran);
    EXPECT_TRUE(watch.expired());
    expectRecordsInOrder(capture, {{MIVO_LOG_ERROR, "ExecuteTask", "Background dispatcher is NULL"},
                                   {MIVO_LOG_ERROR, "ExecuteTask", "Background dispatcher is NULL"},
                                   {MIVO_LOG_ERROR, "Init", "Background dispatcher is NULL"}});
    EXPECT_FALSE(capture.contains("Task is NULL"));
}

} // namespace
