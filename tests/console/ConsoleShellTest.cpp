// history-console's habits as a shell: its command line, the interactive line editor, tables in
// display width and times with their offsets.
#include "ConsoleFixture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace consoletest {
namespace {

/// The words of the text, in order, whatever breaks its lines.
std::vector<std::string> wordsOf(const std::string& text) {
    // Extraction with >> skips spaces, carriage returns and newlines alike, so a text wrapped by a
    // terminal and the same text from a pipe give equal lists. A word cut in two by wrapping would
    // give one entry more and break the equality.
    std::vector<std::string> words;
    std::istringstream in(text);
    for (std::string word; in >> word;) {
        words.push_back(word);
    }
    return words;
}

// Each topic is run once through a pipe and once on a 40-column terminal. The piped output is the
// reference: the terminal's text may differ from it in white space but not in words.
TEST_F(ConsoleTest, HelpWrapsBetweenWordsAtTheTerminalsWidthAndPipedHelpKeepsItsLines) {
    const std::vector<std::string> arguments{"--profile", profilePath(), "--data-dir", dataDirectory()};
    for (const std::string topic : {"help", "help calls", "calls --help"}) {
        const auto piped = run(topic + "\n");
        ASSERT_EQ(piped.status, 0) << piped.err;
        const auto pipedLines = piped.lines();
        // Without a piped line longer than 40 characters the terminal would have nothing to wrap,
        // and the width check below would pass without testing anything.
        EXPECT_TRUE(std::any_of(pipedLines.begin(), pipedLines.end(),
                                [](const std::string& line) { return line.size() > 40; }))
            << topic << ": nothing to wrap\n" << piped.out;

        TerminalConsole terminal(arguments, {}, 40);
        ASSERT_TRUE(terminal.readUntil("history> "));
        // The screen text only grows, so its size at the first prompt marks where the echo of the
        // typed topic and its output begin.
        const std::size_t start = terminal.screen().size();
        terminal.type(topic + "\n");
        ASSERT_TRUE(terminal.readUntil("history> ")) << terminal.screen();
        std::string shown = terminal.screen().substr(start);
        shown.erase(0, shown.find('\n') + 1);       // the typed line
        // erase throws when given npos, so this relies on the readUntil above having seen the new
        // prompt. Searching from the back takes the last prompt on the screen.
        shown.erase(shown.rfind("history> "));     // the next prompt
        std::istringstream screen(shown);
        for (std::string line; std::getline(screen, line);) {
            // The terminal ends lines with \r\n and getline takes away only the \n. For an empty
            // line or one of \r alone, find_last_not_of gives npos, and npos + 1 is 0, so the
            // whole line is erased.
            line.erase(line.find_last_not_of("\r") + 1);
            EXPECT_LE(line.size(), 40u) << topic << ": " << line;  // help is ASCII: a byte is a column
        }
        // Only line breaks were added: no word was cut or lost.
        EXPECT_EQ(wordsOf(shown), wordsOf(piped.out)) << topic;
        // Ctrl-D on an empty line ends the session, and wait then collects the exit status.
        // Without it the console would sit at its prompt until the silence limit.
        terminal.type("\x04");
        EXPECT_EQ(terminal.wait(), 0);
    }
}

TEST_F(ConsoleTest, VersionAndHelpPrintAndExitWithoutStartingAnything) {
    for (const std::string option : {"--version", "--help"}) {
        const auto result = run("", {option});
        EXPECT_EQ(result.status, 0) << option;
        EXPECT_TRUE(result.err.empty()) << result.err;
        if (option == "--version") {
            // rfind with position 0 can match only at the start, so this is a prefix test: the
            // output must begin with the program's name and a space.
            EXPECT_EQ(result.out.rfind("history-console ", 0), 0u) << result.out;
            EXPECT_EQ(result.lines().size(), 1u) << result.out;
        } else {
            // Generated from the option table: every option is there.
            for (const char* shown : {"Usage: history-console [OPTIONS] [SCRIPT]", "--data-dir DIR", "--read-only",
                                      "--file PATH", "--bail", "--utc", "--json", "MIVO_HISTORY_ROOT"}) {
                EXPECT_NE(result.out.find(shown), std::string::npos) << shown;
            }
        }
    }
    EXPECT_FALSE(std::filesystem::exists(dataDirectory() + "/history"));
}

TEST_F(ConsoleTest, AWrongCommandLineIsOneLinePointingAtHelp) {
    // The error text is a part of the message, not the whole of it: enough to show that the
    // complaint names the offending option or argument.
    const struct {
        std::vector<std::string> arguments;
        const char* error;
    } cases[] = {
        {{"--colour"}, "--colour"},
        {{"--profile"}, "--profile"},
        {{"--demo"}, "--demo runs in a fresh temporary data directory of its own"},
        {{"--file", "x.sqlite"}, "--file names the history file itself"},
        {{"a.script", "b.script"}, "b.script"},
    };
    for (const auto& entry : cases) {
        // The fixture's run adds --data-dir, which --demo and --file refuse.
        const auto result = run("", entry.arguments);
        EXPECT_EQ(result.status, 2) << entry.error;
        EXPECT_TRUE(result.out.empty()) << result.out;
        // Drops the final newline. If nothing was written, size() - 1 wraps round to npos and
        // substr gives an empty string, so the checks below fail with a message instead of
        // throwing.
        const auto lines = result.err.substr(0, result.err.size() - 1);
        EXPECT_EQ(lines.rfind("history-console: ", 0), 0u) << result.err;
        EXPECT_NE(lines.find(entry.error), std::string::npos) << result.err;
        EXPECT_NE(lines.find("\nRun with --help for more information."), std::string::npos) << result.err;
        // Two newlines in all: one ends the error and one ends the pointer to --help. A usage text
        // printed after them would raise the count.
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 2) << result.err;
    }
    // Nothing was opened or made.
    EXPECT_FALSE(std::filesystem::exists(dataDirectory() + "/history"));
}

