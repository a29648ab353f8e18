#pragma once
// Where the console writes. In text mode results go to standard output as lines and tables, and
// errors, warnings and notes to standard error; with --json every result, error, note and watch
// event is one JSON object on one line of standard output, each with "version" first (the
// contract is docs/console-json.md).
// Any thread: the shell's thread prints results, the services dispatcher prints watch events; each
// write is whole and flushed.
#include "ItemView.h"

#include <nlohmann/json.hpp>

#include <mutex>
#include <string>
#include <vector>

namespace console {

/// The version of the JSON documents; it changes when a key changes meaning or type.
inline constexpr int kJsonVersion = 1;

/// Where a command line came from: a script and its line, or the terminal (empty source).
struct Location {
    std::string source;
    std::size_t line = 0;
};

class Output {
public:
    explicit Output(bool json) : m_json(json) {}

    [[nodiscard]] bool json() const { return m_json; }

    /// Text mode: one or more lines to standard output.
    void text(const std::string& lines);
    /// JSON mode: one document; "version" is put first.
    void document(const nlohmann::ordered_json& document);
    /// A failed command: "<script>:<line>: message" (or "error: message" at the terminal) and the
    /// command's usage when there is one; in JSON a document with "ok": false.
    void error(const Location& where, const std::string& command, const std::string& message,
               const std::string& usage);
    /// Something the user should know that is no failure: "note: ..." on standard error, or a
    /// {"event": "note"} document.
    void note(const std::string& message);

private:
    const bool m_json;
    std::mutex m_lock;  ///< keeps writes from the shell and the services dispatcher whole
};

struct Column {
    std::string header;
    /// Cut with "…" when the table is wider than the terminal (the widest such column first).
    bool shrinks = false;
};

/// Columns padded to their widest cell in display width, two blanks apart; the last column is not
/// padded. `maxWidth` 0 means no limit; otherwise shrinking columns are cut until the lines fit,
/// down to a few columns each.
[[nodiscard]] std::string renderTable(const std::vector<Column>& columns,
                                      const std::vector<std::vector<std::string>>& rows, std::size_t maxWidth);

/// The table of calls or of chats, or a line saying there are none, as wide as `maxWidth` allows.
[[nodiscard]] std::string callTable(const ItemViews& calls, std::size_t maxWidth);
[[nodiscard]] std::string chatTable(const ItemViews& chats, std::size_t maxWidth);

/// One line per item for watch output: "+ #3  2024-05-01 10:00 +00:00  missed audio  ...".
[[nodiscard]] std::string itemLine(char sign, const ItemView& item);

[[nodiscard]] nlohmann::ordered_json itemJson(const ItemView& item);
[[nodiscard]] nlohmann::ordered_json itemsJson(const ItemViews& items);

} // namespace console
