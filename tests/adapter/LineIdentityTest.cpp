// Line identities for stored calls when the client moves to multi-line telephony, and the gate
// that line-id work waits on until the store is open. Through the real store and published list.
#include "AdapterTestPeer.h"
#include "PluginHost.h"
#include "RecordingTestSupport.h"

#include "ServicesFramework/InProcessTelephonyService.h"
#include "featuresets/adapters/CommunicationServiceAdapter/CommunicationHistoryAdapter.h"
#include "mivocommunicationhistory/HistoryManager.h"
#include "mivologger/LogCapture.h"
#include "mivologger/MivoLogger.h"
#include "objectmodel/CommunicationHistoryItem.h"
#include "services/impl/CommunicationHistoryServiceImpl.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using MivoUnified::SimpleTelephonyDevice;
using MivoUnified::SimpleTelephonyLine;
using MivoUnified::TelephonyLine;
using Peer = testsupport::AdapterTestPeer;
using testsupport::PluginHost;

// Debug output of this logger is switched on before the tests act, because they then look for
// messages by their text in what was captured.
constexpr char kAdapterLogger[] = "CommunicationHistoryService-CommunicationHistoryAdapter";
// The id handed to UpdateLineID. It differs from every id that the cases below give to a line or a
// stored call (3, 5, 6, 9) and from the "1" of the unmatched cases, so a stored "7" can only have
// come from this argument.
constexpr unsigned int kReportedLineId = 7;

/// The local side of a stored call as the upgrade sees it.
struct StoredCall {
    // Serves as the key when results are read back, so the calls of one case need distinct dates;
    // two calls with the same date would collapse into one map entry.
    std::int64_t date;
    std::string number;
    // An empty text means that the call has no line id yet; the published item is then expected to
    // show 0.
    std::string lineId;
    // The default lets most cases leave the protocol out; the desk-phone case overrides it for its
    // first call only.
    mivo::HistoryProtocolType protocol = mivo::HistoryProtocolTypeSoftPhone;
};

// Only the date, the protocol and the local side's number and line id vary with the case. The
// local jid is the host's own user and the remote side is fixed, so differences in the results
// come from the local side or the protocol. No record id is set here.
std::shared_ptr<mivo::HistoryItem> makeCallRecord(const StoredCall& call) {
    auto local = std::make_shared<mivo::HistoryParticipant>();
    local->setJid(PluginHost::kLocalUser);
    local->setNumberFromConversation(call.number);
    local->setLineID(call.lineId);
    auto remote = std::make_shared<mivo::HistoryParticipant>();
    remote->setJid("bob@example.com");
    auto record = std::make_shared<mivo::HistoryItem>();
    record->setDate(call.date);
    record->setMediaType(mivo::HistoryMediaTypeAudio);
    record->setCallType(mivo::HistoryCallTypePlaced);
    record->setProtocolType(call.protocol);
    record->setLocalParticipant(local);
    // Count and value: a list holding the one remote participant.
    record->setRemoteParticipants(std::make_shared<mivo::HistoryParticipantList>(1, remote));
    return record;
}

/// Empties the store's call list and stores the given calls instead.
void replaceStoredCalls(PluginHost& host, const std::vector<StoredCall>& calls) {
    // The ids have to be gathered from the store first, since the purge takes ids and not records.
    // Without the purge, calls of the previous case would show up as extra dates in the maps that
    // are compared.
    auto store = host.store();
    auto ids = std::make_shared<mivo::HistoryIdList>();
    const auto records = store->getCallHistoryItems();
    for (const auto& record : *records) {
        ids->push_back(record->getId());
    }
    store->purgeEvents(ids, false);
    for (const auto& call : calls) {
        store->addEvent(makeCallRecord(call), true);
    }
    // Work queued by the purge and the adds is finished here, so that a task name seen after the
    // next UpdateLineID belongs to that call and not to this setup.
    host.runAll();
}

/// A text of the local side of every stored call (its line id or its number), by date; "-" for a
/// call without a local side.
std::map<std::int64_t, std::string> storedLocalTexts(mivo::HistoryManager& store,
                                                     const std::string& (mivo::HistoryParticipant::*text)() const) {
    // The member pointer lets one walk serve both readings: the upgrade test passes getLineID, the
    // line number test passes GetNumber.
    std::map<std::int64_t, std::string> texts;
    const auto records = store.getCallHistoryItems();
    for (const auto& record : *records) {
        const auto local = record->getLocalParticipant();
        // The "-" keeps a call without a local side apart from one whose local side has an empty
        // text.
        texts[record->getDate()] = local ? ((*local).*text)() : "-";
    }
    return texts;
}

