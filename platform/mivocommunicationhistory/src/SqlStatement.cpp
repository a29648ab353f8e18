// The general statement wrappers: result codes to fault kinds, errors, prepare, bind, step, read.
#include "SqlStatement.h"

#include <sqlite3.h>

namespace mivo::internal {

// Runs SQL on one connection: a Query prepares its Statement on first use, binds values, steps
// through the rows and resets the Statement when it ends, so the next Query reuses the compiled
// form. Queries of one Statement share its single handle, so they must not overlap. A failed
// prepare, bind or step ends in throwError, whose DatabaseError keeps the code that classifyResult
// sorts.
FaultKind classifyResult(int resultCode) {
    // The low byte is the primary code, so extended codes sort with their family:
    // SQLITE_IOERR_READ is 266, and 266 & 0xff gives 10, SQLITE_IOERR, hence Transient.
    switch (resultCode & 0xff) {
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
        return FaultKind::Corrupt;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
    case SQLITE_IOERR:
    case SQLITE_FULL:
    case SQLITE_READONLY:
    case SQLITE_CANTOPEN:
    case SQLITE_PROTOCOL:
    case SQLITE_NOMEM:
    case SQLITE_INTERRUPT:
    case SQLITE_PERM:
        return FaultKind::Transient;
    default:
        return FaultKind::Failure;
    }
}

[[noreturn]] void throwError(sqlite3* db, int resultCode, const char* what) {
    const char* message = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(resultCode);
    throw DatabaseError(resultCode, std::string(what) + ": " + message);
}

DatabaseError::DatabaseError(int resultCode, const std::string& message)
    : std::runtime_error(message + " (code " + std::to_string(resultCode) + ")"), m_resultCode(resultCode) {}

Statement::Statement(sqlite3* db, const char* sql) : m_db(db), m_sql(sql) {}

// Finalizing gives the last step's error again, which that step already reported.
Statement::~Statement() { sqlite3_finalize(m_statement); }

void Statement::prepare() {
    if (m_statement != nullptr) {
        return;
    }
    const int rc = sqlite3_prepare_v3(m_db, m_sql, -1, SQLITE_PREPARE_PERSISTENT, &m_statement, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_finalize(m_statement);
        // A null handle makes the next Query try to prepare again.
        m_statement = nullptr;
        throwError(m_db, rc, "prepare");
    }
}

Query::Query(Statement& statement) : m_statement(statement) { m_statement.prepare(); }

Query::~Query() {
    // The result of reset repeats the last step's error, which was already reported; clearing the
    // bindings always succeeds.
    sqlite3_reset(m_statement.m_statement);
    // Reset keeps bindings, so without this the statement would still point at blob bytes whose
    // owner may be gone.
    sqlite3_clear_bindings(m_statement.m_statement);
}

// Parameter indexes count from 1, while the column numbers of the readers below count from 0.
Query& Query::bind(int index, long long value) {
    const int rc = sqlite3_bind_int64(m_statement.m_statement, index, value);
    if (rc != SQLITE_OK) {
        throwError(m_statement.m_db, rc, "bind");
    }
    return *this;
}

Query& Query::bind(int index, std::string_view bytes) {
    // An empty view may have a null data pointer, which SQLite would bind as NULL.
    const int rc = bytes.empty()
                       ? sqlite3_bind_zeroblob(m_statement.m_statement, index, 0)
                       : sqlite3_bind_blob64(m_statement.m_statement, index, bytes.data(), bytes.size(), SQLITE_STATIC);
    if (rc != SQLITE_OK) {
        throwError(m_statement.m_db, rc, "bind");
    }
    return *this;
}

Query& Query::bindNull(int index) {
    const int rc = sqlite3_bind_null(m_statement.m_statement, index);
    if (rc != SQLITE_OK) {
        throwError(m_statement.m_db, rc, "bind");
    }
    return *this;
}

bool Query::next() {
    const int rc = sqlite3_step(m_statement.m_statement);
    if (rc == SQLITE_ROW) {
        return true;
    }
    if (rc == SQLITE_DONE) {
        return false;
    }
    throwError(m_statement.m_db, rc, "step");
}

void Query::run() {
    while (next()) {
    }
}

long long Query::integer(int column) const { return sqlite3_column_int64(m_statement.m_statement, column); }

bool Query::isNull(int column) const { return sqlite3_column_type(m_statement.m_statement, column) == SQLITE_NULL; }

// The view points into SQLite's own memory: copy it before the next step or the end of the query.
// NULL and an empty BLOB both give an empty view; isNull tells them apart.
std::string_view Query::bytes(int column) const {
    const void* data = sqlite3_column_blob(m_statement.m_statement, column);
    const int size = sqlite3_column_bytes(m_statement.m_statement, column);
    if (data == nullptr || size <= 0) {
        return {};
    }
    return {static_cast<const char*>(data), static_cast<std::size_t>(size)};
}

} // namespace mivo::internal