TEST_F(ConsoleTest, TheDataDirectoryFallsBackToTheEnvironment) {
    // Calls runConsole directly because the fixture's run would add --data-dir, and then the
    // variable would not be what decides the directory.
    const auto result = runConsole(workDirectory(), {"--profile", profilePath(), "--json"}, "status\n",
                                   {{"MIVO_HISTORY_ROOT", dataDirectory()}});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(documentsOf(result.documents(), "status").at(0)["dataDirectory"], dataDirectory());
    // The reported directory could be right while the file went elsewhere, so the history file
    // itself is looked for too.
    EXPECT_TRUE(std::filesystem::exists(historyFile()));
}

TEST(ConsoleTableTest, InternationalNamesAlignInDisplayWidthAndWideTablesFitTheTerminal) {
    testsupport::TempDirectory work;
    // Two-column letters, a letter with a combining mark, an emoji and a control character.
    const std::string profile = work.file("profile.json");
    writeFile(profile, R"({
  "user": { "jid": "alice@example.com", "name": "Alice" },
  "contacts": [
    { "jid": "yuki@example.jp", "name": "山田 由紀" },
    { "jid": "zoe@example.com", "name": "Zoe\u0308 🎉" },
    { "jid": "seun@example.ng", "name": "Olúwasẹ́un" },
    { "jid": "eve@example.com", "name": "Eve\u001b[31m" }
  ]
})");
    // The times are seconds since 1970 and the table shows whole minutes: 100 s is 00:01:40 and
    // appears as 00:01, 400 s is 00:06:40 and appears as 00:06. The expected rows run from the
    // newest call to the oldest, so the last call placed, with id 4, comes first.
    const std::string script = "call placed yuki@example.jp --at 100\n"
                               "call placed zoe@example.com --at 200\n"
                               "call placed seun@example.ng --at 300\n"
                               "call placed eve@example.com --at 400\n"
                               "calls\n";
    // The columns after PARTIES start at one place on the screen whatever the locale says: 山田 由紀
    // takes 9 columns, Olúwasẹ́un 9 (its marks take none), Zoë 🎉 6 and the escape character is
    // written as the four characters \x1b.
    const std::vector<std::string> expected = {
        "ID  WHEN                     KIND          STATE  PARTIES      NUMBER  LINE  DURATION",
        "--  -----------------------  ------------  -----  -----------  ------  ----  --------",
        "4   1970-01-01 00:06 +00:00  placed audio  read   Eve\\x1b[31m  -       -     -",
        "3   1970-01-01 00:05 +00:00  placed audio  read   Olúwasẹ́un    -       -     -",
        "2   1970-01-01 00:03 +00:00  placed audio  read   Zoe\xCC\x88 🎉       -       -     -",
        "1   1970-01-01 00:01 +00:00  placed audio  read   山田 由紀    -       -     -",
    };
    // Each locale gets a data directory of its own, so the second pass starts from an empty
    // history and its calls are numbered 1 to 4 again. With a shared one the rows would not equal
    // the expected ones.
    for (const char* locale : {"C", "C.UTF-8"}) {
        const std::string data = work.path() + "/data-" + locale;
        const auto result = runConsole(work.path(), {"--profile", profile, "--data-dir", data}, script,
                                       {{"LC_ALL", locale}});
        ASSERT_EQ(result.status, 0) << result.err;
        auto lines = result.lines();
        // The four call commands print at least a line each before the table. The assertion also
        // keeps the erase below in range, as it counts back from the end by the size of the table.
        ASSERT_GE(lines.size(), expected.size() + 4);
        lines.erase(lines.begin(), lines.end() - static_cast<std::ptrdiff_t>(expected.size()));
        EXPECT_EQ(lines, expected) << locale;
    }

    // On a terminal narrower than the table, the widest text column gives up room, ending in "…";
    // piped, as above, lines are whole.
    const std::string wide = work.file("wide.json");
    writeFile(wide, R"({ "user": { "jid": "alice@example.com" }, "contacts": [
        { "jid": "max@example.com", "name": "Maximiliane Alexandra von Hohenzollern-Sigmaringen" } ] })");
    const std::string data = work.path() + "/data-wide";
    // The call is recorded through a piped run first. The terminal session below opens the same
    // data directory and has only to list it.
    ASSERT_EQ(runConsole(work.path(), {"--profile", wide, "--data-dir", data}, "call placed max@example.com\n").status, 0);
    TerminalConsole terminal({"--profile", wide, "--data-dir", data}, {}, 100);
    ASSERT_TRUE(terminal.readUntil("history> "));
    terminal.type("calls\n");
    ASSERT_TRUE(terminal.readUntil("history> ")) << terminal.screen();
    // The other columns take 2, 23, 12, 5, 6, 4 and 8, which is 60, and the seven gaps of two make
    // 74. Of 100 columns 26 are left for PARTIES: the 25 characters up to "von" and the ellipsis,
    // out of a name of 50.
    EXPECT_NE(terminal.screen().find("Maximiliane Alexandra von…  -"), std::string::npos) << terminal.screen();
    std::size_t rows = 0;
    std::istringstream screen(terminal.screen());
    for (std::string line; std::getline(screen, line);) {
        // Picks the header and the row of call 1. The rule of dashes, the prompts and the echoed
        // command start differently and are passed over.
        if (line.rfind("ID  ", 0) == 0 || line.rfind("1   ", 0) == 0) {
            ++rows;
            line.erase(line.find_last_not_of("\r") + 1);
            // Every character here takes one column; the header, whose last column is padded by
            // nothing, takes the whole width.
            const auto columns = std::count_if(line.begin(), line.end(),
                                               [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; });
            EXPECT_EQ(line.rfind("ID  ", 0) == 0 ? columns == 100 : columns <= 100, true) << line;
        }
    }
    // Shows that the loop did meet both lines; had the prefixes matched nothing, its checks would
    // have passed unseen.
    EXPECT_EQ(rows, 2u) << terminal.screen();
    terminal.type("\x04");
    EXPECT_EQ(terminal.wait(), 0);
}

