// Faults on the real dispatchers while the plug-in uses them: a task that throws (a stored record
// whose line id cannot be read) and a host that shuts the dispatchers down while the plug-in is
// busy and its tasks queue more work. A throwing task is logged and the next task runs; a drain
// runs everything queued before it ends, also work queued meanwhile, and a stopped dispatcher
// drops later work with a warning.
#include "ReliabilityTestSupport.h"
#include "../adapter/RecordingTestSupport.h"
#include "../store/StoreTestSupport.h"

#include "NerraCoreUtils/FileUtils.h"
#include "NerraCoreUtils/FunctionTask.h"
#include "mivologger/LogCapture.h"
#include "services/impl/CommunicationHistoryServiceImpl.h"

#include <gtest/gtest.h>

#include <future>
#include <iostream>

namespace reliability {
namespace {

using namespace MivoUnified;
using testsupport::contactList;
using testsupport::makeContact;

constexpr char kOutOfRange[] = "threw: stoi argument out of range";

/// A call whose local participant carries a line id beyond 32 bits.
std::shared_ptr<mivo::HistoryItem> unreadableCall(std::int64_t date) {
    auto record = storetest::call(date);
    record->getLocalParticipant()->setLineID("99999999999");
    return record;
}

std::size_t linesContaining(const mivo::logging::LogCapture& capture, const std::string& text) {
    std::size_t count = 0;
    for (const auto& record : capture.records()) {
        count += record.message.find(text) != std::string::npos ? 1 : 0;
    }
    return count;
}

TEST(DispatcherFaults, UnreadableRecordFailsOnlyItsPublicationAndTheServicesDispatcherGoesOn) {
    Watchdog watchdog("the dispatcher fault test", std::chrono::seconds(120));
    ThreadedHost host;
    const std::string path =
        NerraCoreUtils::FileUtils::getHistoryFileName(NerraCoreUtils::FileUtils::escapeFileName(ThreadedHost::kLocalUser));
    long long unreadable = 0;
    {
        ASSERT_TRUE(NerraCoreUtils::FileUtils::createParentDirectory(path));
        auto store = mivo::HistoryManager::getFileSystemInstance(path);
        ASSERT_TRUE(store);
        storetest::add(*store, storetest::call(100));
        unreadable = storetest::add(*store, unreadableCall(200));
        storetest::add(*store, storetest::chat(300));
        store->uninitialize();
    }
    host.inject();
    auto changes = std::make_shared<ListChangeCounter>();
    host.service()->addObserver(std::weak_ptr<CommunicationHistoryServiceObserver>(changes));
    mivo::logging::LogCapture capture;

    host.start();
    host.quiesce();

    // The call list could not be built; the chat list, the next task, was.
    EXPECT_EQ(linesContaining(capture, kOutOfRange), 1u);
    EXPECT_TRUE(host.service()->getCallEvents()->empty());
    EXPECT_EQ(changes->calls.load(), 0);
    EXPECT_EQ(host.service()->getChatEvents()->size(), 1u);
    EXPECT_EQ(changes->chats.load(), 1);

    host.adapter()->PurgeEvents(testsupport::idList({unreadable}));
    host.adapter()->RequestEvents();
    host.quiesce();

    EXPECT_EQ(host.service()->getCallEvents()->size(), 1u);
    EXPECT_GE(changes->calls.load(), 1);
}

TEST(DispatcherFaults, HostShutdownWhileThePluginIsBusyRunsWhatWasQueuedAndDropsWhatCameLater) {
    Watchdog watchdog("the dispatcher shutdown test", std::chrono::seconds(120));
    ThreadedHost host;
    host.inject();
    host.start();
    host.quiesce();
    auto adapter = host.adapter();
    auto store = host.store();
    ASSERT_TRUE(store);
    mivo::logging::LogCapture capture;

    // Hold the background dispatcher so that the plug-in's work piles up behind it.
    std::promise<void> release;
    auto released = release.get_future().share();
    host.background->enqueue(std::make_shared<NerraCoreUtils::FunctionTask>([released] { released.wait(); }, "hold"));
    constexpr int kCalls = 20;
    for (int i = 0; i < kCalls; ++i) {
        adapter->AddCallHistoryEvent(contactList({makeContact("bob@example.com", "Bob")}), 1000 + i, 0, 30,
                                     CommunicationHistoryCallTypeEnum::CallTypeReceived, false, "", "",
                                     PhoneNumberTypeEnum::PhoneNumberWork,
                                     CommunicationHistoryCallProtocolTypeEnum::CallProtocolSoftPhone);
        if (i == kCalls / 2) {
            // Its relay, and the whole-list build below, throw on the services dispatcher.
            host.background->enqueue(std::make_shared<NerraCoreUtils::FunctionTask>(
                [store] { store->addEvent(unreadableCall(5000), true); }, "write an unreadable call"));
        }
    }
    adapter->RequestEvents();
    release.set_value();

    // Both drains run while the plug-in's tasks queue more work on the services dispatcher.
    host.shutDownDispatchers();

    EXPECT_EQ(host.background->pendingCount(), 0u);
    EXPECT_EQ(host.services->pendingCount(), 0u);
    EXPECT_EQ(linesContaining(capture, kOutOfRange), 2u);
    // Every good call reached the list through its own relay, before and after the one that threw.
    EXPECT_EQ(host.service()->getCallEvents()->size(), static_cast<std::size_t>(kCalls));

    // Work after the shutdown is dropped with a warning, on both routes, and nothing breaks.
    capture.clear();
    adapter->RequestEvents();
    host.stop();
    EXPECT_GE(linesContaining(capture, "is shut down"), 2u);
    EXPECT_FALSE(adapter->IsFeatureSetStarted(ThreadedHost::kFeatureSetType));

    // Everything the drain stored is in the file.
    auto reopened = mivo::HistoryManager::getFileSystemInstance(store->getPath());
    ASSERT_TRUE(reopened);
    EXPECT_EQ(reopened->getCallHistoryItems()->size(), static_cast<std::size_t>(kCalls + 1));
}

} // namespace
} // namespace reliability
