// The factory's registries: interface-name keys, registration, and the loader asked once per type.
#include "ServicesFramework/UnifiedFactory.h"

#include "ServicesFramework/InProcessConfigFeatureSet.h"
#include "ServicesFramework/InProcessContactService.h"
#include "ServicesFramework/InProcessTelephonyService.h"
#include "ServicesFramework/ManualDispatcher.h"
#include "mivologger/LogCapture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace {

using namespace MivoUnified;

// The exact text matters because loaders receive these keys as their argument and compare against
// them.
TEST(TypeMapTest, KeysAreReadableInterfaceNames) {
    EXPECT_EQ(TypeMap<UnifiedService>::getItemTypeName<ContactService>(), "MivoUnified::ContactService");
    EXPECT_EQ(TypeMap<FeatureSet>::getItemTypeName<ConfigFeatureSet>(), "MivoUnified::ConfigFeatureSet");
    EXPECT_EQ(TypeMap<UnifiedService>::getNullTypeName(), "NULL");
}

// The map has two indexes, by name and by number, and replacing in one leaves the other alone.
// After second is added under 9, the name ContactService gives second, while number 7 still gives
// first until telephony takes that number.
TEST(TypeMapTest, ItemIsKeptUnderTheInterfaceItWasGivenAsAndALaterOneReplacesIt) {
    TypeMap<UnifiedService> map;
    auto first = std::make_shared<InProcessContactService>();
    auto second = std::make_shared<InProcessContactService>();
    auto telephony = std::make_shared<InProcessTelephonyService>();

    // The template argument chooses the name key. The pointer's own type is the concrete class,
    // which plays no part in it.
    map.addItem<ContactService>(7, first);
    map.addItem<TelephonyService>(8, telephony);
    // Not under the concrete class's name: callers look services up by interface.
    EXPECT_EQ(map.getItem(TypeMap<UnifiedService>::getItemTypeName<InProcessContactService>()), nullptr);
    EXPECT_EQ(map.getItem<ContactService>(), first);

    map.addItem<ContactService>(9, second);
    EXPECT_EQ(map.getItem<ContactService>(), second) << "a later item replaces the earlier one by name";
    EXPECT_EQ(map.getItem(7u), first) << "the number index keeps its own entries";
    EXPECT_EQ(map.getItem(9u), second);
    EXPECT_EQ(map.getItem<TelephonyService>(), telephony);

    map.addItem<TelephonyService>(7, telephony);
    EXPECT_EQ(map.getItem(7u), telephony) << "a later item replaces the earlier one by number";

    // One lookup by name and one by number follow, since clear has to empty both indexes.
    map.clear();
    EXPECT_EQ(map.getItem<ContactService>(), nullptr);
    EXPECT_EQ(map.getItem(9u), nullptr);
}

// GoogleTest builds a new fixture for each test, so registered items, loaders and recorded
// requests do not carry over from one test to the next.
class UnifiedFactoryLookupTest : public ::testing::Test {
protected:
    // Nothing here steps the dispatcher, so these tests rely on lookups giving their result
    // directly and not through a queued task.
    std::shared_ptr<UnifiedFactory> factory =
        std::make_shared<UnifiedFactory>(std::make_shared<Processing::ManualDispatcher>(), nullptr);
    std::vector<std::string> serviceRequests;
    std::vector<std::string> featureSetRequests;
};

TEST_F(UnifiedFactoryLookupTest, RegisteredItemsAreFoundWithoutAskingTheLoader) {
    auto contacts = std::make_shared<InProcessContactService>();
    auto config = std::make_shared<InProcessConfigFeatureSet>();
    factory->getServiceRegistry().addItem<ContactService>(1, contacts);
    factory->getFeatureSetRegistry().addItem<ConfigFeatureSet>(2, config);
    // Returns nothing but records the name, so an empty request list proves that the lookup was
    // answered by the registry without coming here.
    factory->setServiceLoader([&](const std::string& name) -> std::shared_ptr<UnifiedService> {
        serviceRequests.push_back(name);
        return nullptr;
    });

    EXPECT_EQ(factory->getService<ContactService>(), contacts);
    EXPECT_EQ(factory->getFeatureSet<ConfigFeatureSet>(), config);
    EXPECT_TRUE(serviceRequests.empty());
}

TEST_F(UnifiedFactoryLookupTest, LoaderIsAskedOncePerTypeAndWhatItGivesIsRegistered) {
    auto telephony = std::make_shared<InProcessTelephonyService>();
    auto config = std::make_shared<InProcessConfigFeatureSet>();
    // Knows telephony only. The null it gives for other names lets the test cover a failed lookup
    // as well as a successful one.
    factory->setServiceLoader([&](const std::string& name) -> std::shared_ptr<UnifiedService> {
        serviceRequests.push_back(name);
        if (name == TypeMap<UnifiedService>::getItemTypeName<TelephonyService>()) {
            return telephony;
        }
        return nullptr;
    });
    factory->setFeatureSetLoader([&](const std::string& name) -> std::shared_ptr<FeatureSet> {
        featureSetRequests.push_back(name);
        return config;
    });

    // The second round must be answered from what the first one left behind. That includes the
    // null for ContactService: if the factory did not remember it, the loader would be asked again
    // and serviceRequests would hold three names instead of two.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        EXPECT_EQ(factory->getService<TelephonyService>(), telephony);
        EXPECT_EQ(factory->getService<ContactService>(), nullptr);
        EXPECT_EQ(factory->getFeatureSet<ConfigFeatureSet>(), config);
    }

    EXPECT_THAT(serviceRequests, ::testing::ElementsAre("MivoUnified::TelephonyService", "MivoUnified::ContactService"));
    EXPECT_THAT(featureSetRequests, ::testing::ElementsAre("MivoUnified::ConfigFeatureSet"));
    // Asks the registry directly, which shows that the loaded service was stored there under its
    // interface name.
    EXPECT_EQ(factory->getServiceRegistry().getItem<TelephonyService>(), telephony);
}

// The exception must not escape from getService. The caller sees the same null as for an unknown
// service, so the log is where the reason can be found.
TEST_F(UnifiedFactoryLookupTest, ThrowingLoaderGivesEmptyAndIsLogged) {
    // Created before the lookup, so that it is already capturing when the loader throws.
    mivo::logging::LogCapture capture;
    factory->setServiceLoader([](const std::string&) -> std::shared_ptr<UnifiedService> {
        throw std::runtime_error("plug-in missing");
    });

    EXPECT_EQ(factory->getService<ContactService>(), nullptr);
    EXPECT_TRUE(capture.contains("plug-in missing"));
}

} // namespace