/// The line id of every published call item, by date.
std::map<std::int64_t, unsigned int> publishedLineIds(MivoUnified::CommunicationHistoryService& service) {
    // Reads the service's published items rather than the store, so the test can tell whether a
    // change in the store also reached the list that clients see.
    std::map<std::int64_t, unsigned int> lineIds;
    const auto items = service.getCallEvents();
    for (const auto& item : *items) {
        lineIds[item->getDatetime()] = item->getLineID();
    }
    return lineIds;
}

// Lines are added in the order given. The first upgrade case relies on that order, as two of its
// lines carry the same number.
std::shared_ptr<SimpleTelephonyDevice> deviceWith(std::vector<std::pair<unsigned int, std::string>> lines) {
    auto device = std::make_shared<SimpleTelephonyDevice>();
    for (auto& [identifier, number] : lines) {
        device->addLine(std::make_shared<SimpleTelephonyLine>(identifier, number));
    }
    return device;
}

bool logged(const mivo::logging::LogCapture& capture, const std::string& message) {
    return !capture.withMessage(message).empty();
}

// All cases share one started host. Each one replaces the stored calls, selects its device, calls
// UpdateLineID and then compares the queued task, the store, the published list and the log.
TEST(MultiLineUpgrade, GivesStoredCallsTheLineIdTheyLack) {
    // None selects a null device, while WithoutLines selects a device whose lines are marked
    // unavailable. The two are expected to end in the same line id but in different log messages.
    enum class Device { Selected, None, WithoutLines };
    struct Case {
        const char* name;
        std::vector<StoredCall> calls;
        Device device;
        std::vector<std::pair<unsigned int, std::string>> lines;
        bool leavesTask;  // the caller's pass could not settle it: the background task is queued
        // Used twice: as text against the store, and converted to a number against the published
        // list.
        std::map<std::int64_t, std::string> expected;
        // Each of these has to appear in the log; further messages do not fail the case.
        std::vector<std::string> messages;
    };
    const std::vector<Case> cases = {
        {"matched by number, first match wins",
         {{100, "2001", ""}},
         Device::Selected,
         {{9, "2002"}, {3, "2001"}, {5, "2001"}},
         false,
         {{100, "3"}},
         {"No line id info, but has line number info of localparticipant, upgrade to MultiLine",
          "Success to find the line number"}},
        {"number matches no line", {{100, "2001", ""}}, Device::Selected, {{3, "2002"}}, false, {{100, "1"}}, {}},
        {"no selected device", {{100, "2001", ""}}, Device::None, {}, false, {{100, "1"}}, {"no selected device"}},
        {"device without lines", {{100, "2001", ""}}, Device::WithoutLines, {}, false, {{100, "1"}}, {"no lines"}},
        {"every call already on a line",
         {{100, "2001", "5"}, {200, "", "6"}},
         Device::Selected,
         {{3, "2001"}},
         true,
         {{100, "5"}, {200, "6"}},
         {"Not upgrade to multiline"}},
        // The store gives the reported id to every local side that lacks one.
        {"neither number nor line id",
         {{100, "", ""}, {200, "", "6"}},
         Device::Selected,
         {{3, "2001"}},
         true,
         {{100, "7"}, {200, "6"}},
         {"No line id info of localparticipant, is upgrade to MultiLine",
          "Updating Local Number when Upgrade to MultiLine"}},
        {"desk-phone calls are never read",
         {{100, "2001", "", mivo::HistoryProtocolTypeDeskPhone}, {200, "2001", "6"}},
         Device::Selected,
         {{3, "2001"}},
         true,
         {{100, ""}, {200, "6"}},
         {"Not upgrade to multiline"}},
    };

    mivo::logging::setDebugEnabled(kAdapterLogger, true);
    PluginHost host;
    host.inject();
    host.start();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        replaceStoredCalls(host, c.calls);
        auto device = deviceWith(c.lines);
        device->setLinesUnavailable(c.device == Device::WithoutLines);
        host.telephony->setSelectedDevice(c.device == Device::None ? nullptr : device);
        // Capturing starts after the calls and the device are in place, so messages logged while
        // the case was set up cannot satisfy its expectations.
        mivo::logging::LogCapture capture;

        host.adapter()->UpdateLineID(kReportedLineId);
        // The names must be read before runAll, which empties the queue. They show what the direct
        // call left for the background.
        const auto queued = host.background->pendingTaskNames();
        host.runAll();

        if (c.leavesTask) {
            EXPECT_EQ(queued, std::vector<std::string>{"CommunicationHistoryAdapter::UpdateLineIDImpl"});
        } else {
            EXPECT_TRUE(queued.empty());
        }
        EXPECT_EQ(storedLocalTexts(*host.store(), &mivo::HistoryParticipant::getLineID), c.expected);
        std::map<std::int64_t, unsigned int> expectedPublished;
        for (const auto& [date, lineId] : c.expected) {
            // The empty text is handled apart because std::stoul throws on it; "3" becomes 3 and
            // "" becomes 0.
            expectedPublished[date] = lineId.empty() ? 0u : static_cast<unsigned int>(std::stoul(lineId));
        }
        EXPECT_EQ(publishedLineIds(*host.service()), expectedPublished);
        for (const auto& message : c.messages) {
            EXPECT_TRUE(logged(capture, message)) << message;
        }
    }
}

