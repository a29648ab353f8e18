#pragma once
// Runs the built console host as a user would: a fresh process with a script on its standard
// input, TZ=UTC so that printed times do not depend on the machine, and its output captured.
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace consoletest {

struct ConsoleRun {
    int status = -1;  ///< the exit status; -1 when the process did not exit normally
    std::string out;
    std::string err;

    /// Standard output's lines.
    [[nodiscard]] std::vector<std::string> lines() const;
    /// Every line of standard output parsed as one JSON document; a line that does not parse
    /// fails the calling test.
    [[nodiscard]] std::vector<nlohmann::json> documents() const;
};

/// Runs history-console with the arguments, the script as standard input and `workDirectory`
/// for the files that carry input and output.
[[nodiscard]] ConsoleRun runConsole(const std::string& workDirectory, const std::vector<std::string>& arguments,
                                    const std::string& script);

/// Writes the text to the file.
void writeFile(const std::string& path, const std::string& text);

} // namespace consoletest
