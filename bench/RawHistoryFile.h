#pragma once
// Plain SQLite on history files, beside the plug-in: the ceilings (the same inserts and reads
// with nothing of ours around them) and the filling of large files, which would take minutes one
// durable transaction at a time. Files are made by the store itself (so the schema is the store's)
// and opened here with the store's journal mode and synchronous setting. Rows are copied from rows
// the plug-in recorded, column by column, so "the same rows" are byte for byte what it writes.
//
// Used on the benchmark's thread only; a connection may be open beside the store's own.
#include <sqlite3.h>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace bench {

class RawConnection;

/// A prepared statement, finalized with the object. Failures throw std::runtime_error.
class RawStatement {
public:
    RawStatement(RawConnection& connection, const std::string& sql);
    ~RawStatement();
    RawStatement(const RawStatement&) = delete;
    RawStatement& operator=(const RawStatement&) = delete;

    [[nodiscard]] sqlite3_stmt* get() const { return m_statement; }
    /// True while a row is available, false when done.
    bool step();
    /// Resets the statement and clears its bindings.
    void reset();

private:
    sqlite3* m_db;
    sqlite3_stmt* m_statement = nullptr;
};

/// A connection with the store's settings: WAL journal, synchronous=FULL.
class RawConnection {
public:
    explicit RawConnection(const std::string& path);
    ~RawConnection();
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    [[nodiscard]] sqlite3* handle() const { return m_db; }
    void execute(const char* sql);
    [[nodiscard]] long long countCalls();
    /// Ids of the oldest call events (by date, then id), at most `count`.
    [[nodiscard]] std::vector<long long> oldestCalls(long long count);

private:
    sqlite3* m_db = nullptr;
};

/// Makes an empty history file with the store's schema at the path.
void makeStoreFile(const std::string& path);

/// The rows of the call events of a history file, every column but the id, to be inserted again
/// with dates of the caller's choosing.
class EventRows {
public:
    /// Copies the call rows of the file in id order.
    explicit EventRows(RawConnection& connection);
    ~EventRows();
    EventRows(EventRows&&) noexcept;
    EventRows& operator=(EventRows&&) noexcept;

    [[nodiscard]] std::size_t size() const;
    /// The insert statement that insert() binds (the columns of the copied rows).
    [[nodiscard]] const std::string& insertSql() const { return m_insertSql; }
    /// Binds row `index % size()` with this date to a statement of insertSql() and runs it.
    void insert(RawStatement& statement, std::size_t index, long long date) const;
    /// Inserts `count` rows in one transaction, dates from `firstDate` upwards.
    void fill(RawConnection& connection, std::size_t count, long long firstDate) const;

private:
    struct Row;
    std::vector<Row> m_rows;
    std::string m_insertSql;
    int m_dateColumn = -1;
};

/// The store's whole call-list query (and chat-list query, by the kind it is given), kept in step
/// with the store by hand.
extern const char kSelectCallListSql[];

/// Runs a statement of kSelectCallListSql for the call events and steps every row, touching every
/// column as the store's reader does but building nothing; gives the number of rows.
std::size_t stepCallList(RawStatement& statement);
/// The same for the chat events.
std::size_t stepChatList(RawStatement& statement);

} // namespace bench
