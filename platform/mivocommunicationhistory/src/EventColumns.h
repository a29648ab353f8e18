#pragma once
// The columns of the events table, listed once. The schema's CREATE TABLE, the layout check, the
// writes (their column lists, placeholders and the parameter each field is bound as) and the
// reads (their column lists and the index each field is read from) are all made from this list
// at compile time, so a column is added in one place and the SQL texts stay named constants.
//
// The CREATE TABLE text is stored in every history file (sqlite_master): its bytes must never
// change, or files made before and after would differ.
#include <array>
#include <cstddef>
#include <stdexcept>
#include <string_view>

namespace mivo::internal::events {

// X(enumerator, column, declared type, read back), in the table's order. The columns read back
// are those a record is made from: kind follows from the media type, and first_remote_jid repeats
// the first remote participant's jid for the chat index.
#define MIVO_EVENTS_TABLE(X)                                 \
    X(Id, id, "INTEGER PRIMARY KEY AUTOINCREMENT", true)     \
    X(Kind, kind, "INTEGER NOT NULL", false)                 \
    X(Date, date, "INTEGER NOT NULL", true)                  \
    X(Duration, duration, "INTEGER NOT NULL", true)          \
    X(CallType, call_type, "INTEGER NOT NULL", true)         \
    X(MediaType, media_type, "INTEGER NOT NULL", true)       \
    X(ProtocolType, protocol_type, "INTEGER NOT NULL", true) \
    X(Read, is_read, "INTEGER NOT NULL", true)               \
    X(Conference, is_conf, "INTEGER NOT NULL", true)         \
    X(Deleted, is_deleted, "INTEGER NOT NULL", true)         \
    X(Local, local_participant, "BLOB", true)                \
    X(Remotes, remote_participants, "BLOB", true)            \
    X(FirstRemoteJid, first_remote_jid, "BLOB", false)

/// A column, by its place in the table.
enum class Column : int {
#define MIVO_EVENT_COLUMN_ENUMERATOR(enumerator, column, type, read) enumerator,
    MIVO_EVENTS_TABLE(MIVO_EVENT_COLUMN_ENUMERATOR)
#undef MIVO_EVENT_COLUMN_ENUMERATOR
};

struct ColumnInfo {
    std::string_view name;
    std::string_view type;
    bool read; ///< read back into a record
};

inline constexpr ColumnInfo kColumns[] = {
#define MIVO_EVENT_COLUMN_INFO(enumerator, column, type, read) {#column, type, read},
    MIVO_EVENTS_TABLE(MIVO_EVENT_COLUMN_INFO)
#undef MIVO_EVENT_COLUMN_INFO
};
inline constexpr int kColumnCount = static_cast<int>(std::size(kColumns));

constexpr int position(Column column) { return static_cast<int>(column); }

/// The parameter a write binds the column as: every column but id in the table's order from ?1,
/// then id (of the replace and of the insert that keeps an id) last.
constexpr int parameter(Column column) { return column == Column::Id ? kColumnCount : position(column); }

/// The index the column is read from in a query of the columns read back (selectSql with readBack).
consteval int readIndex(Column column) {
    int index = 0;
    for (int at = 0; at < position(column); ++at) {
        index += kColumns[at].read ? 1 : 0;
    }
    return index;
}

/// An SQL text made at compile time; it lives as long as the constant that holds it.
class SqlText {
public:
    constexpr SqlText& operator<<(std::string_view part) {
        for (const char c : part) {
            if (m_size + 1 >= m_text.size()) {
                throw std::length_error("an SQL text outgrew its buffer");
            }
            m_text[m_size++] = c;
        }
        return *this;
    }
    /// A positive number in decimal.
    constexpr SqlText& operator<<(int number) {
        char digits[12]{};
        int count = 0;
        do {
            digits[count++] = static_cast<char>('0' + number % 10);
            number /= 10;
        } while (number > 0);
        while (count > 0) {
            *this << std::string_view(&digits[--count], 1);
        }
        return *this;
    }
    [[nodiscard]] constexpr const char* c_str() const { return m_text.data(); }
    [[nodiscard]] constexpr std::string_view view() const { return {m_text.data(), m_size}; }

private:
    std::array<char, 512> m_text{};
    std::size_t m_size = 0;
};

/// Appends, for each column the filter keeps, `before` name `after`, the columns parted by ", ".
/// `after` may hold '?', replaced by the column's write parameter.
constexpr SqlText& appendColumns(SqlText& sql, bool (*keep)(const ColumnInfo&), std::string_view after = {}) {
    bool first = true;
    for (int at = 0; at < kColumnCount; ++at) {
        if (!keep(kColumns[at])) {
            continue;
        }
        sql << (first ? "" : ", ") << kColumns[at].name;
        for (const char c : after) {
            if (c == '?') {
                sql << "?" << parameter(static_cast<Column>(at));
            } else {
                sql << std::string_view(&c, 1);
            }
        }
        first = false;
    }
    return sql;
}

constexpr bool everyColumn(const ColumnInfo&) { return true; }
constexpr bool readBack(const ColumnInfo& column) { return column.read; }
/// Every column but id, which SQLite gives.
constexpr bool written(const ColumnInfo& column) { return &column != &kColumns[position(Column::Id)]; }

/// CREATE TABLE events (...), every column with its declared type.
constexpr SqlText createTableSql() {
    SqlText sql;
    sql << "CREATE TABLE events (";
    for (int at = 0; at < kColumnCount; ++at) {
        sql << (at == 0 ? "" : ", ") << kColumns[at].name << " " << kColumns[at].type;
    }
    sql << ")";
    return sql;
}

/// SELECT with every column, or with those read back, FROM events and `rest`.
constexpr SqlText selectSql(bool (*keep)(const ColumnInfo&), std::string_view rest) {
    SqlText sql;
    sql << "SELECT ";
    appendColumns(sql, keep) << " FROM events" << rest;
    return sql;
}

/// INSERT (`verb`) of every written column, and of id when `withId`, from their parameters.
constexpr SqlText insertSql(std::string_view verb, bool withId) {
    SqlText sql;
    sql << verb << " INTO events (";
    appendColumns(sql, written) << (withId ? ", id" : "") << ") VALUES (";
    for (int parameterNumber = 1; parameterNumber < kColumnCount + (withId ? 1 : 0); ++parameterNumber) {
        sql << (parameterNumber == 1 ? "?" : ", ?") << parameterNumber;
    }
    sql << ")";
    return sql;
}

/// UPDATE of every written column from its parameter, of the row whose id is the last parameter.
constexpr SqlText updateSql() {
    SqlText sql;
    sql << "UPDATE events SET ";
    appendColumns(sql, written, " = ?") << " WHERE id = ?" << parameter(Column::Id);
    return sql;
}

#undef MIVO_EVENTS_TABLE

} // namespace mivo::internal::events