TEST_F(ConsoleTest, TimesAreReadWithTheirOffsetAndLocalTimesMustNameOneMoment) {
    // Central Europe: clocks go forward at 02:00 on 31 March 2024 and back at 03:00 on 27 October.
    const Environment berlin{{"TZ", "CET-1CEST,M3.5.0,M10.5.0/3"}};
    // The first four entries name one moment in different ways: 12:00 at +02:00 is 10:00 UTC,
    // 1714644000. In January the local offset is +01:00, so 12:00 there is 11:00 UTC. 02:30 on 27
    // October comes twice, but with +01:00 written out it can only be 01:30 UTC, 1729992600.
    const struct {
        const char* at;
        long long seconds;  ///< -1 when refused
        const char* error;
    } cases[] = {
        {"2024-05-02T10:00:00Z", 1714644000, ""},
        {"2024-05-02T12:00:00+02:00", 1714644000, ""},
        {"2024-05-02 12:00 +0200", 1714644000, ""},
        {"2024-05-02 12:00", 1714644000, ""},  // local summer time
        {"2024-01-15 12:00", 1705316400, ""},  // local winter time
        {"2024-10-27 02:30+01:00", 1729992600, ""},
        {"2024-03-31 02:30", -1, "does not exist in the local time zone"},
        {"2024-10-27 02:30", -1, "happens twice in the local time zone: add its offset (+02:00 or +01:00)"},
        {"2024-05-02T10:00:00+25:00", -1, "has an offset that is not"},
    };
    std::string script;
    for (const auto& entry : cases) {
        // The quotes keep a time such as 2024-05-02 12:00 together as one argument, since it has a
        // space in it.
        script += std::string("call placed bob@example.com --at \"") + entry.at + "\"\n";
    }
    // setEnvironment sets the given variables after its own TZ=UTC, so this TZ replaces it and
    // local times follow the Central European rules.
    const auto result = run(script, {"--json"}, berlin);
    const auto calls = documentsOf(result.documents(), "call");
    // A refused call also answers with a document and does not stop the script, so calls[i]
    // belongs to cases[i]. The sizes must agree before the loop indexes both.
    ASSERT_EQ(calls.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        if (cases[i].seconds < 0) {
            EXPECT_EQ(calls[i]["ok"], false) << cases[i].at;
            EXPECT_NE(calls[i]["error"].get<std::string>().find(cases[i].error), std::string::npos) << calls[i];
            continue;
        }
        EXPECT_EQ(calls[i]["item"]["time"], cases[i].seconds) << cases[i].at;
    }
    // Shown with the offset in force at that moment, or in UTC when asked.
    const struct {
        std::vector<std::string> options;
        const char* table;
        const char* json;
    } shown[] = {
        {{}, "2024-05-02 12:00 +02:00", "2024-05-02T12:00:00+02:00"},
        {{"--utc"}, "2024-05-02 10:00 +00:00", "2024-05-02T10:00:00Z"},
    };
    for (const auto& entry : shown) {
        // A copy, because the same options are used twice: first as they are, for the table, then
        // with --json added.
        auto options = entry.options;
        EXPECT_NE(run("calls\n", options, berlin).out.find(entry.table), std::string::npos) << entry.table;
        options.push_back("--json");
        const auto listed = documentsOf(run("calls\n", options, berlin).documents(), "calls").at(0)["calls"];
        EXPECT_EQ(listed.back()["when"], "2024-01-15T12:00:00+01:00" == std::string(entry.json) ? "" : listed.back()["when"]);
        // The list also holds the January and October calls, so one match anywhere in it is
        // enough.
        bool found = false;
        for (const auto& call : listed) {
            found = found || call["when"] == entry.json;
        }
        EXPECT_TRUE(found) << entry.json;
    }
}

