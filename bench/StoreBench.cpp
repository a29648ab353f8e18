// Figures of the history store, each beside a "ceiling": raw SQLite doing the same work on a file
// of the same schema, journal mode and synchronous setting, in the same temporary directory.
//   AddEvent: one event per call, each its own transaction (the ceiling inserts the same rows,
//             already encoded, one transaction each).
//   ReadCalls/<n>: the whole call list of a file holding n events (the ceiling steps the same rows
//             with the same query and touches every column, building nothing; the store builds the
//             records, and the list is released outside the timing).
// Files are made once per process; the big ones are filled with raw inserts of rows that the store
// itself wrote, so their setup stays short.
#include "mivocommunicationhistory/HistoryManager.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using mivo::HistoryItem;
using mivo::HistoryManager;
using mivo::HistoryParticipant;

// The store's own list query and columns; kept in step with the store by hand.
constexpr char kSelectCallsSql[] =
    "SELECT id, date, duration, call_type, media_type, protocol_type, is_read, is_conf, is_deleted, "
    "local_participant, remote_participants FROM events WHERE kind = ?1 ORDER BY date DESC, id DESC";
constexpr int kSelectedColumns = 11;
constexpr char kSelectRowsSql[] =
    "SELECT kind, date, duration, call_type, media_type, protocol_type, is_read, is_conf, is_deleted, "
    "local_participant, remote_participants, first_remote_jid FROM events ORDER BY id";
constexpr char kInsertRowSql[] =
    "INSERT INTO events (kind, date, duration, call_type, media_type, protocol_type, is_read, is_conf, "
    "is_deleted, local_participant, remote_participants, first_remote_jid) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12)";
constexpr int kRowColumns = 12;
constexpr int kDateColumn = 1;
constexpr long long kCallKind = 1;

