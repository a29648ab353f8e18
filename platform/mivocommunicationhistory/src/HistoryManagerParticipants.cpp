// The store's participant operations: the local participant and the ordered remote list of a
// stored event, and the line id given to local participants of calls.
#include "HistoryManagerImpl.h"

#include "HistoryNotifications.h"
#include "StoreLogSource.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>

namespace mivo {
namespace {

using internal::copyParticipant;
using Database = HistoryManager::Impl::Database;
using Batch = HistoryManager::Impl::Batch;

constexpr std::int32_t kLocalSide = 0;
constexpr std::int32_t kRemoteSide = 1;

/// What a change did to an event's participants, for onParticipantChanged.
struct ParticipantChange {
    std::int32_t side;
    std::shared_ptr<const HistoryParticipant> participant;  ///< as now stored; empty when removed
};

/// Loads the event, lets `change` edit it and stores it when the edit reports a change; reports
/// the event as now stored and the participant. Unknown ids change nothing.
template <class Change>
void changeParticipants(HistoryManager::Impl& impl, const char* function, long long eventId, Change&& change) {
    impl.write(function, [&](Database& db, Batch& batch) {
        impl.mutex.assertHeld();  // write runs its body under the store's mutex
        const auto event = db.loadEvent(eventId);
        if (!event) {
            return;
        }
        const std::optional<ParticipantChange> changed = change(*event);
        if (!changed) {
            return;
        }
        db.replaceEvent(*event);
        impl.reportModified(db, eventId, batch);
        batch.push_back(internal::notify::participantChanged(eventId, changed->side, changed->participant));
    });
}

/// The event's remote list, made when it has none.
HistoryParticipantList& remotesOf(HistoryItem& event) {
    if (!event.getRemoteParticipants()) {
        event.setRemoteParticipants(std::make_shared<HistoryParticipantList>());
    }
    return *event.getRemoteParticipants();
}

/// Replaces every remote participant that `matches` by a copy of the participant.
template <class Match>
std::optional<ParticipantChange> replaceRemotes(HistoryItem& event, const HistoryParticipant& participant,
                                                Match&& matches) {
    const auto remotes = event.getRemoteParticipants();
    if (!remotes) {
        return std::nullopt;
    }
    bool replaced = false;
    for (auto& entry : *remotes) {
        if (entry && matches(*entry)) {
            entry = std::make_shared<HistoryParticipant>(participant);
            replaced = true;
        }
    }
    if (!replaced) {
        return std::nullopt;
    }
    return ParticipantChange{kRemoteSide, std::make_shared<HistoryParticipant>(participant)};
}

/// Removes every remote participant that `matches`.
template <class Match>
std::optional<ParticipantChange> removeRemotes(HistoryItem& event, Match&& matches) {
    const auto remotes = event.getRemoteParticipants();
    if (!remotes) {
        return std::nullopt;
    }
    if (std::erase_if(*remotes, [&](const auto& entry) { return entry && matches(*entry); }) == 0) {
        return std::nullopt;
    }
    return ParticipantChange{kRemoteSide, nullptr};
}

/// True when a participant was given; warns otherwise.
bool given(const char* function, const std::shared_ptr<HistoryParticipant>& participant) {
    if (!participant) {
        MIVO_LOG(kStoreLog, MIVO_LOG_WARNING, function, "No participant was given; nothing is changed");
    }
    return participant != nullptr;
}

/// True when the key can name a remote participant; warns otherwise. An empty key would match
/// every remote participant that lacks one.
bool namesSomeone(const char* function, const std::string& key, const char* keyName) {
    if (key.empty()) {
        MIVO_LOG(kStoreLog, MIVO_LOG_WARNING, function,
                 "An empty " << keyName << " names no participant; nothing is changed");
    }
    return !key.empty();
}

/// Sets the event's local participant; adding and updating both do this (an event has one).
void setLocal(HistoryManager::Impl& impl, const char* function, long long eventId,
              const std::shared_ptr<HistoryParticipant>& participant) {
    if (!given(function, participant)) {
        return;
    }
    changeParticipants(impl, function, eventId, [&](HistoryItem& event) -> std::optional<ParticipantChange> {
        auto copy = copyParticipant(participant);
        event.setLocalParticipant(copy);
        return ParticipantChange{kLocalSide, copy};
    });
}

} // namespace

void HistoryManager::addLocalParticipant(long long eventId, std::shared_ptr<HistoryParticipant> participant) {
    setLocal(*m_impl, ManagerScope::function<"addLocalParticipant">, eventId, participant);
}

void HistoryManager::updateLocalParticipant(long long eventId, std::shared_ptr<HistoryParticipant> participant) {
    setLocal(*m_impl, ManagerScope::function<"updateLocalParticipant">, eventId, participant);
}

void HistoryManager::removeLocalParticipant(long long eventId) {
    changeParticipants(*m_impl, ManagerScope::function<"removeLocalParticipant">, eventId,
                       [](HistoryItem& event) -> std::optional<ParticipantChange> {
                           if (!event.getLocalParticipant()) {
                               return std::nullopt;
                           }
                           event.setLocalParticipant(nullptr);
                           return ParticipantChange{kLocalSide, nullptr};
                       });
}

void HistoryManager::addRemoteParticipant(long long eventId, std::shared_ptr<HistoryParticipant> participant) {
    constexpr const char* kFunction = ManagerScope::function<"addRemoteParticipant">;
    if (!given(kFunction, participant)) {
        return;
    }
    changeParticipants(*m_impl, kFunction, eventId, [&](HistoryItem& event) -> std::optional<ParticipantChange> {
        auto copy = copyParticipant(participant);
        remotesOf(event).push_back(copy);
        return ParticipantChange{kRemoteSide, copy};
    });
}

void HistoryManager::updateRemoteParticipant(long long eventId, std::shared_ptr<HistoryParticipant> participant) {
    constexpr const char* kFunction = ManagerScope::function<"updateRemoteParticipant">;
    if (!given(kFunction, participant) || !namesSomeone(kFunction, participant->getJid(), "jid")) {
        return;
    }
    changeParticipants(*m_impl, kFunction, eventId, [&](HistoryItem& event) {
        return replaceRemotes(event, *participant,
                              [&](const HistoryParticipant& entry) { return entry.getJid() == participant->getJid(); });
    });
}

void HistoryManager::updateRemoteParticipantByNumber(long long eventId, std::shared_ptr<HistoryParticipant> participant,
                                                     const std::string& number) {
    constexpr const char* kFunction = ManagerScope::function<"updateRemoteParticipantByNumber">;
    if (!given(kFunction, participant) || !namesSomeone(kFunction, number, "number")) {
        return;
    }
    changeParticipants(*m_impl, kFunction, eventId, [&](HistoryItem& event) {
        return replaceRemotes(event, *participant,
                              [&](const HistoryParticipant& entry) { return entry.GetNumber() == number; });
    });
}

void HistoryManager::removeRemoteParticipant(long long eventId, std::shared_ptr<HistoryParticipant> participant) {
    constexpr const char* kFunction = ManagerScope::function<"removeRemoteParticipant">;
    if (!given(kFunction, participant) || !namesSomeone(kFunction, participant->getJid(), "jid")) {
        return;
    }
    const std::string jid = participant->getJid();
    changeParticipants(*m_impl, kFunction, eventId, [&](HistoryItem& event) {
        return removeRemotes(event, [&](const HistoryParticipant& entry) { return entry.getJid() == jid; });
    });
}

void HistoryManager::removeRemoteParticipantByNumber(long long eventId, const std::string& number) {
    constexpr const char* kFunction = ManagerScope::function<"removeRemoteParticipantByNumber">;
    if (!namesSomeone(kFunction, number, "number")) {
        return;
    }
    changeParticipants(*m_impl, kFunction, eventId, [&](HistoryItem& event) {
        return removeRemotes(event, [&](const HistoryParticipant& entry) { return entry.GetNumber() == number; });
    });
}

void HistoryManager::updateLocalLineID(unsigned int lineId) {
    m_impl->write(ManagerScope::function<"updateLocalLineID">, [&](Database& db, Batch& batch) {
        // The signed 32-bit value of the same bits, the form in which line ids are read back.
        const std::string text = std::to_string(static_cast<std::int32_t>(lineId));
        bool changed = false;
        const auto calls = db.listEvents(internal::EventKind::Call);
        for (const auto& event : *calls) {
            const auto local = event->getLocalParticipant();
            if (!local || !local->getLineID().empty()) {
                continue;
            }
            local->setLineID(text);
            db.replaceEvent(*event);
            changed = true;
        }
        if (changed) {
            batch.push_back(internal::notify::localNumberUpdated());
        }
    });
}

} // namespace mivo
