#pragma once
// The console tests' shared set-up: a profile, a data directory, and readers of tables and JSON.
#include "ConsoleRunner.h"
#include "TempDirectory.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace consoletest {

using nlohmann::json;

inline constexpr char kProfile[] = R"({
  "region": "US",
  "areaCode": "202",
  "user": { "jid": "alice@example.com", "name": "Alice Martin" },
  "lines": [ { "id": 1, "number": "2001" }, { "id": 2, "number": "2002" } ],
  "contacts": [
    { "jid": "bob@example.com", "name": "Bob Fischer", "numbers": ["+1 202 555 0100"] },
    { "jid": "carol@example.com", "name": "Carol Nguyen", "sip": ["sip:carol@pbx.example.com"] },
    { "jid": "zoe@example.com", "name": "Zo\u00eb Brandt", "numbers": ["+44 20 7946 0958"] }
  ]
})";

/// A data directory and the profile above; every run of one test shares them.
class ConsoleTest : public ::testing::Test {
protected:
    ConsoleTest() : m_data(m_work.path() + "/data"), m_profile(m_work.file("profile.json")) {
        std::filesystem::create_directory(m_data);
        writeFile(m_profile, kProfile);
    }

    ConsoleRun run(const std::string& script, std::vector<std::string> extra = {}, const Environment& environment = {}) {
        std::vector<std::string> arguments{"--profile", m_profile, "--data-dir", m_data};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        return runConsole(m_work.path(), arguments, script, environment);
    }
    ConsoleRun runJson(const std::string& script) { return run(script, {"--json"}); }

    const std::string& dataDirectory() const { return m_data; }
    const std::string& workDirectory() const { return m_work.path(); }
    const std::string& profilePath() const { return m_profile; }
    /// The signed-in user's history file.
    std::string historyFile() const { return m_data + "/history/alice%40example%2Ecom.sqlite"; }

private:
    testsupport::TempDirectory m_work;
    std::string m_data;
    std::string m_profile;
};

/// The characters of UTF-8 text, one string each, so cells are cut where the eye sees columns.
inline std::vector<std::string> characters(const std::string& text) {
    std::vector<std::string> result;
    for (const char c : text) {
        if ((static_cast<unsigned char>(c) & 0xC0) == 0x80 && !result.empty()) {
            result.back() += c;
        } else {
            result.emplace_back(1, c);
        }
    }
    return result;
}

/// The rows of the table whose header starts with "ID", cut at the header's column starts; a
/// row that is not aligned with its header comes out with the wrong cells.
inline std::vector<std::vector<std::string>> tableAfter(const std::vector<std::string>& lines, const std::string& command) {
    std::size_t at = 0;
    while (at < lines.size() && lines[at] != "> " + command) {
        ++at;
    }
    if (at + 2 >= lines.size() || lines[at + 1].rfind("ID  ", 0) != 0) {
        ADD_FAILURE() << "no table after \"> " << command << "\"";
        return {};
    }
    const auto header = characters(lines[at + 1]);
    std::vector<std::size_t> starts{0};
    for (std::size_t i = 1; i < header.size(); ++i) {
        if (header[i] != " " && header[i - 1] == " ") {
            starts.push_back(i);
        }
    }
    std::vector<std::vector<std::string>> rows;
    for (std::size_t line = at + 3; line < lines.size() && !lines[line].empty() && lines[line][0] != '>'; ++line) {
        const auto row = characters(lines[line]);
        std::vector<std::string> cells;
        for (std::size_t column = 0; column < starts.size(); ++column) {
            const std::size_t end = column + 1 < starts.size() ? starts[column + 1] : row.size();
            std::string cell;
            for (std::size_t i = starts[column]; i < end && i < row.size(); ++i) {
                cell += row[i];
            }
            cells.push_back(cell.substr(0, cell.find_last_not_of(' ') + 1));
        }
        rows.push_back(cells);
    }
    return rows;
}

/// The documents of one command, in order.
inline std::vector<json> documentsOf(const std::vector<json>& documents, const std::string& command) {
    std::vector<json> result;
    for (const auto& document : documents) {
        if (document.value("command", "") == command) {
            result.push_back(document);
        }
    }
    return result;
}

} // namespace consoletest