/// A directory of the process's own under the system's temporary area, removed at exit.
class BenchDirectory {
public:
    BenchDirectory() {
        std::string pattern = (std::filesystem::temp_directory_path() / "history-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("cannot make a temporary directory");
        }
        m_path = pattern;
    }
    ~BenchDirectory() {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    std::string file(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

BenchDirectory& directory() {
    static BenchDirectory instance;
    return instance;
}

/// A fresh file name in the bench directory.
std::string freshFile(const std::string& stem) {
    static int counter = 0;
    return directory().file(stem + "-" + std::to_string(++counter) + ".db");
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
    item->setDate(1700000000000LL + i);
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

/// A connection of our own to a store-made file, with the store's settings.
class RawConnection {
public:
    explicit RawConnection(const std::string& path) {
        if (sqlite3_open_v2(path.c_str(), &m_db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
            throw std::runtime_error("cannot open " + path);
        }
        execute("PRAGMA journal_mode = WAL");
        execute("PRAGMA synchronous = FULL");
    }
    ~RawConnection() { sqlite3_close_v2(m_db); }
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    void execute(const char* sql) {
        if (sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) {
            throw std::runtime_error(sqlite3_errmsg(m_db));
        }
    }
    sqlite3_stmt* prepare(const char* sql) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v3(m_db, sql, -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr) != SQLITE_OK) {
            throw std::runtime_error(sqlite3_errmsg(m_db));
        }
        return statement;
    }

private:
    sqlite3* m_db = nullptr;
};

struct ValueFree {
    void operator()(sqlite3_value* value) const { sqlite3_value_free(value); }
};

/// One event row as the store wrote it, column by column (kRowColumns values).
struct Row {
    std::vector<std::unique_ptr<sqlite3_value, ValueFree>> values;
};

/// Rows written by the store itself, to be inserted again by the ceilings. Made once.
const std::vector<Row>& templateRows() {
    static const std::vector<Row> rows = [] {
        const std::string path = freshFile("template");
        {
            auto store = HistoryManager::getFileSystemInstance(path);
            for (int i = 0; i < 64; ++i) {
                store->addEvent(sampleCall(i), true);
            }
        }
        RawConnection connection(path);
        sqlite3_stmt* select = connection.prepare(kSelectRowsSql);
        std::vector<Row> made;
        while (sqlite3_step(select) == SQLITE_ROW) {
            Row row;
            for (int column = 0; column < kRowColumns; ++column) {
                row.values.emplace_back(sqlite3_value_dup(sqlite3_column_value(select, column)));
            }
            made.push_back(std::move(row));
        }
        sqlite3_finalize(select);
        return made;
    }();
    return rows;
}

/// Binds a template row, with its own date, to the insert statement.
void bindRow(sqlite3_stmt* insert, const Row& row, long long date) {
    for (int column = 0; column < kRowColumns; ++column) {
        if (column == kDateColumn) {
            sqlite3_bind_int64(insert, column + 1, date);
        } else {
            sqlite3_bind_value(insert, column + 1, row.values[static_cast<std::size_t>(column)].get());
        }
    }
}

/// A history file with `count` call events, made by the store and filled in one transaction.
std::string filledFile(int count) {
    static std::map<int, std::string> files;
    const auto known = files.find(count);
    if (known != files.end()) {
        return known->second;
    }
    const std::string path = freshFile("calls-" + std::to_string(count));
    HistoryManager::getFileSystemInstance(path).reset();
    RawConnection connection(path);
    sqlite3_stmt* insert = connection.prepare(kInsertRowSql);
    const auto& rows = templateRows();
    connection.execute("BEGIN IMMEDIATE");
    for (int i = 0; i < count; ++i) {
        bindRow(insert, rows[static_cast<std::size_t>(i) % rows.size()], 1700000000000LL + i);
        sqlite3_step(insert);
        sqlite3_reset(insert);
    }
    connection.execute("COMMIT");
    sqlite3_finalize(insert);
    files.emplace(count, path);
    return path;
}

void addEventOurs(benchmark::State& state) {
    auto store = HistoryManager::getFileSystemInstance(freshFile("add-ours"));
    if (!store) {
        state.SkipWithError("no store");
        return;
    }
    // The caller's records are made beforehand: building them is not the store's work.
    std::vector<std::shared_ptr<HistoryItem>> records;
    for (int i = 0; i < 64; ++i) {
        records.push_back(sampleCall(i));
    }
    std::size_t next = 0;
    for (auto _ : state) {
        store->addEvent(records[next++ % records.size()], true);
    }
    store->flush();
}

void addEventCeiling(benchmark::State& state) {
    const std::string path = freshFile("add-ceiling");
    HistoryManager::getFileSystemInstance(path).reset();
    RawConnection connection(path);
    sqlite3_stmt* begin = connection.prepare("BEGIN IMMEDIATE");
    sqlite3_stmt* commit = connection.prepare("COMMIT");
    sqlite3_stmt* insert = connection.prepare(kInsertRowSql);
    const auto& rows = templateRows();
    std::size_t next = 0;
    for (auto _ : state) {
        sqlite3_step(begin);
        sqlite3_reset(begin);
        bindRow(insert, rows[next % rows.size()], 1700000000000LL + static_cast<long long>(next));
        ++next;
        sqlite3_step(insert);
        sqlite3_reset(insert);
        if (sqlite3_step(commit) != SQLITE_DONE) {
            state.SkipWithError("commit failed");
        }
        sqlite3_reset(commit);
    }
    sqlite3_finalize(begin);
    sqlite3_finalize(commit);
    sqlite3_finalize(insert);
}

void readCallsOurs(benchmark::State& state) {
    static std::map<int, std::shared_ptr<HistoryManager>> stores;
    const int count = static_cast<int>(state.range(0));
    auto& store = stores[count];
    if (!store) {
        store = HistoryManager::getFileSystemInstance(filledFile(count));
    }
    if (!store) {
        state.SkipWithError("no store");
        return;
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
}

void readCallsCeiling(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    RawConnection connection(filledFile(count));
    sqlite3_stmt* select = connection.prepare(kSelectCallsSql);
    std::size_t listed = 0;
    for (auto _ : state) {
        sqlite3_bind_int64(select, 1, kCallKind);
        long long sum = 0;
        listed = 0;
        while (sqlite3_step(select) == SQLITE_ROW) {
            for (int column = 0; column < kSelectedColumns - 2; ++column) {
                sum += sqlite3_column_int64(select, column);
            }
            for (int column = kSelectedColumns - 2; column < kSelectedColumns; ++column) {
                benchmark::DoNotOptimize(sqlite3_column_blob(select, column));
                sum += sqlite3_column_bytes(select, column);
            }
            ++listed;
        }
        sqlite3_reset(select);
        benchmark::DoNotOptimize(sum);
    }
    sqlite3_finalize(select);
    state.counters["events"] = static_cast<double>(listed);
}

BENCHMARK(addEventOurs)->Name("AddEvent/ours")->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(addEventCeiling)->Name("AddEvent/ceiling")->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(readCallsOurs)->Name("ReadCalls/ours")->Arg(250)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(readCallsCeiling)
    ->Name("ReadCalls/ceiling")
    ->Arg(250)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

} // namespace
