#pragma once
// Access to the adapter's lifecycle and task-pipeline internals for the lifecycle, task, config and
// entry tests, plus the log expectations those tests share.
#include "featuresets/adapters/CommunicationServiceAdapter/CommunicationHistoryAdapter.h"

#include "mivologger/LogCapture.h"
#include "support/Mutex.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace lifecycletest {
struct LifecycleTag {};
} // namespace lifecycletest

template <>
class MivoUnified::CommunicationHistoryAdapterTestPeer<lifecycletest::LifecycleTag> {
public:
    static void executeTask(CommunicationHistoryAdapter& adapter, std::shared_ptr<mivo::Task> task) {
        adapter.ExecuteTask(std::move(task));
    }
    static void addOrExecuteTask(CommunicationHistoryAdapter& adapter, std::shared_ptr<mivo::Task> task) {
        adapter.AddOrExecuteTask(std::move(task));
    }
    static std::shared_ptr<mivo::Task> makeInstanceTask(std::string name,
                                                        std::function<void(CommunicationHistoryAdapter&)> body) {
        return CommunicationHistoryAdapter::makeInstanceTask(std::move(name), std::move(body));
    }
    static std::string getConfigValue(const CommunicationHistoryAdapter& adapter, const std::wstring& key) {
        return adapter.getConfigValue(key);
    }
    static std::size_t pendingTaskCount(CommunicationHistoryAdapter& adapter) {
        mivo::ScopedLock lock(adapter.m_pendingLock);
        return adapter.m_pendingTasks.size();
    }
    static bool initializationFinished(CommunicationHistoryAdapter& adapter) {
        mivo::ScopedLock lock(adapter.m_pendingLock);
        return adapter.m_initializationFinished;
    }
    static bool historyManagerInitialized(CommunicationHistoryAdapter& adapter) {
        mivo::ScopedLock lock(adapter.m_initializedLock);
        return adapter.m_historyManagerInitialized;
    }
    static std::shared_ptr<CommunicationHistoryServiceImpl> service(const CommunicationHistoryAdapter& adapter) {
        return adapter.m_communicationHistoryService;
    }
    static bool hasPowerObserver(const CommunicationHistoryAdapter& adapter) { return adapter.m_powerObserver != nullptr; }
    static bool hasResetDataCallback(const CommunicationHistoryAdapter& adapter) {
        return adapter.m_resetDataCallback != nullptr;
    }
};

namespace lifecycletest {

using Peer = MivoUnified::CommunicationHistoryAdapterTestPeer<LifecycleTag>;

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

} // namespace lifecycletest
