// The adapter's configuration lookup through the configuration feature set.
#include "LifecycleTestSupport.h"
#include "PluginHost.h"

#include "NerraCoreUtils/FileUtils.h"
#include "mivologger/LogCapture.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using lifecycletest::adapterRecords;
using lifecycletest::expectRecordsInOrder;
using lifecycletest::Peer;
using testsupport::PluginHost;

// An empty result stands for three cases here: the key is held with an empty value, the key is
// absent, or getValue answered false. The caller cannot tell them apart, and none of them makes
// the adapter log anything.
TEST(AdapterConfig, GivesTheNarrowValueOnlyWhenTheConfigurationHoldsOne) {
    struct Case {
        const char* name;
        std::optional<std::wstring> stored;  // empty: the key is not held
        bool failWhileFilling;               // getValue fills the value but answers false
        std::string expected;
    };
    const Case cases[] = {
        {"held value", L"alice@example.com", false, "alice@example.com"},
        {"non-ASCII value comes back as UTF-8", L"j\u00f6rg@\u4f8b.example", false, "j\xc3\xb6rg@\xe4\xbe\x8b.example"},
        {"held but empty", L"", false, ""},
        {"not held", std::nullopt, false, ""},
        {"filled but answered false", L"bob@example.com", true, ""},
    };
    PluginHost host;
    host.inject();
    const std::wstring key = L"SomeKey";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The host is shared by the rows, so both the flag and the key last beyond a row. Each row
        // sets them outright: "not held" must remove the empty string that the row before it
        // stored.
        host.config->setFailWhileFilling(c.failWhileFilling);
        if (c.stored) {
            host.config->setValue(key, *c.stored);
        } else {
            host.config->removeValue(key);
        }
        // Made after the row is set up, so it holds only what the lookup itself writes.
        mivo::logging::LogCapture capture;
        EXPECT_EQ(Peer::getConfigValue(*host.adapter(), key), c.expected);
        EXPECT_TRUE(adapterRecords(capture).empty());
    }
}

// Without the feature set the lookup warns and returns an empty string, and the start still goes
// ahead: a store is opened, at the path derived from the placeholder user.
TEST(AdapterConfig, MissingConfigurationIsReportedAndTheStartUsesThePlaceholderUser) {
    PluginHost host({.configFeatureSet = false});
    host.inject();
    mivo::logging::LogCapture capture;

    EXPECT_EQ(Peer::getConfigValue(*host.adapter(), L"LocalClientUserJID"), "");
    expectRecordsInOrder(capture, {{MIVO_LOG_WARNING, "getConfigValue",
                                    "The Config FeatureSet does not exist. Cannot get the key"}});

    host.start();
    ASSERT_TRUE(host.store());
    EXPECT_EQ(host.store()->getPath(), NerraCoreUtils::FileUtils::getHistoryFileName("unknown-user@localhost.invalid"));
}

} // namespace