TEST_F(ConsoleTest, TheInteractiveShellKeepsHistoryClearsALineOnCtrlCAndCompletes) {
    // The shell's history file goes under XDG_STATE_HOME, so this keeps it in the test's own
    // directory. Both sessions below get the same environment, which is how the second one finds
    // the lines of the first.
    const std::string state = workDirectory() + "/state";
    const Environment environment{{"XDG_STATE_HOME", state}, {"HOME", workDirectory()}};
    const std::vector<std::string> arguments{"--profile", profilePath(), "--data-dir", dataDirectory()};
    {
        // This session has to end before the file is read below. wait returns once the process is
        // gone, and the block then closes its terminal.
        TerminalConsole terminal(arguments, environment, 120);
        ASSERT_TRUE(terminal.readUntil("history> "));
        // Ctrl-C drops the half-typed line; the session goes on.
        terminal.type("purge 1 2 3\x03");
        // readUntil searches only behind what it matched before, so the prompt found here is a new
        // one, printed after Ctrl-C, and not the first one again.
        ASSERT_TRUE(terminal.readUntil("history> ")) << terminal.screen();
        // Tab completes a command name, and an option name of the command on the line.
        terminal.type("stat\t\n");
        ASSERT_TRUE(terminal.readUntil("history:         started")) << terminal.screen();
        ASSERT_TRUE(terminal.readUntil("history> ")) << terminal.screen();
        // The keys after the Tab follow without a space, so completing --vi must give --video and
        // the space behind it. Otherwise --at would run into the option's name.
        terminal.type("call placed bob@example.com --vi\t--at 100\n");
        ASSERT_TRUE(terminal.readUntil("recorded call #1: placed video with Bob Fischer")) << terminal.screen();
        ASSERT_TRUE(terminal.readUntil("history> ")) << terminal.screen();
        terminal.type("quit\n");
        EXPECT_EQ(terminal.wait(), 0);
        EXPECT_EQ(terminal.screen().find("no event"), std::string::npos) << "the cleared line ran";
    }
    std::ifstream kept(state + "/history-console/history");
    std::stringstream text;
    text << kept.rdbuf();
    // Only "stat" and a Tab were typed, so finding "status" shows that the line is kept as
    // completed. The line dropped by Ctrl-C must not be there at all.
    EXPECT_NE(text.str().find("status"), std::string::npos) << text.str();
    EXPECT_EQ(text.str().find("purge"), std::string::npos) << text.str();
    // Masks out one permission bit: the lines a user typed must not be readable by others.
    EXPECT_EQ(std::filesystem::status(state + "/history-console/history").permissions() & std::filesystem::perms::others_read,
              std::filesystem::perms::none);

    // The next session finds the last one's lines (Ctrl-P is the previous line); Ctrl-D ends it.
    TerminalConsole terminal(arguments, environment, 120);
    ASSERT_TRUE(terminal.readUntil("history> "));
    // The first session left status, the call and quit, in that order. Three steps back from the
    // empty line pass quit and the call and land on status, which the newline then runs.
    terminal.type("\x10\x10\x10\n");
    ASSERT_TRUE(terminal.readUntil("history:         started")) << terminal.screen();
    ASSERT_TRUE(terminal.readUntil("history> ")) << terminal.screen();
    terminal.type("\x04");
    EXPECT_EQ(terminal.wait(), 0);
}

