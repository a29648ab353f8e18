#pragma once
// Where the console writes. In text mode results go to standard output as lines and tables, and
// errors, warnings and notes to standard error; with --json every result, error, note and watch
// event is one JSON object on one line of standard output, each with "version" first (the
// contract is docs/console-json.md).
// Any thread: the shell's thread prints results, the services dispatcher prints watch events; each
// write is whole and flushed.
#include "Event.h"
#include "EventGroups.h"
#include "support/PlainMutex.h"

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
    ~Output();
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;

    [[nodiscard]] bool json() const { return m_json; }

    /// Text mode: one or more lines to standard output.
    void text(const std::string& lines);
    /// Bytes to standard output exactly as they are (an export written to "-").
    void raw(const std::string& bytes);
    /// JSON mode: one document; "version" is put first.
    void document(const nlohmann::ordered_json& document);
    /// A failed command: "<script>:<line>: message" (or "error: message" at the terminal) and the
    /// command's usage when there is one; in JSON a document with "ok": false.
    void error(const Location& where, const std::string& command, const std::string& message,
               const std::string& usage);
    /// Something the user should know that is no failure: "note: ..." on standard error, or a
    /// {"event": "note"} document.
    void note(const std::string& message);

    /// The shell command line (run by /bin/sh) that pages a command's long output; empty: none.
    /// Shell thread, before the first command.
    void setPager(std::string command) { m_pager = std::move(command); }
    /// Shell thread, around each command: what the command writes to standard output is held
    /// until it is longer than the terminal; from then on it goes through the pager, which
    /// endCommand closes and waits for. Output that never grows that long is written as it is.
    void beginCommand();
    void endCommand();

private:
    /// Writes to the pager, or holds, or writes to standard output. Requires m_lock.
    void put(std::string_view bytes);
    void startPager();

    const bool m_json;
    std::string m_pager;      ///< shell thread only, set before any other thread writes
    mivo::PlainMutex m_lock;  ///< keeps writes from the shell and the services dispatcher whole
    bool m_paging = false;    ///< a command runs with a pager to hand (m_lock)
    std::string m_held;       ///< what the command wrote so far, while shorter than the screen (m_lock)
    std::size_t m_heldRows = 0;    ///< the terminal rows m_held takes (m_lock)
    std::size_t m_screenRows = 0;  ///< of the terminal when the command began (m_lock)
    std::size_t m_screenColumns = 0;
    int m_pagerInput = -1;    ///< the write end of the pager's standard input, once started (m_lock)
    int m_pagerPid = -1;      ///< (m_lock)
};

/// The pager a terminal session uses: none when standard output is no terminal or `disabled`,
/// else $PAGER (empty: none), else "less -FRX".
[[nodiscard]] std::string pagerCommand(bool disabled);

struct Column {
    std::string header;
    /// Cut with "…" when the table is wider than the terminal (the widest such column first).
    bool shrinks = false;
    /// Left out when cutting is not enough for the table to fit, lowest number first (a footnote
    /// names it); 0: always shown.
    int dropOrder = 0;
};

/// Columns padded to their widest cell in display width, two blanks apart; the last column is not
/// padded. `maxWidth` 0 means no limit; otherwise shrinking columns are cut until the lines fit,
/// down to a few columns each.
[[nodiscard]] std::string renderTable(const std::vector<Column>& columns,
                                      const std::vector<std::vector<std::string>>& rows, std::size_t maxWidth);

/// The widths of a table's columns and the rendering of its lines, for a table printed a part at a
/// time: every row is measured first, then the lines are made with the widths of the whole.
class TableLayout {
public:
    /// Measures the headers.
    explicit TableLayout(std::vector<Column> columns);
    void measure(const std::vector<std::string>& row);
    /// Cuts shrinking columns until a line fits `maxWidth` (0: no limit); once, after measuring.
    void fit(std::size_t maxWidth);
    /// The header line and the rule under it.
    [[nodiscard]] std::string head() const;
    [[nodiscard]] std::string line(const std::vector<std::string>& row) const;
    /// After the rows: which columns were left out to fit, or nothing when none was.
    [[nodiscard]] std::string footnote() const;

private:
    std::vector<Column> m_columns;
    std::vector<std::size_t> m_widths;
    std::vector<bool> m_dropped;
    std::size_t m_maxWidth = 0;
};

/// The columns and the cells of one row of the table of calls, and of chats.
[[nodiscard]] std::vector<Column> callColumns();
[[nodiscard]] std::vector<std::string> callRow(const Event& call);
[[nodiscard]] std::vector<Column> chatColumns();
[[nodiscard]] std::vector<std::string> chatRow(const Event& chat);

/// The events as a table of `columns` (callColumns: chats among them show as kind "chat", as
/// `find` lists them; chatColumns), one `row` each, or `none` when there are none, as wide as
/// `maxWidth` allows.
[[nodiscard]] std::string eventTable(const std::vector<const Event*>& events, std::vector<Column> (*columns)(),
                                     std::vector<std::string> (*row)(const Event&), std::size_t maxWidth,
                                     const std::string& none);
/// Folded rows: the newest event of each group, with the group's size, the state of the group
/// ("unread" when any is) and the time its calls took together.
[[nodiscard]] std::string groupTable(const std::vector<EventGroup>& groups, std::size_t maxWidth);

/// One line per item for watch output: "+ #3  2024-05-01 10:00 +00:00  missed audio  ...".
[[nodiscard]] std::string itemLine(char sign, const Event& event);

[[nodiscard]] nlohmann::ordered_json itemJson(const Event& event);
[[nodiscard]] nlohmann::ordered_json itemsJson(const std::vector<ItemRef>& items);
[[nodiscard]] nlohmann::ordered_json eventsJson(const std::vector<const Event*>& events);
/// {"name", "jid", "numbers"} of a party.
[[nodiscard]] nlohmann::ordered_json partyJson(const PartyView& party);

/// One line of JSON; bytes that are not UTF-8 become U+FFFD so the document stays valid.
[[nodiscard]] std::string dumpJson(const nlohmann::ordered_json& document);

} // namespace console
