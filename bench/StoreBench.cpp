// Figures of the history store, each beside a "ceiling": plain SQLite doing the same work on a
// file of the same schema, journal mode and synchronous setting, in the same temporary directory.
//   store/add-event: one event per call, each in its own transaction (the ceiling inserts the same
//             rows, already encoded, one transaction each).
//   store/read-calls/<n>: the whole call list of a file holding n call events (the ceiling steps
//             the same rows with the same query and touches every column, building nothing; the
//             store builds the records, and the list is released outside the timing).
// Files are made once per process: the store writes a few sample calls, and the big files are
// filled with copies of those rows in one transaction, so setup stays short.
#include "RawHistoryFile.h"

#include "mivocommunicationhistory/HistoryManager.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <exception>
#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace bench {
namespace {

using mivo::HistoryItem;
using mivo::HistoryManager;
using mivo::HistoryParticipant;

constexpr long long kFirstDate = 1700000000000LL;
constexpr int kSampleCalls = 64;

/// A directory of the process's own under the system's temporary area, removed at exit.
class BenchDirectory {
public:
    BenchDirectory() {
        std::string pattern = (std::filesystem::temp_directory_path() / "history-bench-store-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("cannot make a temporary directory");
        }
        m_path = pattern;
    }
    ~BenchDirectory() {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    BenchDirectory(const BenchDirectory&) = delete;
    BenchDirectory& operator=(const BenchDirectory&) = delete;

    /// A new file name in the directory.
    std::string freshFile(const std::string& stem) {
        return m_path + "/" + stem + "-" + std::to_string(++m_files) + ".db";
    }

private:
    std::string m_path;
    int m_files = 0;
};

BenchDirectory& directory() {
    static BenchDirectory instance;
    return instance;
}

std::shared_ptr<HistoryParticipant> participant(const std::string& jid, const std::string& number) {
    auto p = std::make_shared<HistoryParticipant>();
    p->setJid(jid);
    p->setDisplayName("Display name of " + jid);
    p->setNameFromConversation("Display name of " + jid);
    p->setNumberFromConversation(number);
    p->setPhoneType(mivo::HistoryPhoneTypeWork);
    return p;
}

/// A call like the plug-in records: the local user and two remote parties.
std::shared_ptr<HistoryItem> sampleCall(int i) {
    auto item = std::make_shared<HistoryItem>();
    item->setDate(kFirstDate + i);
    item->setDuration(30 + i % 600);
    item->setCallType(1 + i % 4);
    item->setMediaType(1 + i % 2);
    item->setProtocolType(2);
    item->setIsRead(i % 3 != 0);
    item->setLocalParticipant(participant("alice@example.com", ""));
    auto remotes = std::make_shared<mivo::HistoryParticipantList>();
    remotes->push_back(participant("peer" + std::to_string(i % 97) + "@example.com", "+1555010" + std::to_string(i % 10)));
    remotes->push_back(participant("peer" + std::to_string(i % 89) + "@example.org", ""));
    item->setRemoteParticipants(remotes);
    return item;
}

/// The rows the store wrote for the sample calls. Made once.
const EventRows& sampleRows() {
    static const EventRows rows = [] {
        const std::string path = directory().freshFile("samples");
        {
            auto store = HistoryManager::getFileSystemInstance(path);
            if (!store) {
                throw std::runtime_error("the store cannot make " + path);
            }
            for (int i = 0; i < kSampleCalls; ++i) {
                store->addEvent(sampleCall(i), true);
            }
        }
        RawConnection connection(path);
        return EventRows(connection);
    }();
    return rows;
}

/// A history file holding `count` call events. Made once per count.
const std::string& filledFile(int count) {
    static std::map<int, std::string> files;
    auto& path = files[count];
    if (path.empty()) {
        const std::string made = directory().freshFile("calls-" + std::to_string(count));
        makeStoreFile(made);
        RawConnection connection(made);
        sampleRows().fill(connection, static_cast<std::size_t>(count), kFirstDate);
        path = made;
    }
    return path;
}

/// Runs the body; a failure fails the benchmark with its message instead of ending the run.
template <class Body>
void guarded(benchmark::State& state, Body&& body) {
    try {
        body();
    } catch (const std::exception& error) {
        state.SkipWithError(error.what());
    }
}

void addEventOurs(benchmark::State& state) {
    guarded(state, [&] {
        auto store = HistoryManager::getFileSystemInstance(directory().freshFile("add-ours"));
        if (!store) {
            throw std::runtime_error("no store");
        }
        // The caller's records are made beforehand: building them is not the store's work.
        std::vector<std::shared_ptr<HistoryItem>> records;
        for (int i = 0; i < kSampleCalls; ++i) {
            records.push_back(sampleCall(i));
        }
        std::size_t next = 0;
        for (auto _ : state) {
            store->addEvent(records[next++ % records.size()], true);
        }
        store->flush();
    });
}

void addEventCeiling(benchmark::State& state) {
    guarded(state, [&] {
        const auto& rows = sampleRows();
        const std::string path = directory().freshFile("add-ceiling");
        makeStoreFile(path);
        RawConnection connection(path);
        RawStatement begin(connection, "BEGIN IMMEDIATE");
        RawStatement commit(connection, "COMMIT");
        RawStatement insert(connection, rows.insertSql());
        std::size_t next = 0;
        for (auto _ : state) {
            begin.step();
            begin.reset();
            rows.insert(insert, next, kFirstDate + static_cast<long long>(next));
            ++next;
            commit.step();
            commit.reset();
        }
    });
}

void readCallsOurs(benchmark::State& state) {
    guarded(state, [&] {
        static std::map<int, std::shared_ptr<HistoryManager>> stores;
        const int count = static_cast<int>(state.range(0));
        auto& store = stores[count];
        if (!store) {
            store = HistoryManager::getFileSystemInstance(filledFile(count));
        }
        if (!store) {
            throw std::runtime_error("no store");
        }
        std::size_t listed = 0;
        for (auto _ : state) {
            auto items = store->getCallHistoryItems();
            listed = items ? items->size() : 0;
            benchmark::DoNotOptimize(items);
            // Releasing the list is the caller's work, done when it is through with it.
            state.PauseTiming();
            items.reset();
            state.ResumeTiming();
        }
        state.counters["events"] = static_cast<double>(listed);
    });
}

void readCallsCeiling(benchmark::State& state) {
    guarded(state, [&] {
        RawConnection connection(filledFile(static_cast<int>(state.range(0))));
        RawStatement select(connection, kSelectCallListSql);
        std::size_t listed = 0;
        for (auto _ : state) {
            listed = stepCallList(select);
        }
        state.counters["events"] = static_cast<double>(listed);
    });
}

BENCHMARK(addEventOurs)->Name("store/add-event/ours")->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(addEventCeiling)->Name("store/add-event/ceiling")->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(readCallsOurs)
    ->Name("store/read-calls/ours")
    ->Arg(250)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();
BENCHMARK(readCallsCeiling)
    ->Name("store/read-calls/ceiling")
    ->Arg(250)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

} // namespace
} // namespace bench
