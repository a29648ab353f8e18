// Plain SQLite connections, statements and copied event rows for the ceilings and the fixtures.
#include "RawHistoryFile.h"

#include "mivocommunicationhistory/HistoryManager.h"

#include <stdexcept>
#include <utility>

namespace bench {
namespace {

// Runs SQLite directly on a history file to count, list, copy and step through its event rows. A
// RawConnection opens the file and each RawStatement borrows that connection's handle, so the
// connection has to outlive its statements. EventRows reads the call rows once, keeps its own
// copies and builds a matching INSERT, which insert() binds with a new date and fill() repeats
// inside one transaction. Errors from opening, preparing, stepping and executing surface as
// std::runtime_error carrying SQLite's message.
constexpr char kCountCallsSql[] = "SELECT COUNT(*) FROM events WHERE kind = 1";
constexpr char kOldestCallsSql[] = "SELECT id FROM events WHERE kind = 1 ORDER BY date ASC, id ASC LIMIT ?1";
constexpr char kEventColumnsSql[] = "SELECT name, pk FROM pragma_table_info('events') ORDER BY cid";
constexpr char kCallKindWhere[] = " FROM events WHERE kind = 1 ORDER BY id";
constexpr char kDateColumnName[] = "date";
constexpr long long kCallKind = 1;
constexpr long long kChatKind = 2;
constexpr int kBusyTimeoutMilliseconds = 5000;

// Call this right after the failing SQLite call, because sqlite3_errmsg describes the most recent
// call on the connection.
[[noreturn]] void fail(sqlite3* db, const std::string& what) {
    throw std::runtime_error(what + ": " + (db != nullptr ? sqlite3_errmsg(db) : "no connection"));
}

} // namespace

// The id breaks ties between equal dates, which keeps the order fixed. The kind is a parameter, so
// one prepared statement serves calls and chats.
const char kSelectCallListSql[] =
    "SELECT id, date, duration, call_type, media_type, protocol_type, is_read, is_conf, is_deleted, "
    "local_participant, remote_participants FROM events WHERE kind = ?1 ORDER BY date DESC, id DESC";

RawStatement::RawStatement(RawConnection& connection, const std::string& sql) : m_db(connection.handle()) {
    // A failed prepare leaves m_statement null, so throwing from the constructor leaks no
    // statement even though the destructor won't run.
    if (sqlite3_prepare_v3(m_db, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &m_statement, nullptr) != SQLITE_OK) {
        fail(m_db, "prepare " + sql);
    }
}

RawStatement::~RawStatement() { sqlite3_finalize(m_statement); }

bool RawStatement::step() {
    const int rc = sqlite3_step(m_statement);
    if (rc == SQLITE_ROW) {
        return true;
    }
    if (rc != SQLITE_DONE) {
        fail(m_db, "step");
    }
    return false;
}

void RawStatement::reset() {
    // sqlite3_reset keeps the bound values, so they are cleared separately; parameters not bound
    // again then read as NULL.
    sqlite3_reset(m_statement);
    sqlite3_clear_bindings(m_statement);
}

RawConnection::RawConnection(const std::string& path) {
    // Without SQLITE_OPEN_CREATE a missing file is an error, not a new empty database.
    if (sqlite3_open_v2(path.c_str(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
        // SQLite usually hands back a handle even when opening fails. The message is copied before
        // that handle is closed, and it is closed here because the destructor doesn't run after a
        // throwing constructor.
        const std::string message = m_db != nullptr ? sqlite3_errmsg(m_db) : "out of memory";
        sqlite3_close_v2(m_db);
        throw std::runtime_error("open " + path + ": " + message);
    }
    sqlite3_busy_timeout(m_db, kBusyTimeoutMilliseconds);
    execute("PRAGMA journal_mode = WAL");
    execute("PRAGMA synchronous = FULL");
}

RawConnection::~RawConnection() { sqlite3_close_v2(m_db); }

void RawConnection::execute(const char* sql) {
    if (sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) {
        fail(m_db, sql);
    }
}

long long RawConnection::countCalls() {
    RawStatement count(*this, kCountCallsSql);
    return count.step() ? sqlite3_column_int64(count.get(), 0) : 0;
}

std::vector<long long> RawConnection::oldestCalls(long long count) {
    RawStatement select(*this, kOldestCallsSql);
    sqlite3_bind_int64(select.get(), 1, count);
    std::vector<long long> ids;
    while (select.step()) {
        ids.push_back(sqlite3_column_int64(select.get(), 0));
    }
    return ids;
}

void makeStoreFile(const std::string& path) {
    if (!mivo::HistoryManager::getFileSystemInstance(path)) {
        throw std::runtime_error("the store cannot make " + path);
    }
}

struct EventRows::Row {
    struct Free {
        void operator()(sqlite3_value* value) const { sqlite3_value_free(value); }
    };
    std::vector<std::unique_ptr<sqlite3_value, Free>> values;
};

EventRows::EventRows(RawConnection& connection) {
    // The columns come from the file itself, so a later schema is copied whole without edits here.
    std::vector<std::string> columns;
    {
        RawStatement schema(connection, kEventColumnsSql);
        while (schema.step()) {
            // pk is 0 for columns outside the primary key.
            if (sqlite3_column_int(schema.get(), 1) != 0) {
                continue;  // the id: the copy gets a new one
            }
            columns.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(schema.get(), 0)));
        }
    }
    std::string names;
    std::string parameters;
    for (std::size_t column = 0; column < columns.size(); ++column) {
        // Columns kind and date, for example, give "kind, date" and "?1, ?2"; parameter numbers
        // are the column index plus one.
        names += (column == 0 ? "" : ", ") + columns[column];
        parameters += (column == 0 ? "?" : ", ?") + std::to_string(column + 1);
        if (columns[column] == kDateColumnName) {
            m_dateColumn = static_cast<int>(column);
        }
    }
    if (m_dateColumn < 0) {
        throw std::runtime_error("the events table has no date column");
    }
    m_insertSql = "INSERT INTO events (" + names + ") VALUES (" + parameters + ")";

    // Selecting with the same name list keeps value i of each row matched to parameter i + 1 of
    // the insert.
    RawStatement select(connection, "SELECT " + names + kCallKindWhere);
    while (select.step()) {
        Row row;
        for (std::size_t column = 0; column < columns.size(); ++column) {
            // The column's value is only valid until the next step, so each row owns duplicates.
            row.values.emplace_back(sqlite3_value_dup(sqlite3_column_value(select.get(), static_cast<int>(column))));
        }
        m_rows.push_back(std::move(row));
    }
    // insert() takes the index modulo the row count, which must therefore not be zero.
    if (m_rows.empty()) {
        throw std::runtime_error("no call rows to copy");
    }
}

// Defaulted here because Row is an incomplete type in the header.
EventRows::~EventRows() = default;
EventRows::EventRows(EventRows&&) noexcept = default;
EventRows& EventRows::operator=(EventRows&&) noexcept = default;

std::size_t EventRows::size() const { return m_rows.size(); }

void EventRows::insert(RawStatement& statement, std::size_t index, long long date) const {
    // Indexes past the end wrap round: with 64 rows, index 70 picks row 6.
    const Row& row = m_rows[index % m_rows.size()];
    for (std::size_t column = 0; column < row.values.size(); ++column) {
        const int parameter = static_cast<int>(column) + 1;
        if (static_cast<int>(column) == m_dateColumn) {
            sqlite3_bind_int64(statement.get(), parameter, date);
        } else {
            sqlite3_bind_value(statement.get(), parameter, row.values[column].get());
        }
    }
    statement.step();
    // SQLite refuses new bindings on a stepped statement until it is reset.
    statement.reset();
}

void EventRows::fill(RawConnection& connection, std::size_t count, long long firstDate) const {
    RawStatement statement(connection, m_insertSql);
    // One transaction means one durable commit for all the rows instead of one per row. Dates rise
    // by one: firstDate 1000 with count 3 gives 1000, 1001 and 1002.
    connection.execute("BEGIN IMMEDIATE");
    for (std::size_t i = 0; i < count; ++i) {
        insert(statement, i, firstDate + static_cast<long long>(i));
    }
    connection.execute("COMMIT");
}

namespace {

std::size_t stepEventsOfKind(RawStatement& statement, long long kind) {
    sqlite3_stmt* rows = statement.get();
    sqlite3_bind_int64(rows, 1, kind);
    const int columns = sqlite3_column_count(rows);
    std::size_t count = 0;
    long long sum = 0;
    while (statement.step()) {
        for (int column = 0; column < columns; ++column) {
            if (sqlite3_column_type(rows, column) == SQLITE_BLOB) {
                sum += sqlite3_column_bytes(rows, column);
                const void* bytes = sqlite3_column_blob(rows, column);
                // A zero-length blob comes back as a null pointer, so only its length is added.
                sum += bytes != nullptr ? *static_cast<const unsigned char*>(bytes) : 0;
            } else {
                // Text is converted to a number here and NULL reads as 0; the sum only serves to
                // touch each value.
                sum += sqlite3_column_int64(rows, column);
            }
        }
        ++count;
    }
    statement.reset();
    // Keeps the reads from being optimised away.
    volatile long long sink = sum;
    (void)sink;
    return count;
}

} // namespace

std::size_t stepCallList(RawStatement& statement) { return stepEventsOfKind(statement, kCallKind); }

std::size_t stepChatList(RawStatement& statement) { return stepEventsOfKind(statement, kChatKind); }

} // namespace bench
