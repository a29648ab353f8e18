// The store opened on a file of arbitrary bytes, first for inspection, then for writing. Never a
// crash or a hang. Inspection leaves the file byte for byte as it was and makes no other file.
// For writing, a file it cannot use is either refused and left exactly as it was, or kept aside
// byte for byte; a store it opens answers every read and takes a write or refuses it with an error. The seeds are real history files, so
// mutations reach the schema, the pages and the participant blobs.
#include "FuzzCheck.h"

#include "mivocommunicationhistory/HistoryManager.h"
#include "mivologger/MivoLogger.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

/// A directory of this process's own, made once and emptied before every input.
const fs::path& workDirectory() {
    static const fs::path directory = [] {
        std::string pattern = (fs::temp_directory_path() / "chs-store-fuzz-XXXXXX").string();
        FUZZ_CHECK(::mkdtemp(pattern.data()) != nullptr);
        return fs::path(pattern);
    }();
    return directory;
}

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

/// The main files kept aside, without their -wal and -shm.
std::vector<fs::path> keptAside() {
    std::vector<fs::path> kept;
    for (const auto& entry : fs::directory_iterator(workDirectory())) {
        const std::string name = entry.path().filename().string();
        if (name.find(".corrupt-") != std::string::npos && name.find("-wal") == std::string::npos &&
            name.find("-shm") == std::string::npos) {
            kept.push_back(entry.path());
        }
    }
    return kept;
}

std::shared_ptr<mivo::HistoryItem> someCall() {
    auto item = std::make_shared<mivo::HistoryItem>();
    item->setDate(1);
    item->setMediaType(mivo::HistoryMediaTypeAudio);
    auto remote = std::make_shared<mivo::HistoryParticipant>();
    remote->setJid("bob@example.com");
    item->setRemoteParticipants(std::make_shared<mivo::HistoryParticipantList>(1, remote));
    return item;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    mivo::logging::setMinimumLevel(MIVO_LOG_FATAL);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    for (const auto& entry : fs::directory_iterator(workDirectory())) {
        fs::remove_all(entry.path());
    }
    const fs::path path = workDirectory() / "history.sqlite";
    {
        std::ofstream out(path, std::ios::binary);
        out << bytes;
    }

    if (auto inspected = mivo::HistoryManager::getFileSystemInstance(path.string(), mivo::HistoryOpenMode::ReadOnly)) {
        (void)inspected->getCallHistoryItems();
        (void)inspected->getRecentChatHistoryItems();
        (void)inspected->getRecentChatHistoryItemByRemoteParticipant("bob@example.com");
        inspected->addEvent(someCall(), true);
    }
    FUZZ_CHECK(readFile(path) == bytes);
    FUZZ_CHECK(std::distance(fs::directory_iterator(workDirectory()), fs::directory_iterator()) == 1);

    auto store = mivo::HistoryManager::getFileSystemInstance(path.string());

    // Damage found by the check at open: the bytes as they were given lie aside.
    const auto kept = keptAside();
    FUZZ_CHECK(kept.size() <= 1);
    if (!kept.empty()) {
        FUZZ_CHECK(readFile(kept.front()) == bytes);
    }
    if (!store) {
        // Refused: a newer schema or another program's database, left as it was.
        FUZZ_CHECK(kept.empty());
        FUZZ_CHECK(readFile(path) == bytes);
        return 0;
    }
    (void)store->getCallHistoryItems();
    (void)store->getRecentChatHistoryItems();
    (void)store->getRecentChatHistoryItemByRemoteParticipant("bob@example.com");
    auto call = someCall();
    store->addEvent(call, true);
    if (call->getId() > 0) {
        store->markEventsRead(std::make_shared<mivo::HistoryIdList>(1, call->getId()));
        store->deleteEvents(std::make_shared<mivo::HistoryIdList>(1, call->getId()));
        store->purgeDeletedEvents();
    }
    store->uninitialize();
    // Damage a read met is kept aside too, as the store had the file then.
    FUZZ_CHECK(keptAside().size() <= kept.size() + 1);
    return 0;
}
