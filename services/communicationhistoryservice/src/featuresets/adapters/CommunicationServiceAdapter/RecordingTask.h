#pragma once
// The task of one recorded call or chat. When it runs on the background dispatcher it takes the
// recording tasks queued right behind it (none of another kind between them) and has the adapter
// write all of them in one store batch: one transaction and one sync for a burst, in queue order,
// with the same result as running them one by one.
//
//   caller threads ── AddCallHistoryEvent / AddRecentChatsEvent ──► [R1 R2 R3 X R4] background queue
//   background: R1 runs ── takes R2 R3 (stops at X) ── storeLock ── store batch: R1 R2 R3 ── commit
//               X runs; R4 runs alone (nothing behind it)
//
// Each task keeps its name and its Impl half; the tasks taken along are released by the task
// that took them, after the batch, outside storeLock.
#include "NerraCoreUtils/FunctionTask.h"

#include <functional>
#include <string>

namespace MivoUnified {

class CommunicationHistoryAdapter;

class RecordingTask : public NerraCoreUtils::FunctionTask {
public:
    using Record = std::function<void(CommunicationHistoryAdapter&)>;

    /// `adapter` may be empty (no instance): the task then logs an error when run.
    RecordingTask(CommunicationHistoryAdapter* adapter, std::string name, Record record);

    /// The recording's own work (its Impl half). Background dispatcher.
    void record(CommunicationHistoryAdapter& adapter) const { m_record(adapter); }

    /// True for a task of this kind.
    static bool isRecording(const mivo::Task& task) { return dynamic_cast<const RecordingTask*>(&task) != nullptr; }

private:
    /// Background dispatcher: the batch of this task and those queued behind it.
    void runWithFollowers();

    CommunicationHistoryAdapter* m_adapter;  ///< the process-wide adapter, which outlives every queue
    Record m_record;
};

} // namespace MivoUnified