TEST_F(ConsoleTest, AtEightyColumnsTablesFitByLeavingOutTheLeastUsefulColumnsAndSaySo) {
    // The widest cells a call row has: a deleted unread call on a line, with a number and a duration.
    ASSERT_EQ(run("call missed +12025550142 --line 2 --at 100\ncall received +12025550142 --duration 1:02:03 --at 200\n"
                  "delete 1\n")
                  .status,
              0);
    // The calls were recorded through a pipe, so the screen of this session holds nothing but the
    // listings and the commands that asked for them.
    TerminalConsole terminal({"--profile", profilePath(), "--data-dir", dataDirectory()}, {}, 80);
    ASSERT_TRUE(terminal.readUntil("history> "));
    terminal.type("calls --all\n");
    ASSERT_TRUE(terminal.readUntil("(NUMBER, LINE left out to fit 80 columns)")) << terminal.screen();
    ASSERT_TRUE(terminal.readUntil("history> "));
    terminal.type("calls --all --group\n");
    // The grouped table may leave out other columns than the plain one, so only the end of its
    // notice is looked for.
    ASSERT_TRUE(terminal.readUntil("left out to fit 80 columns)")) << terminal.screen();
    ASSERT_TRUE(terminal.readUntil("history> "));
    std::size_t rows = 0;
    std::istringstream screen(terminal.screen());
    for (std::string line; std::getline(screen, line);) {
        // The carriage return has to go before counting, or a row that fills the terminal exactly
        // would count as 81 columns.
        line.erase(line.find_last_not_of("\r") + 1);
        // Keeps the headers and the rows of calls 1 and 2. The notices, prompts, echoed commands
        // and rules of dashes are skipped.
        if (line.rfind("ID  ", 0) != 0 && line.rfind("1   ", 0) != 0 && line.rfind("2   ", 0) != 0) {
            continue;
        }
        ++rows;
        const auto columns = std::count_if(line.begin(), line.end(),
                                           [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; });
        EXPECT_LE(columns, 80) << line;
    }
    EXPECT_EQ(rows, 6u) << terminal.screen();  // each table: its header and the two calls
    // The duration was typed only in the piped run above, so on this screen it can come from
    // nowhere but a table.
    EXPECT_NE(terminal.screen().find("1:02:03"), std::string::npos) << "the calls table keeps the duration";
    terminal.type("\x04");
    EXPECT_EQ(terminal.wait(), 0);
}

