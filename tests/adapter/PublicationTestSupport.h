#pragma once
// What the publication, store-listener and item tests share: records as the store holds them,
// published lists seen as event ids, and a started host with an observer attached.
#include "AdapterTestPeer.h"
#include "PluginHost.h"

#include "mivocommunicationhistory/HistoryItem.h"
#include "mivocommunicationhistory/HistoryParticipant.h"
#include "mivologger/MivoLogger.h"
#include "objectmodel/CommunicationHistoryItem.h"
#include "services/impl/CommunicationHistoryServiceImpl.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace publicationtest {

using Peer = testsupport::AdapterTestPeer;
using ItemList = MivoUnified::CommunicationHistoryItemList;

struct ParticipantFields {
    std::string jid = {};
    std::string number = {};
    std::string displayName = {};
    std::string huntGroup = {};
    int phoneType = mivo::HistoryPhoneTypeUnknown;
    std::string lineId = {};
};

inline std::shared_ptr<mivo::HistoryParticipant> makeParticipant(const ParticipantFields& fields) {
    auto participant = std::make_shared<mivo::HistoryParticipant>();
    participant->setJid(fields.jid);
    participant->setNumberFromConversation(fields.number);
    participant->setDisplayName(fields.displayName);
    participant->setHuntGroup(fields.huntGroup);
    participant->setPhoneType(fields.phoneType);
    participant->setLineID(fields.lineId);
    return participant;
}

/// A record as the store would hold it; id 0 leaves the id to the store.
inline std::shared_ptr<mivo::HistoryItem> makeRecord(int mediaType, long long id = 0, std::int64_t date = 0,
                                                     std::vector<ParticipantFields> remotes = {},
                                                     const ParticipantFields* local = nullptr) {
    auto record = std::make_shared<mivo::HistoryItem>();
    record->setId(id);
    record->setMediaType(mediaType);
    record->setDate(date);
    if (local != nullptr) {
        record->setLocalParticipant(makeParticipant(*local));
    }
    auto participants = std::make_shared<mivo::HistoryParticipantList>();
    for (const auto& remote : remotes) {
        participants->push_back(makeParticipant(remote));
    }
    record->setRemoteParticipants(participants);
    return record;
}

/// The event ids of a published list, in its order; empty for a null list.
inline std::vector<long long> idsOf(const ItemList& list) {
    std::vector<long long> ids;
    if (list) {
        for (const auto& item : *list) {
            ids.push_back(item->getEventId());
        }
    }
    return ids;
}

/// A list change as the event ids it added and removed.
struct DeltaIds {
    std::vector<long long> added;
    std::vector<long long> removed;

    bool operator==(const DeltaIds&) const = default;
};

inline std::vector<DeltaIds> deltaIds(const std::vector<testsupport::ServiceObserverRecorder::Delta>& deltas) {
    std::vector<DeltaIds> result;
    for (const auto& delta : deltas) {
        result.push_back({idsOf(delta.added), idsOf(delta.removed)});
    }
    return result;
}

inline std::ostream& operator<<(std::ostream& out, const DeltaIds& delta) {
    auto print = [&out](const std::vector<long long>& ids) {
        out << "[";
        for (std::size_t i = 0; i < ids.size(); ++i) {
            out << (i ? " " : "") << ids[i];
        }
        out << "]";
    };
    out << "+";
    print(delta.added);
    out << " -";
    print(delta.removed);
    return out;
}

/// Debug records of the adapter logger (which the item logger shares) while this exists.
class AdapterDebugLog {
public:
    AdapterDebugLog() { mivo::logging::setDebugEnabled(kLogger, true); }
    ~AdapterDebugLog() { mivo::logging::setDebugEnabled(kLogger, false); }
    AdapterDebugLog(const AdapterDebugLog&) = delete;
    AdapterDebugLog& operator=(const AdapterDebugLog&) = delete;

private:
    static constexpr char kLogger[] = "CommunicationHistoryService-CommunicationHistoryAdapter";
};

/// A started host whose service has a recorder attached; the recorder starts empty.
class StartedHost : public ::testing::Test {
protected:
    void SetUp() override {
        host.inject();
        host.start();
        recorder->attach(host.service());
        recorder->clear();
    }

    /// Stores the record and delivers what that causes. Gives the id the store set.
    long long store(std::shared_ptr<mivo::HistoryItem> record) {
        host.store()->addEvent(record, true);
        host.runAll();
        return record->getId();
    }

    testsupport::PluginHost host;
    std::shared_ptr<testsupport::ServiceObserverRecorder> recorder =
        std::make_shared<testsupport::ServiceObserverRecorder>();
};

} // namespace publicationtest
