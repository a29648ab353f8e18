#pragma once
// Where the console writes. In text mode results go to standard output as lines and tables, and
// errors and warnings to standard error; with --json every result, error and watch event is one
// JSON document on one line of standard output (warnings still go to standard error).
// Any thread: the shell's thread prints results, the services dispatcher prints watch events; each
// write is whole and flushed.
#include "ItemView.h"

#include <nlohmann/json.hpp>

#include <mutex>
#include <string>
#include <vector>

namespace console {

class Output {
public:
    explicit Output(bool json) : m_json(json) {}

    [[nodiscard]] bool json() const { return m_json; }

    /// Text mode: one or more lines to standard output.
    void text(const std::string& lines);
    /// JSON mode: one document.
    void document(const nlohmann::ordered_json& document);
    /// A bad command or argument: what was wrong and the command's usage (usage may be empty).
    void error(const std::string& command, const std::string& message, const std::string& usage);
    /// To standard error in both modes.
    void warning(const std::string& message);

private:
    const bool m_json;
    std::mutex m_lock;  ///< keeps writes from the shell and the services dispatcher whole
};

/// Columns padded to their widest cell, two blanks apart; the last column is not padded.
[[nodiscard]] std::string renderTable(const std::vector<std::string>& headers,
                                      const std::vector<std::vector<std::string>>& rows);

/// The table of calls or of chats, or a line saying there are none.
[[nodiscard]] std::string callTable(const ItemViews& calls);
[[nodiscard]] std::string chatTable(const ItemViews& chats);

/// One line per item for watch output: "+ #3  2024-05-01 10:00  missed audio  ...".
[[nodiscard]] std::string itemLine(char sign, const ItemView& item);

[[nodiscard]] nlohmann::ordered_json itemJson(const ItemView& item);
[[nodiscard]] nlohmann::ordered_json itemsJson(const ItemViews& items);

} // namespace console