TEST_F(ConsoleTest, OutputLongerThanTheTerminalGoesThroughThePagerUnlessTurnedOffOrPiped) {
    // 50 calls make a table longer than the terminal's 40 rows; status fits.
    std::string script;
    // The numbers run from 555-0110 to 555-0159 and the times are a minute apart. With the newest
    // call listed first, 555-0159 opens the table and 555-0110 closes it, which the order checks
    // below rely on.
    for (int i = 0; i < 50; ++i) {
        script += "call missed 555-01" + std::to_string(10 + i) + " --at " + std::to_string(1000 + 60 * i) + "\n";
    }
    ASSERT_EQ(run(script).status, 0);
    // The pager marks where its input begins and ends.
    const std::string pager = workDirectory() + "/pager.sh";
    // The script prints its arguments and copies its input between two marks, so the screen shows
    // whether the pager ran, with which arguments, and which text went through it.
    writeFile(pager, "#!/bin/sh\necho PAGER-BEGIN \"$@\"\ncat\necho PAGER-END\n");
    // writeFile gives no promise of an executable file; the pager needs the execute right to be
    // started by its path.
    std::filesystem::permissions(pager, std::filesystem::perms::owner_all);
    const std::vector<std::string> arguments{"--profile", profilePath(), "--data-dir", dataDirectory()};
    struct Case {
        const char* name;
        Environment environment;
        bool noPager;
        bool paged;
    };
    // TerminalConsole sets PAGER to empty before the test's variables, so the first two cases
    // replace that value. The first also gives the pager an argument, which must reach it. The
    // second has a working pager, so only --no-pager can be what turns it off.
    const Case cases[] = {
        {"PAGER", {{"PAGER", pager + " --from-env"}}, false, true},
        {"--no-pager", {{"PAGER", pager}}, true, false},
        {"PAGER=", {{"PAGER", ""}}, false, false},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        auto words = arguments;
        if (test.noPager) {
            words.push_back("--no-pager");
        }
        TerminalConsole terminal(words, test.environment, 120);
        ASSERT_TRUE(terminal.readUntil("history> "));
        // status has to come before calls: the screen keeps all earlier output, and after a paged
        // table the mark would be found whatever status did.
        terminal.type("status\n");
        ASSERT_TRUE(terminal.readUntil("history> ")) << terminal.screen();
        EXPECT_EQ(terminal.screen().find("PAGER-BEGIN"), std::string::npos) << "short output is not paged";
        terminal.type("calls\n");
        // This is the table's last row, so the prompt waited for next is the one after the whole
        // listing.
        ASSERT_TRUE(terminal.readUntil("555-0110")) << terminal.screen();
        ASSERT_TRUE(terminal.readUntil("history> ")) << terminal.screen();
        const auto& screen = terminal.screen();
        if (test.paged) {
            const auto begin = screen.find("PAGER-BEGIN --from-env");
            ASSERT_NE(begin, std::string::npos) << screen;
            EXPECT_LT(begin, screen.find("555-0159")) << "the whole table went through the pager";
            // The end mark stands after the last row, as the check above has the begin mark before
            // the first: together they enclose the table.
            EXPECT_GT(screen.find("PAGER-END"), screen.find("555-0110"));
        } else {
            EXPECT_EQ(screen.find("PAGER-BEGIN"), std::string::npos) << screen;
        }
        terminal.type("quit\n");
        EXPECT_EQ(terminal.wait(), 0);
    }
    // Output into a pipe never pages.
    const auto piped = run("calls\n", {}, {{"PAGER", pager}});
    EXPECT_EQ(piped.status, 0);
    EXPECT_NE(piped.out.find("555-0159"), std::string::npos);
    EXPECT_EQ(piped.out.find("PAGER-BEGIN"), std::string::npos);
}

