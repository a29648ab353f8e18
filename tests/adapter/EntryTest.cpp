// The plug-in's entry point: what it registers, what a second call does, and the library as a
// host loads it.
#include "LifecycleTestSupport.h"
#include "PluginHost.h"

#include "EmbeddedHost/PluginModule.h"
#include "mivologger/LogCapture.h"
#include "services/impl/CommunicationHistoryServiceImpl.h"
#include "CommunicationHistoryService/InjectCommunicationHistoryService.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

using lifecycletest::Peer;
using MivoUnified::CallHistoryFeatureSet;
using MivoUnified::CommunicationHistoryAdapter;
using MivoUnified::CommunicationHistoryService;
using MivoUnified::CommunicationHistoryServiceImpl;
using testsupport::PluginHost;

// The same number is the key in both the service registry and the feature set registry.
constexpr unsigned int kId = PluginHost::kFeatureSetType;

// Finds the service by its second key, the type name. Tests compare the result with the item under
// kId, because both keys must lead to one and the same object.
std::shared_ptr<MivoUnified::UnifiedService> serviceByName(PluginHost& host) {
    return host.factory->getServiceRegistry().getItem(
        MivoUnified::TypeMap<MivoUnified::UnifiedService>::getItemTypeName<CommunicationHistoryService>());
}

std::shared_ptr<MivoUnified::FeatureSet> featureSetByName(PluginHost& host) {
    return host.factory->getFeatureSetRegistry().getItem(
        MivoUnified::TypeMap<MivoUnified::FeatureSet>::getItemTypeName<CallHistoryFeatureSet>());
}

// The checks run before any queued task does, so they show what the entry point does by itself: it
// registers the service and the adapter, binds them to each other and to the factory, and queues
// one task. Starting is left to the host.
TEST(PluginEntry, RegistersTheServiceAndTheAdapterUnderBothKeys) {
    PluginHost host;
    host.inject();

    auto service = std::dynamic_pointer_cast<CommunicationHistoryServiceImpl>(
        host.factory->getServiceRegistry().getItem(kId));
    ASSERT_TRUE(service);
    EXPECT_EQ(serviceByName(host), host.factory->getServiceRegistry().getItem(kId));

    auto adapter = std::dynamic_pointer_cast<CommunicationHistoryAdapter>(
        host.factory->getFeatureSetRegistry().getItem(kId));
    ASSERT_TRUE(adapter);
    EXPECT_EQ(featureSetByName(host), host.factory->getFeatureSetRegistry().getItem(kId));
    // The adapter already exists at this point, so the null argument creates nothing and the
    // existing instance comes back.
    EXPECT_EQ(CommunicationHistoryAdapter::getInstance(nullptr), adapter);
    // What the service looks up on every forwarded call.
    EXPECT_EQ(std::dynamic_pointer_cast<CommunicationHistoryAdapter>(host.factory->getFeatureSet<CallHistoryFeatureSet>()),
              adapter);
    EXPECT_EQ(Peer::service(*adapter), service);
    EXPECT_EQ(adapter->getUnifiedFactory(), host.factory);

    // The registration of the reset callback is only queued here. It takes effect once the host
    // runs its services queue.
    EXPECT_EQ(host.services->pendingTaskNames(),
              std::vector<std::string>{"CommunicationHistoryAdapter::registerResetDataCallback"});
    EXPECT_EQ(host.background->pendingCount(), 0u);
    EXPECT_FALSE(adapter->IsFeatureSetStarted(kId));
}

// After a second call the registry and the adapter refer to different services. Lookups by either
// key give the second service, while the single adapter goes on working with the first.
TEST(PluginEntry, SecondCallReplacesTheServiceAndKeepsTheAdapterWithTheFirst) {
    PluginHost host;
    host.inject();
    // Drains the task queued by the first call. Without this the empty queue expected at the end
    // would say nothing about the second call.
    host.runAll();
    const auto firstService = host.factory->getServiceRegistry().getItem(kId);
    const auto adapter = host.adapter();

    host.inject();

    const auto secondService = host.factory->getServiceRegistry().getItem(kId);
    ASSERT_TRUE(secondService);
    EXPECT_NE(secondService, firstService);
    EXPECT_EQ(serviceByName(host), secondService);
    EXPECT_EQ(host.adapter(), adapter);
    EXPECT_EQ(std::dynamic_pointer_cast<CommunicationHistoryAdapter>(featureSetByName(host)), adapter);
    EXPECT_EQ(std::dynamic_pointer_cast<MivoUnified::UnifiedService>(Peer::service(*adapter)), firstService);
    EXPECT_EQ(host.services->pendingCount(), 0u);
}

TEST(PluginEntry, EmptyFactoryIsLoggedAndCreatesNothing) {
    mivo::logging::LogCapture capture;
    InjectCommunicationHistoryService(nullptr);
    // The message is looked up by its text, and the count is asserted first because records[0] is
    // read next.
    auto records = capture.withMessage("Unified Factory is NULL");
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].level, MIVO_LOG_ERROR);
    EXPECT_EQ(records[0].function, "InjectCommunicationHistoryService");
    EXPECT_EQ(records[0].logger, lifecycletest::kAdapterLogger);

    // The adapter made by a later, proper call is bound to that call's factory.
    PluginHost host;
    // Shows that the refused call left no adapter behind: one created then would have had no
    // factory, and the adapter is kept across calls.
    host.inject();
    EXPECT_EQ(host.adapter()->getUnifiedFactory(), host.factory);
}

TEST(PluginEntry, HostLoadsTheLibraryByModuleNameStartsItAndReopensTheHistoryFile) {
    // The build tree has the installed layout: the plug-in directory beside the libraries.
    const auto plugin = MivoUnified::loadPluginModule(MivoUnified::defaultPluginDirectory());
    // Must stop the test on failure, since the entry pointer is called below; the loader's error
    // text says why the module was not loaded. The plugin object is declared before the host and
    // therefore destroyed after it.
    ASSERT_NE(plugin.entry, nullptr) << plugin.error;

    PluginHost host;
    plugin.entry(host.factory);
    // From here on the plug-in is driven through the FeatureSetAdapter interface, by id, and not
    // through its concrete adapter class.
    auto featureSet = std::dynamic_pointer_cast<MivoUnified::FeatureSetAdapter>(
        host.factory->getFeatureSetRegistry().getItem(kId));
    ASSERT_TRUE(featureSet);
    const std::string file = host.historyFileOf(PluginHost::kLocalUser);

    // The start is finished by queued tasks, so the history file and the store are checked only
    // after runAll.
    featureSet->StartFeatureSet(kId, nullptr);
    host.runAll();
    EXPECT_TRUE(std::filesystem::is_regular_file(file));
    ASSERT_TRUE(host.store());
    EXPECT_EQ(host.store()->getPath(), file);

    // Stop and start are each followed by runAll, so the stop has been carried out before the next
    // start is asked for. The second start must come back to the same file.
    featureSet->StopFeatureSet(kId, nullptr);
    host.runAll();
    featureSet->StartFeatureSet(kId, nullptr);
    host.runAll();
    EXPECT_TRUE(featureSet->IsFeatureSetStarted(kId));
    ASSERT_TRUE(host.store());
    EXPECT_EQ(host.store()->getPath(), file);
}

} // namespace
