#pragma once
// The general wrappers of SQLite's statement interface the store is written with: what a failing
// result code means (FaultKind), the error every failure is thrown as, a lazily prepared
// statement and one use of it (bind, step, read columns, reset). They know nothing of history.
//
// Threads: a Statement and its Queries are used under the lock that guards their connection.
#include <stdexcept>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace mivo::internal {

/// What a failing SQLite call means to the store.
enum class FaultKind {
    Corrupt,    ///< the file is damaged or not a database: the connection is unusable
    Transient,  ///< busy, locked, I/O, full disk, read-only, out of memory: worth trying again later
    Failure,    ///< anything else (a misuse or a constraint): this call fails, the connection stays
};

[[nodiscard]] FaultKind classifyResult(int resultCode);

/// Throws DatabaseError for the result code, with `what` and the connection's error message (the
/// result code's text without a connection).
[[noreturn]] void throwError(sqlite3* db, int resultCode, const char* what);

class DatabaseError : public std::runtime_error {
public:
    DatabaseError(int resultCode, const std::string& message);
    int resultCode() const { return m_resultCode; }
    FaultKind kind() const { return classifyResult(m_resultCode); }

private:
    int m_resultCode;
};

/// One statement, prepared when a query first uses it (opening a store prepares none of the
/// statements it may never run) and finalized with its owner. `sql` must outlive it (the store's
/// SQL is named constants).
class Statement {
public:
    Statement(sqlite3* db, const char* sql);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

private:
    friend class Query;
    /// Prepares the statement unless it is; throws DatabaseError when it cannot be.
    void prepare();

    sqlite3* m_db;
    const char* m_sql;
    sqlite3_stmt* m_statement = nullptr;
};

/// One use of a statement: binds, steps, reads columns, and resets the statement when it ends so
/// that no read transaction stays open behind the caller's back.
class Query {
public:
    explicit Query(Statement& statement);
    ~Query();
    Query(const Query&) = delete;
    Query& operator=(const Query&) = delete;

    Query& bind(int index, long long value);
    /// Binds the bytes as a BLOB without copying them: they must outlive this query. An empty
    /// text is an empty BLOB, not NULL.
    Query& bind(int index, std::string_view bytes);
    Query& bindNull(int index);
    /// True while a row is available; false when done. Throws DatabaseError otherwise.
    bool next();
    /// Runs a statement that returns no rows.
    void run();

    long long integer(int column) const;
    bool isNull(int column) const;
    std::string_view bytes(int column) const;

private:
    Statement& m_statement;
};

} // namespace mivo::internal