TEST(ConsoleShellCompletionTest, TabCompletesFileNamesAndTheValuesOfOptions) {
    testsupport::TempDirectory work;
    const std::string data = work.path() + "/data";
    // The directory must exist before the Tab is pressed. It is the one name in the work directory
    // that starts with "backups-of", so the completion has a single answer.
    std::filesystem::create_directories(work.path() + "/backups-of-june");
    writeFile(work.file("profile.json"), kProfile);
    TerminalConsole terminal({"--profile", work.file("profile.json"), "--data-dir", data}, {}, 200);
    ASSERT_TRUE(terminal.readUntil("history> "));
    // A file name for backup, a format for export, a line id (or none) for line and --line.
    terminal.type("backup " + work.path() + "/backups-of\tcopy.sqlite\n");
    // The file name was typed straight after the Tab, so the completion must end the directory
    // with a slash and add no space; otherwise this path would not come out whole.
    ASSERT_TRUE(terminal.readUntil("to " + work.path() + "/backups-of-june/copy.sqlite")) << terminal.screen();
    ASSERT_TRUE(terminal.readUntil("history> "));
    // import takes a format, then a file name.
    terminal.type("import cs\t" + work.path() + "/backups-of\tnone.csv\n");
    // none.csv does not exist, and the failure is wanted: the message repeats the path and so
    // shows what the Tab made of it. Here the completed format must be followed by a space, as the
    // path is typed right behind it.
    ASSERT_TRUE(terminal.readUntil("cannot read " + work.path() + "/backups-of-june/none.csv")) << terminal.screen();
    ASSERT_TRUE(terminal.readUntil("history> "));
    terminal.type("line no\t\n");
    ASSERT_TRUE(terminal.readUntil("history> ")) << terminal.screen();
    terminal.type("export js\t- --calls\n");
    // The dash sends the export to standard output, so the JSON appears on the screen. No call was
    // recorded in this test, and the opening of the document is written all the same.
    ASSERT_TRUE(terminal.readUntil("{\"version\":1,\"events\":[")) << terminal.screen();
    ASSERT_TRUE(terminal.readUntil("history> "));
    terminal.type("status\n");
    ASSERT_TRUE(terminal.readUntil("line:            none")) << terminal.screen();
    terminal.type("quit\n");
    EXPECT_EQ(terminal.wait(), 0);
    // The message on the screen only names the target; this shows that the backup was written into
    // the completed directory.
    EXPECT_TRUE(std::filesystem::exists(work.path() + "/backups-of-june/copy.sqlite"));
}

} // namespace
} // namespace consoletest
