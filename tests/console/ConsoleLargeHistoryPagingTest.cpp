// history-console's inspection of a history larger than a page: listings walk the file's lists a
// page at a time (pages ending between events of one date, calls and chats merged newest first),
// listings without --limit are printed as they are read, and status counts through the store.
#include "ConsoleFixture.h"

#include "mivocommunicationhistory/HistoryManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>

namespace consoletest {
namespace {

constexpr int kCalls = 3000;
constexpr int kChats = 500;
constexpr long long kFirstDate = 1714644000;

struct Written {
    long long id;
    long long date;
    bool chat;
};

std::shared_ptr<mivo::HistoryParticipant> party(const std::string& jid, const std::string& name) {
    auto participant = std::make_shared<mivo::HistoryParticipant>();
    participant->setJid(jid);
    participant->setDisplayName(name);
    return participant;
}

/// Calls five to a date and chats between them; every third call missed and unread; the oldest
/// call's party has the longest name, so only a walk of every row gives the column its width.
std::vector<Written> writeHistory(const std::string& path) {
    std::vector<Written> written;
    auto store = mivo::HistoryManager::getFileSystemInstance(path);
    EXPECT_TRUE(store);
    if (!store) {
        return written;
    }
    store->runBatch([&] {
        for (int i = 0; i < kCalls; ++i) {
            auto item = std::make_shared<mivo::HistoryItem>();
            item->setDate(kFirstDate + i / 5);
            item->setCallType(i % 3 == 0 ? mivo::HistoryCallTypeMissed : mivo::HistoryCallTypePlaced);
            item->setMediaType(mivo::HistoryMediaTypeAudio);
            item->setDuration(i % 3 == 0 ? 0 : 10);
            item->setIsRead(i % 3 != 0);
            const std::string name = i == 0 ? "Bartholomew Maximilian Oppenheimer-Fitzgerald" : "Bob Fischer";
            item->setRemoteParticipants(std::make_shared<mivo::HistoryParticipantList>(
                mivo::HistoryParticipantList{party("bob@example.com", name)}));
            store->addEvent(item, true);
            written.push_back({item->getId(), item->getDate(), false});
            if (i % (kCalls / kChats) == 0) {
                auto chat = std::make_shared<mivo::HistoryItem>();
                chat->setDate(kFirstDate + i / 5);
                chat->setMediaType(mivo::HistoryMediaTypeChat);
                chat->setRemoteParticipants(std::make_shared<mivo::HistoryParticipantList>(
                    mivo::HistoryParticipantList{party("carol@example.com", "Carol Nguyen")}));
                store->addEvent(chat, true);
                written.push_back({chat->getId(), chat->getDate(), true});
            }
        }
    });
    store->uninitialize();
    return written;
}

/// The ids newest first (by date, then id); of calls only, chats only, or both.
std::vector<long long> newestFirst(std::vector<Written> events, std::optional<bool> chats) {
    std::erase_if(events, [&](const Written& event) { return chats && event.chat != *chats; });
    std::sort(events.begin(), events.end(),
              [](const Written& a, const Written& b) { return std::tie(a.date, a.id) > std::tie(b.date, b.id); });
    std::vector<long long> ids;
    for (const auto& event : events) {
        ids.push_back(event.id);
    }
    return ids;
}

std::vector<long long> idsIn(const json& events) {
    std::vector<long long> ids;
    for (const auto& event : events) {
        ids.push_back(event["id"].get<long long>());
    }
    return ids;
}

std::vector<long long> slice(const std::vector<long long>& ids, std::size_t offset, std::size_t count) {
    return {ids.begin() + static_cast<std::ptrdiff_t>(offset),
            ids.begin() + static_cast<std::ptrdiff_t>(std::min(ids.size(), offset + count))};
}

class ConsoleInspectionPagingTest : public ConsoleTest {
protected:
    void SetUp() override {
        std::filesystem::create_directories(dataDirectory() + "/history");
        m_written = writeHistory(historyFile());
        ASSERT_EQ(m_written.size(), static_cast<std::size_t>(kCalls + kChats));
    }

    ConsoleRun inspect(const std::string& script, bool json, const std::vector<std::string>& extra = {}) {
        std::vector<std::string> arguments{"--file", historyFile()};
        if (json) {
            arguments.push_back("--json");
        }
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        return runConsole(workDirectory(), arguments, script);
    }

