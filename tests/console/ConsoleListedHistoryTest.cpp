// The lists as the console shows them while the plug-in runs: the file is read for the stored
// parties only when a listed event is new to it, and the same lists are shared while nothing changed.
#include "ListedHistory.h"

#include "TempDirectory.h"

#include "mivocommunicationhistory/HistoryManager.h"

#include <gtest/gtest.h>

#include <map>

namespace console {
namespace {

std::shared_ptr<mivo::HistoryParticipant> participant(const std::string& jid, const std::string& number) {
    auto p = std::make_shared<mivo::HistoryParticipant>();
    p->setJid(jid);
    p->setNumberFromConversation(number);
    return p;
}

/// A history file whose calls get ids 1, 2, ...; each call has the one remote participant given.
class HistoryFile {
public:
    HistoryFile() : m_path(m_directory.file("history.sqlite")), m_store(mivo::HistoryManager::getFileSystemInstance(m_path)) {}
    ~HistoryFile() { m_store->uninitialize(); }

    void addCall(const std::string& jid, const std::string& number, long long date) {
        auto call = std::make_shared<mivo::HistoryItem>();
        call->setDate(date);
        call->setMediaType(1);
        call->setRemoteParticipants(std::make_shared<mivo::HistoryParticipantList>(1, participant(jid, number)));
        m_store->addEvent(call, true);
    }
    [[nodiscard]] const std::string& path() const { return m_path; }

private:
    testsupport::TempDirectory m_directory;
    std::string m_path;
    std::shared_ptr<mivo::HistoryManager> m_store;
};

/// Published lists of calls with these ids, each matched to no contact; one view per id, as the
/// reader of the published lists gives them.
std::shared_ptr<const HistorySnapshot> published(std::initializer_list<std::int64_t> ids) {
    static std::map<std::int64_t, ItemRef> views;
    auto snapshot = std::make_shared<HistorySnapshot>();
    for (const auto id : ids) {
        auto& view = views[id];
        if (!view) {
            auto made = std::make_shared<ItemView>();
            made->id = id;
            made->time = id;
            view = made;
        }
        snapshot->calls.push_back(view);
    }
    return snapshot;
}

TEST(ConsoleListedHistoryTest, TheFileIsReadOnlyForEventsNewToItAndTheListsAreSharedWhileNothingChanged) {
    HistoryFile file;
    file.addCall("bob@example.com", "", 1);
    file.addCall("dave@elsewhere.example", "", 2);
    auto current = published({1, 2});
    ListedHistory listed([&] { return current; }, file.path());

    const auto first = listed.lists();
    EXPECT_EQ(listed.fileReads(), 1u);
    ASSERT_EQ(first->calls.size(), 2u);
    // Newest first, with what the store keeps of each party.
    EXPECT_EQ(first->calls[0].item->id, 2);
    ASSERT_TRUE(first->calls[0].stored);
    EXPECT_EQ(first->calls[0].stored->at(0).jid, "dave@elsewhere.example");

    // Nothing changed: the same lists, no read.
    EXPECT_EQ(listed.lists(), first);
    EXPECT_EQ(listed.fileReads(), 1u);

    // A call this console recorded whose every party was matched needs nothing from the file.
    file.addCall("carol@example.com", "", 3);
    current = published({1, 2, 3});
    listed.noteAllMatched(3);
    const auto afterNoted = listed.lists();
    EXPECT_EQ(listed.fileReads(), 1u);
    EXPECT_EQ(afterNoted->calls.size(), 3u);
    EXPECT_FALSE(afterNoted->calls[0].stored);
    // The views are shared, not copied.
    EXPECT_EQ(afterNoted->calls[1].item, first->calls[0].item);

    // Any other new event is read from the file, once.
    file.addCall("erin@elsewhere.example", "", 4);
    current = published({1, 2, 3, 4});
    EXPECT_EQ(listed.lists()->calls[0].stored->at(0).jid, "erin@elsewhere.example");
    EXPECT_EQ(listed.fileReads(), 2u);

    // An event the file does not have is not asked for again and again.
    current = published({1, 2, 3, 4, 99});
    EXPECT_FALSE(listed.lists()->calls[0].stored);
    EXPECT_TRUE(listed.lists());
    EXPECT_EQ(listed.fileReads(), 3u);

    // After a reset or a refresh the file is read anew.
    listed.forgetStored();
    EXPECT_TRUE(listed.lists());
    EXPECT_EQ(listed.fileReads(), 4u);
}

} // namespace
} // namespace console
