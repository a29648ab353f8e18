#pragma once
// Helpers of the recording and command tests: contact lists as callers pass them, and the stored
// records a test looks for (read from the store on the test's thread).
#include "ServicesFramework/SimpleContact.h"
#include "mivocommunicationhistory/HistoryManager.h"
#include "objectmodel/CallHistoryFeatureSet.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace testsupport {

inline std::shared_ptr<MivoUnified::SimpleContact> makeContact(std::string jid, std::string displayName,
                                                               std::vector<std::string> numbers = {},
                                                               std::vector<std::string> sipUris = {}) {
    return std::make_shared<MivoUnified::SimpleContact>(std::move(jid), std::move(displayName), std::move(numbers),
                                                        std::move(sipUris));
}

inline MivoUnified::ContactList contactList(std::initializer_list<std::shared_ptr<MivoUnified::Contact>> contacts) {
    return std::make_shared<std::vector<std::shared_ptr<MivoUnified::Contact>>>(contacts);
}

inline MivoUnified::EventIdList idList(std::initializer_list<long long> ids) {
    return std::make_shared<std::vector<long long>>(ids);
}

/// The stored records with this date, calls or chats.
inline std::vector<std::shared_ptr<mivo::HistoryItem>> recordsAt(mivo::HistoryManager& store, std::int64_t date,
                                                                 bool chat = false) {
    auto records = chat ? store.getRecentChatHistoryItems() : store.getCallHistoryItems();
    std::vector<std::shared_ptr<mivo::HistoryItem>> found;
    for (const auto& record : *records) {
        if (record->getDate() == date) {
            found.push_back(record);
        }
    }
    return found;
}

/// The one stored record with this date, or empty (with a test failure) when there is not exactly one.
inline std::shared_ptr<mivo::HistoryItem> recordAt(mivo::HistoryManager& store, std::int64_t date, bool chat = false) {
    auto found = recordsAt(store, date, chat);
    EXPECT_EQ(found.size(), 1u) << "records dated " << date;
    return found.size() == 1 ? found.front() : nullptr;
}

/// The jids of a record's remote participants, in their stored order.
inline std::vector<std::string> remoteJids(const mivo::HistoryItem& record) {
    std::vector<std::string> jids;
    if (auto remotes = record.getRemoteParticipants()) {
        for (const auto& participant : *remotes) {
            jids.push_back(participant ? participant->getJid() : "<null>");
        }
    }
    return jids;
}

/// Records a placed audio call with Bob at the date, as a caller of the feature set does.
inline void recordCallWithBob(MivoUnified::CallHistoryFeatureSet& featureSet, std::int64_t date) {
    using namespace MivoUnified;
    featureSet.AddCallHistoryEvent(contactList({makeContact("bob@example.com", "Bob")}), date, date, 30,
                                   CommunicationHistoryCallTypeEnum::CallTypePlaced, false, "2001", "",
                                   PhoneNumberTypeEnum::PhoneNumberWork,
                                   CommunicationHistoryCallProtocolTypeEnum::CallProtocolSoftPhone);
}

} // namespace testsupport