/// The store commits that carried each onEventModified, as a listener of the store hears them.
class CommitsOfModifications : public mivo::HistoryEventListener {
public:
    explicit CommitsOfModifications(mivo::HistoryManager& store) : m_store(store) {}
    void onEventAdded(std::shared_ptr<mivo::HistoryItem> /*item*/) override {}
    void onEventModified(std::shared_ptr<mivo::HistoryItem> /*item*/) override {
        const std::lock_guard<std::mutex> lock(m_lock);
        m_commits.push_back(m_store.commitBeingDelivered());
    }
    void onEventsPurged(std::vector<long long> /*ids*/, bool /*chat*/) override {}
    void onLocalNumberUpdated() override {}
    std::vector<std::uint64_t> commits() const {
        const std::lock_guard<std::mutex> lock(m_lock);
        return m_commits;
    }

private:
    mivo::HistoryManager& m_store;
    mutable std::mutex m_lock;
    std::vector<std::uint64_t> m_commits;
};

// Every call the caller's pass upgrades is written in one transaction with one sync, not one each.
TEST(MultiLineUpgrade, UpgradesEveryCallInOneCommit) {
    PluginHost host;
    host.inject();
    host.start();
    replaceStoredCalls(host, {{100, "2001", ""}, {200, "2002", ""}, {300, "2001", ""}, {400, "", "6"}});
    host.telephony->setSelectedDevice(deviceWith({{3, "2001"}, {4, "2002"}}));
    auto heard = std::make_shared<CommitsOfModifications>(*host.store());
    host.store()->addListener(heard);

    host.adapter()->UpdateLineID(kReportedLineId);
    host.runAll();

    EXPECT_EQ(storedLocalTexts(*host.store(), &mivo::HistoryParticipant::getLineID),
              (std::map<std::int64_t, std::string>{{100, "3"}, {200, "4"}, {300, "3"}, {400, "6"}}));
    const auto commits = heard->commits();
    ASSERT_EQ(commits.size(), 3u);
    EXPECT_NE(commits.front(), 0u);
    EXPECT_EQ(commits, std::vector<std::uint64_t>(3, commits.front()));
    host.store()->removeListener(heard);
}

// The services (user-interface) thread's handler never waits for the store lock, which a
// background batch holds across its disk writes: it reads the started flag without it and hands
// the list read to the background dispatcher.
TEST(MultiLineUpgrade, LocalNumberHandlerNeverWaitsForTheStoreLock) {
    PluginHost host;
    host.inject();
    host.start();
    replaceStoredCalls(host, {{100, "", ""}});
    std::promise<void> held;
    std::promise<void> release;
    std::thread batch([&] {
        Peer::whileStoreLockHeld(*host.adapter(), [&] {
            held.set_value();
            release.get_future().wait();
        });
    });
    held.get_future().wait();
    auto handled = std::async(std::launch::async, [&] { host.adapter()->onLocalNumberUpdated(); });
    // Only a handler that waits for the lock makes this wait at all (then it fails the test).
    const bool returnedWhileHeld = handled.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    release.set_value();
    handled.get();
    batch.join();
    EXPECT_TRUE(returnedWhileHeld);
    EXPECT_EQ(host.background->pendingTaskNames(), std::vector<std::string>{"CommunicationHistoryAdapter::RequestEvents"});
    host.service()->setCallEvents(std::make_shared<std::vector<std::shared_ptr<MivoUnified::CommunicationHistoryItem>>>());
    host.runAll();
    EXPECT_EQ(host.service()->getCallEvents()->size(), 1u);
}

