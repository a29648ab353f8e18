// Changes made to the history file by other connections, found by comparing stamps.
#include "ExternalChanges.h"

#include "EventFingerprint.h"
#include "HistoryNotifications.h"

#include "mivocommunicationhistory/HistoryEventListener.h"

#include <sys/stat.h>

#include <algorithm>

namespace mivo::internal {
namespace {

/// More changes found at one look than this are told as one new opening of the store.
constexpr std::size_t kMostChangesTold = 1000;

} // namespace

FileStamp FileStamp::of(const std::string& path) {
    FileStamp stamp;
    struct stat status {};
    if (::lstat(path.c_str(), &status) == 0) {
        stamp.exists = true;
        stamp.device = static_cast<unsigned long long>(status.st_dev);
        stamp.inode = static_cast<unsigned long long>(status.st_ino);
        stamp.size = static_cast<long long>(status.st_size);
        stamp.modifiedNanoseconds =
            static_cast<long long>(status.st_mtim.tv_sec) * 1000000000LL + static_cast<long long>(status.st_mtim.tv_nsec);
    }
    struct stat companion {};
    stamp.walExists = ::lstat((path + "-wal").c_str(), &companion) == 0;
    stamp.shmExists = ::lstat((path + "-shm").c_str(), &companion) == 0;
    return stamp;
}

/// Applies the notifications of the store's own commits to what is known.
class ExternalChanges::Follower final : public HistoryEventListener {
public:
    explicit Follower(std::unordered_map<long long, Known>& known) : m_known(known) {}

    void onEventAdded(std::shared_ptr<HistoryItem> item) override {
        const EventKind kind = kindOfMediaType(item->getMediaType());
        if (kind != EventKind::Other) {
            m_known[item->getId()] = {kind, fingerprintOf(*item)};
        }
    }
    void onEventModified(std::shared_ptr<HistoryItem> item) override {
        // An event the listeners were never told of stays unknown: the next look that finds it
        // tells them of it as added.
        const auto known = m_known.find(item->getId());
        if (known != m_known.end()) {
            known->second.fingerprint = fingerprintOf(*item);
        }
    }
    void onEventsPurged(std::vector<long long> ids, bool chat) override {
        for (const long long id : ids) {
            const auto known = m_known.find(id);
            if (known != m_known.end() && (known->second.kind == EventKind::Chat) == chat) {
                m_known.erase(known);
            }
        }
    }
    void onLocalNumberUpdated() override {}

private:
    std::unordered_map<long long, Known>& m_known;
};

void ExternalChanges::forget(const std::string& path, bool readOnly) {
    m_path = path;
    m_readOnly = readOnly;
    m_openedFile = readOnly ? FileStamp::of(path) : FileStamp{};
    unfollow();
}

void ExternalChanges::unfollow() {
    m_baseline = false;
    m_dataVersion = 0;
    m_known.clear();
}

std::vector<ExternalChanges::Delivery> ExternalChanges::look(HistoryDatabase& database) {
    const long long version = database.dataVersion();
    if (m_baseline && version == m_dataVersion) {
        return {};
    }
    const auto stamps = database.eventStamps();
    if (!m_baseline) {
        m_known.clear();
        m_known.reserve(stamps.size());
        for (const auto& stamp : stamps) {
            m_known.emplace(stamp.id, Known{stamp.kind, stamp.fingerprint});
        }
        m_baseline = true;
        m_dataVersion = version;
        return {};
    }

    // The stamps come by id; a known id that is not among them has gone.
    const auto inFile = [&stamps](long long id) {
        const auto found = std::lower_bound(stamps.begin(), stamps.end(), id,
                                            [](const HistoryDatabase::EventStamp& stamp, long long wanted) {
                                                return stamp.id < wanted;
                                            });
        return found != stamps.end() && found->id == id ? &*found : nullptr;
    };
    std::vector<long long> goneCalls;
    std::vector<long long> goneChats;
    for (const auto& [id, known] : m_known) {
        const auto* stamp = inFile(id);
        if (stamp == nullptr || stamp->kind != known.kind) {
            (known.kind == EventKind::Chat ? goneChats : goneCalls).push_back(id);
        }
    }
    std::vector<long long> added;
    std::vector<long long> modified;
    for (const auto& stamp : stamps) {
        const auto known = m_known.find(stamp.id);
        if (known == m_known.end() || known->second.kind != stamp.kind) {
            added.push_back(stamp.id);
        } else if (known->second.fingerprint != stamp.fingerprint) {
            modified.push_back(stamp.id);
        }
    }

    std::vector<Delivery> deliveries;
    if (goneCalls.size() + goneChats.size() + added.size() + modified.size() > kMostChangesTold) {
        // Told one by one, an import or a bulk purge elsewhere would cost each listener a task per
        // event: they read the lists anew instead, as after an opening.
        deliveries.push_back(notify::storeOpened());
        added.clear();
        modified.clear();
        goneCalls.clear();
        goneChats.clear();
    }
    std::sort(goneCalls.begin(), goneCalls.end());
    std::sort(goneChats.begin(), goneChats.end());
    if (!goneCalls.empty()) {
        deliveries.push_back(notify::eventsPurged(goneCalls, false));
    }
    if (!goneChats.empty()) {
        deliveries.push_back(notify::eventsPurged(goneChats, true));
    }
    for (const long long id : modified) {
        if (auto record = database.loadEvent(id)) {
            deliveries.push_back(notify::eventModified(std::move(record)));
        }
    }
    for (const long long id : added) {
        if (auto record = database.loadEvent(id)) {
            deliveries.push_back(notify::eventAdded(std::move(record)));
        }
    }

    // Everything that could throw is done: what is known is now the file as read.
    m_known.clear();
    m_known.reserve(stamps.size());
    for (const auto& stamp : stamps) {
        m_known.emplace(stamp.id, Known{stamp.kind, stamp.fingerprint});
    }
    m_dataVersion = version;
    return deliveries;
}

void ExternalChanges::follow(const std::vector<Delivery>& deliveries) {
    if (!m_baseline) {
        return;  // the first look notes the file with these changes in it
    }
    Follower follower(m_known);
    for (const auto& delivery : deliveries) {
        delivery(follower);
    }
}

bool ExternalChanges::inspectedFileChanged() const {
    if (!m_readOnly) {
        return false;
    }
    const FileStamp now = FileStamp::of(m_path);
    if (now.walExists != m_openedFile.walExists || now.shmExists != m_openedFile.shmExists ||
        now.inode != m_openedFile.inode || now.device != m_openedFile.device) {
        return true;
    }
    // Opened without both companions, the file was read as immutable: any change to it counts.
    const bool immutable = !(m_openedFile.walExists && m_openedFile.shmExists);
    return immutable && (now.size != m_openedFile.size || now.modifiedNanoseconds != m_openedFile.modifiedNanoseconds);
}

} // namespace mivo::internal
