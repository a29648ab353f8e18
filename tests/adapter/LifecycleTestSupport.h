#pragma once
// What the lifecycle, task, config and entry tests share: the log expectations, and how a caller
// sees the two ways the adapter holds work back until its store is open (the held tasks and the
// initialization gate).
#include "AdapterTestPeer.h"
#include "PluginHost.h"
#include "RecordingTestSupport.h"

#include "featuresets/adapters/CommunicationServiceAdapter/CommunicationHistoryAdapter.h"
#include "mivologger/LogCapture.h"
#include "services/impl/CommunicationHistoryServiceImpl.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace lifecycletest {

using Peer = testsupport::AdapterTestPeer;

inline constexpr char kAdapterLogger[] = "CommunicationHistoryService-CommunicationHistoryAdapter";

/// One log record as the tests expect it; the function is given without its qualification.
struct ExpectedRecord {
    int level;
    std::string function;
    std::string message;
};

/// The adapter-logger records of the capture, in order.
inline std::vector<mivo::logging::LogRecord> adapterRecords(const mivo::logging::LogCapture& capture) {
    std::vector<mivo::logging::LogRecord> result;
    for (auto& record : capture.records()) {
        if (record.logger == kAdapterLogger) {
            result.push_back(record);
        }
    }
    return result;
}

/// Checks that the expected records appear among the adapter's records in this order (other
/// records may come between them), each with the adapter's source file and the qualified name.
inline void expectRecordsInOrder(const mivo::logging::LogCapture& capture, const std::vector<ExpectedRecord>& expected) {
    auto records = adapterRecords(capture);
    auto next = records.begin();
    for (const auto& want : expected) {
        const std::string function = "MivoUnified::CommunicationHistoryAdapter::" + want.function;
        next = std::find_if(next, records.end(), [&](const mivo::logging::LogRecord& record) {
            return record.message == want.message && record.function == function && record.level == want.level;
        });
        ASSERT_NE(next, records.end()) << "missing (in this order): level " << want.level << " " << function
                                       << " \"" << want.message << "\"";
        EXPECT_EQ(next->file, MivoUnified::kAdapterSourceFile);
        ++next;
    }
}

/// Records a chat with `jid` through the service, as a client does, and runs nothing. True when the
/// adapter queued it on the background dispatcher at once; false when it holds the chat back until
/// its store opens (the chat is stored then).
inline bool chatIsQueuedAtOnce(testsupport::PluginHost& host, const std::string& jid, std::int64_t date) {
    const std::size_t queued = host.background->pendingCount();
    host.service()->AddRecentChatsEvent(testsupport::contactList({testsupport::makeContact(jid, jid)}), date);
    return host.background->pendingCount() > queued;
}

/// Asks for a line-id update, as the telephony client does on its move to multi-line, with the
/// wait for the store lowered to 1 ms, and runs what that queues. True when the update passed the
/// initialization gate; false when it found the gate closed and was dropped with the time-out
/// warning.
inline bool lineIdUpdatePassesTheGate(testsupport::PluginHost& host) {
    Peer::setInitializationWait(*host.adapter(), 1);
    mivo::logging::LogCapture capture;
    host.adapter()->UpdateLineID(1);
    host.runAll();
    return capture.withMessage("Wait manager init time out, return").empty();
}

} // namespace lifecycletest