// One adapter is taken through three states: not yet started, started and stopped. The timeout is
// expected in the first and the last, and no sign of waiting in the middle one.
TEST(MultiLineUpgrade, GateHoldsLineIdWorkUntilTheStoreIsOpen) {
    mivo::logging::setDebugEnabled(kAdapterLogger, true);
    PluginHost host;
    host.inject();
    // Finishes the work queued by the injection without starting the host, so the store is still
    // not open when the first block runs.
    host.runAll();
    auto& adapter = *host.adapter();
    Peer::setInitializationWait(adapter, 1);

    {
        SCOPED_TRACE("before the first start");
        mivo::logging::LogCapture capture;
        adapter.UpdateLineID(kReportedLineId);
        // Checked before runAll, so the message has to come from the direct call itself and not
        // from the queued work.
        EXPECT_TRUE(logged(capture, "m_mivoHistoryManager is NULL"));
        host.runAll();
        std::vector<std::string> warnings;
        for (const auto& record : capture.records()) {
            // The message already checked above is left out, however often it occurs. The warnings
            // that remain must be exactly the two of the timeout, in this order.
            if (record.level == MIVO_LOG_WARNING && record.message != "m_mivoHistoryManager is NULL") {
                warnings.push_back(record.message);
            }
        }
        EXPECT_EQ(warnings, (std::vector<std::string>{"Wait for HistoryManager Initialized TimeOut",
                                                      "Wait manager init time out, return"}));
        EXPECT_TRUE(logged(capture, "rc: 1"));
    }
    {
        SCOPED_TRACE("while started");
        host.start();
        // The product's wait: a gate that is open must not make it wait at all.
        Peer::setInitializationWait(adapter, 10000);
        mivo::logging::LogCapture capture;
        adapter.UpdateLineID(kReportedLineId);
        host.runAll();
        EXPECT_FALSE(logged(capture, "Wait manager init time out, return"));
        for (const auto& record : capture.records()) {
            // Searching backwards from position 0 finds the prefix only at the very start, so a
            // result of 0 means that the message begins with "rc: ". Such a message belongs to the
            // waiting path, as the first block shows.
            EXPECT_NE(record.message.rfind("rc: ", 0), 0u) << record.message;
        }
    }
    {
        SCOPED_TRACE("after a stop");
        host.stop();
        // The long wait set in the previous block would otherwise have to pass in full before this
        // timeout.
        Peer::setInitializationWait(adapter, 1);
        mivo::logging::LogCapture capture;
        adapter.UpdateLineID(kReportedLineId);
        host.runAll();
        EXPECT_TRUE(logged(capture, "Wait manager init time out, return"));
    }
}

// The lookup is checked by its effect: a call is recorded with a line id, and the number stored on
// its local side is read back.
TEST(MultiLineUpgrade, LineNumberOfALineId) {
    struct Case {
        const char* name;
        bool deviceSelected;
        unsigned int lineId;
        std::string expected;
    };
    const Case cases[] = {
        {"line of the selected device", true, 3, "2001"},
        {"line the device does not have", true, 4, ""},
        {"no selected device", false, 3, ""},
    };
    PluginHost host;
    host.inject();
    host.start();
    // Calls of earlier cases stay in the store, so each case takes the next date (101, 102, 103)
    // to find its own call.
    std::int64_t date = 100;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        host.telephony->setSelectedDevice(c.deviceSelected ? deviceWith({{5, "2005"}, {3, "2001"}}) : nullptr);
        // A call recorded on that line carries the line's number on its local side.
        ++date;
        host.service()->AddCallHistoryEventSpecLine(
            testsupport::contactList({testsupport::makeContact("bob@example.com", "Bob")}), date, date, 30,
            MivoUnified::CommunicationHistoryCallTypeEnum::CallTypePlaced, false, "5551234", "",
            MivoUnified::PhoneNumberTypeEnum::PhoneNumberWork,
            MivoUnified::CommunicationHistoryCallProtocolTypeEnum::CallProtocolUnknown, c.lineId);
        host.runAll();
        const auto stored = storedLocalTexts(*host.store(), &mivo::HistoryParticipant::GetNumber);
        // Stops here if the call was not stored, since at() would throw on the missing date.
        ASSERT_EQ(stored.count(date), 1u);
        EXPECT_EQ(stored.at(date), c.expected);
    }
}

} // namespace