    std::vector<Written> m_written;
};

TEST_F(ConsoleInspectionPagingTest, ListingsGiveEachEventOnceInOrderWhereverAPageEnds) {
    const auto calls = newestFirst(m_written, false);
    const auto chats = newestFirst(m_written, true);
    const auto both = newestFirst(m_written, std::nullopt);
    const auto result = inspect("calls\nchats\nfind example.com\ncalls --limit 10 --offset 995\n"
                                "find example.com --limit 7 --offset 60\ncalls --limit 0\nchats --offset 499\n",
                                true);
    ASSERT_EQ(result.status, 0) << result.err;
    const auto documents = result.documents();
    const auto callDocuments = documentsOf(documents, "calls");
    const auto chatDocuments = documentsOf(documents, "chats");
    const auto findDocuments = documentsOf(documents, "find");
    ASSERT_EQ(callDocuments.size(), 3u);
    ASSERT_EQ(chatDocuments.size(), 2u);
    ASSERT_EQ(findDocuments.size(), 2u);

    // Whole listings, streamed in parts, are one document each.
    EXPECT_EQ(idsIn(callDocuments[0]["calls"]), calls);
    EXPECT_EQ(idsIn(chatDocuments[0]["chats"]), chats);
    EXPECT_EQ(idsIn(findDocuments[0]["events"]), both);
    EXPECT_EQ(callDocuments[0]["calls"][0]["parties"][0]["name"], "Bob Fischer");
    // Pages.
    EXPECT_EQ(idsIn(callDocuments[1]["calls"]), slice(calls, 995, 10));
    EXPECT_EQ(idsIn(findDocuments[1]["events"]), slice(both, 60, 7));
    EXPECT_TRUE(callDocuments[2]["calls"].empty());
    EXPECT_EQ(idsIn(chatDocuments[1]["chats"]), slice(chats, 499, 10));
}

TEST_F(ConsoleInspectionPagingTest, AStreamedTableIsAlignedByEveryRowAndStatusCountsTheFile) {
    const auto result = inspect("calls\nstatus\nsummary\n", false, {"--echo"});
    ASSERT_EQ(result.status, 0) << result.err;
    const auto rows = tableAfter(result.lines(), "calls");
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(kCalls));
    EXPECT_EQ(rows.front().at(0), std::to_string(newestFirst(m_written, false).front()));
    // The last row holds the widest name: were the widths taken from the first part alone, its
    // cells would be shifted against the header.
    EXPECT_EQ(rows.back().at(4), "Bartholomew Maximilian Oppenheimer-Fitzgerald");
    EXPECT_EQ(rows.back().at(2), "missed audio");
    EXPECT_EQ(rows[1].at(4), "Bob Fischer");

    EXPECT_NE(result.out.find("stored:          3000 calls, 500 chats\n"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("unread missed:   1000\n"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("calls:          3000 (missed 1000, received 0, placed 2000)\n"), std::string::npos)
        << result.out;
    EXPECT_NE(result.out.find("talk time:      5:33:20\n"), std::string::npos) << result.out;
}

TEST_F(ConsoleInspectionPagingTest, CtrlCInTheShellAbandonsALongListingAndThePromptComesBack) {
    TerminalConsole terminal({"--file", historyFile()}, {}, 200);
    ASSERT_TRUE(terminal.readUntil("history> "));
    terminal.type("calls\n");
    // The listing is far longer than the terminal holds unread: it waits on the terminal while
    // this reads no further, and the key comes in before it could end.
    ASSERT_TRUE(terminal.readUntil("WHEN")) << terminal.screen();
    terminal.type("\x03");
    ASSERT_TRUE(terminal.readUntil("error: interrupted")) << terminal.screen().substr(0, 2000);
    ASSERT_TRUE(terminal.readUntil("history> "));
    EXPECT_EQ(terminal.screen().find("Bartholomew"), std::string::npos) << "the listing ran to its oldest row";
    terminal.type("status\n");
    ASSERT_TRUE(terminal.readUntil("stored:          3000 calls, 500 chats")) << terminal.screen();
    ASSERT_TRUE(terminal.readUntil("history> "));
    terminal.type("\x04");
    EXPECT_EQ(terminal.wait(), 0);
}

} // namespace
} // namespace consoletest
