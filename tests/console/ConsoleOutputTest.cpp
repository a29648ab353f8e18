// What the console writes on its own: outside text escaped for the terminal, CSV fields, and an
// export file that is written whole or not at all.
#include "CommandArguments.h"
#include "ExportFile.h"
#include "ExportFormats.h"
#include "TextWidth.h"

#include "TempDirectory.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace console {
namespace {

// Checks the escaping byte by byte and, for the same texts, that the width calculated from the raw
// text equals the width of the escaped form. If the two drifted apart, table columns would no
// longer line up.
TEST(ConsolePrintableTest, ControlsAndBrokenBytesAreEscapedAsTheLogEscapesThemAndOtherTextIsKept) {
    // The texts are std::string because one contains a NUL and needs an explicit length. Some
    // literals are split, as in "\x85" "b", because a hex escape takes in every hex digit that
    // follows and would swallow the b. The backslash is doubled so that a name containing the four
    // characters \x1b cannot be mistaken for an escaped control byte.
    const struct {
        const char* name;
        std::string text;
        std::string shown;
    } cases[] = {
        {"plain", "Bob Fischer", "Bob Fischer"},
        {"wide and combining letters", "山田 由紀, Zoe\xCC\x88 🎉", "山田 由紀, Zoe\xCC\x88 🎉"},
        {"line feed, carriage return, tab", "a\nb\rc\td", "a\\nb\\rc\\td"},
        {"a terminal command", "Eve\x1b[2J", "Eve\\x1b[2J"},
        {"NUL and DEL", std::string("a\0b\x7f", 4), "a\\x00b\\x7f"},
        {"the backslash itself", "C:\\x1b", "C:\\\\x1b"},
        {"C1 control NEL", "a\xC2\x85" "b", "a\\xc2\\x85b"},
        {"line separator U+2028", "a\xE2\x80\xA8" "b", "a\\xe2\\x80\\xa8b"},
        {"paragraph separator U+2029", "a\xE2\x80\xA9", "a\\xe2\\x80\\xa9"},
        // Invisible and bidirectional format characters would disguise a name or a number.
        {"right-to-left override U+202E", "+1 555\xE2\x80\xAE" "0123", "+1 555\\xe2\\x80\\xae0123"},
        {"zero-width space U+200B", "Bo\xE2\x80\x8B" "b", "Bo\\xe2\\x80\\x8bb"},
        {"right-to-left mark U+200F", "a\xE2\x80\x8F", "a\\xe2\\x80\\x8f"},
        {"left-to-right embedding U+202A", "\xE2\x80\xAA" "a", "\\xe2\\x80\\xaaa"},
        {"first strong isolate U+2068 and its pop U+2069", "\xE2\x81\xA8" "a\xE2\x81\xA9",
         "\\xe2\\x81\\xa8a\\xe2\\x81\\xa9"},
        {"the neighbours U+2010 and U+2070 are kept", "a\xE2\x80\x90\xE2\x81\xB0", "a\xE2\x80\x90\xE2\x81\xB0"},
        {"a stray continuation byte", "a\x80" "b", "a\\x80b"},
        {"an overlong slash", "\xC0\xAF", "\\xc0\\xaf"},
        {"a cut-off sequence", "ok\xE2\x82", "ok\\xe2\\x82"},
    };
    for (const auto& entry : cases) {
        EXPECT_EQ(printable(entry.text), entry.shown) << entry.name;
        // What the table measures is what it prints.
        EXPECT_EQ(displayWidth(entry.text), shownWidth(entry.shown)) << entry.name;
    }
}

// Width is counted in terminal columns per visible character, and a cut may fall only between such
// characters. Splitting a flag or a family would leave different symbols behind.
TEST(ConsoleTextWidthTest, TextIsMeasuredAndCutAUserPerceivedCharacterAtATime) {
    const struct {
        const char* name;
        std::string text;
        // Columns taken up once printed. The lone joiner is shown as three escapes of four columns
        // each, so with the letters a and b it comes to 14.
        std::size_t width;
        // Text that fits is returned whole. Otherwise the ellipsis needs one column, which leaves
        // two: enough for one wide character or for "Zo".
        std::string cutToThree;  ///< fitToWidth(text, 3)
    } cases[] = {
        {"plain ASCII", "Bob", 3, "Bob"},
        {"a family joined by zero-width joiners", "\U0001F468\u200D\U0001F469\u200D\U0001F467x", 3,
         "\U0001F468\u200D\U0001F469\u200D\U0001F467x"},
        {"a flag", "\U0001F1EB\U0001F1F7\U0001F1EF\U0001F1F5", 4, "\U0001F1EB\U0001F1F7…"},
        {"a symbol shown as emoji", "\u2764\uFE0Fab", 4, "\u2764\uFE0F…"},
        {"a skin tone", "\U0001F44D\U0001F3FDok", 4, "\U0001F44D\U0001F3FD…"},
        {"combining accents stay with their letter", "Zoe\u0308y", 4, "Zo…"},
        {"a letter with two accents", "e\u0301\u0323ab", 3, "e\u0301\u0323ab"},
        {"East Asian wide", "山田由紀", 8, "山…"},
        {"Hangul syllable from its jamo", "\u1100\u1161\u11A8", 2, "\u1100\u1161\u11A8"},
        // A joiner outside an emoji is invisible, so it is shown escaped.
        {"a lone joiner", "a\u200Db", 14, "a\\…"},
    };
    for (const auto& entry : cases) {
        EXPECT_EQ(displayWidth(entry.text), entry.width) << entry.name;
        EXPECT_EQ(shownWidth(printable(entry.text)), entry.width) << entry.name;
        EXPECT_EQ(fitToWidth(entry.text, 3), entry.cutToThree) << entry.name;
        // The cut is checked by its own width as well, so a wrong expectation in the table cannot
        // let an overlong cell pass.
        EXPECT_LE(shownWidth(fitToWidth(entry.text, 3)), 3u) << entry.name;
    }
}

// Continuation lines are indented to where the text of the first line begins. For the option, "
// --since TIME  " is 16 columns wide, so the next line starts with 16 blanks. When an indent would
// leave too little room, as with 10 of 12 columns, it is dropped.
TEST(ConsoleWrapTest, LongLinesBreakBetweenWordsUnderTheirTextAndOnlyAWordTooLongIsCut) {
    const struct {
        const char* name;
        std::string text;
        // Zero means there is no width to keep to, and the text comes back unchanged.
        std::size_t width;
        std::string wrapped;
    } cases[] = {
        {"not a terminal", "one two three four", 0, "one two three four"},
        {"short lines stay", "one two\nthree\n", 10, "one two\nthree\n"},
        {"between words, blanks dropped", "one two three four", 9, "one two\nthree\nfour"},
        {"under the first word", "    usage words here and there", 24, "    usage words here and\n    there"},
        {"under an option's description", "  --since TIME  from that moment on", 34,
         "  --since TIME  from that moment\n                on"},
        {"a word longer than the line is cut", "a abcdefghij b", 4, "a\nabcd\nefgh\nij b"},
        {"wide letters are measured by their columns", "山田 由紀 です", 5, "山田\n由紀\nです"},
        {"no hang when it leaves too little room", "          xx yy", 12, "          xx\nyy"},
    };
    for (const auto& entry : cases) {
        EXPECT_EQ(wrapToWidth(entry.text, entry.width), entry.wrapped) << entry.name;
    }
}

// A comma, a quote or a line break makes a field need quotes. Blanks and letters outside ASCII do
// not, and an empty field stays empty instead of becoming a pair of quotes.
TEST(ConsoleCsvTest, OnlyFieldsThatNeedItAreQuotedAndQuotesAreDoubled) {
    const struct {
        std::string field;
        std::string written;
    } cases[] = {
        {"Bob Fischer", "Bob Fischer"},
        {"", ""},
        {"Fischer, Bob", "\"Fischer, Bob\""},
        {"Bob \"the Builder\"", "\"Bob \"\"the Builder\"\"\""},
        {"two\nlines", "\"two\nlines\""},
        {"a\r\nb", "\"a\r\nb\""},
        {"Zoë 🎉", "Zoë 🎉"},
        {" leading blank", " leading blank"},
    };
    for (const auto& entry : cases) {
        // The function appends to what is already there, so each case starts with a fresh string.
        std::string out;
        appendCsvField(out, entry.field);
        EXPECT_EQ(out, entry.written) << entry.field;
    }
}

// Reads in binary so that line endings are compared as written. A file that cannot be opened gives
// an empty string, the same as an empty file.
std::string contentOf(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

/// The names in the directory, hidden ones included.
std::vector<std::string> namesIn(const std::string& directory) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
        names.push_back(entry.path().filename().string());
    }
    // The order of directory iteration is unspecified, so the names are sorted to make them
    // comparable with a fixed list.
    std::sort(names.begin(), names.end());
    return names;
}

/// The error of the write, or empty when it succeeded.
std::string writeError(const std::string& path, const std::string& content, bool replace) {
    // Only CommandError is turned into text. Any other exception passes through and fails the
    // calling test.
    try {
        writeWholeFile(path, content, replace);
    } catch (const CommandError& error) {
        return error.what();
    }
    return {};
}

/// The permission bits of the file, set-id and sticky bits included.
unsigned modeOf(const std::string& path) {
    // lstat looks at the path itself and does not follow a link, so a link left in place of the
    // export would not be judged by the mode of its target.
    struct stat facts {};
    EXPECT_EQ(lstat(path.c_str(), &facts), 0) << path;
    // The mask removes the file type bits and keeps the set-id and sticky bits, so a leftover
    // 04000 would show as a difference from 0600.
    return facts.st_mode & 07777;
}

TEST(ConsoleExportFileTest, AFileIsReplacedOnlyWhenAskedAndIsReadableByTheUserAlone) {
    testsupport::TempDirectory directory;
    const std::string path = directory.file("calls.csv");
    EXPECT_EQ(writeError(path, "first", false), "");
    EXPECT_EQ(contentOf(path), "first");

    EXPECT_NE(writeError(path, "second", false).find("exists; nothing was written (--force replaces it)"),
              std::string::npos);
    EXPECT_EQ(contentOf(path), "first");

    // Whatever the umask and whatever the mode of the file it replaces, an export is 0600.
    const struct {
        mode_t umask;
        mode_t before;  ///< of the file replaced; 0 for a new file
    } modes[] = {{022, 0}, {077, 0}, {0, 0}, {022, 0640}, {022, 04777}, {022, 06755 | S_ISVTX}};
    for (const auto& entry : modes) {
        std::filesystem::remove(path);
        if (entry.before != 0) {
            std::ofstream(path) << "old";
            // The mode is set in a separate step because the umask would remove bits from it at
            // creation, whereas chmod applies it as given.
            ASSERT_EQ(chmod(path.c_str(), entry.before), 0);
        }
        // The umask belongs to the whole process. It is put back directly after the write, before
        // any check, so that neither the test's own files nor later tests are created under it.
        const mode_t saved = umask(entry.umask);
        const std::string error = writeError(path, "second", true);
        umask(saved);
        EXPECT_EQ(error, "");
        EXPECT_EQ(contentOf(path), "second");
        EXPECT_EQ(modeOf(path), 0600u) << "umask " << std::oct << entry.umask << ", before " << entry.before;
    }

    // A file of another user is not replaced, with or without --force.
    if (geteuid() == 0) {
        // Giving a file to another user normally takes root, so this part runs only then. The file
        // is removed at the end because the list of names below does not expect it.
        const std::string theirs = directory.file("theirs.csv");
        std::ofstream(theirs) << "theirs";
        ASSERT_EQ(chown(theirs.c_str(), 1234, 1234), 0);
        EXPECT_NE(writeError(theirs, "mine", true).find("belongs to another user (uid 1234)"), std::string::npos);
        EXPECT_EQ(contentOf(theirs), "theirs");
        std::filesystem::remove(theirs);
    }

    // A link in the way is not followed: without --force it is refused, with it the link itself
    // is replaced and its target is left alone.
    const std::string target = directory.file("target");
    std::ofstream(target) << "target";
    const std::string link = directory.file("link.csv");
    std::filesystem::create_symlink(target, link);
    EXPECT_NE(writeError(link, "x", false).find("exists"), std::string::npos);
    EXPECT_EQ(writeError(link, "x", true), "");
    EXPECT_EQ(contentOf(target), "target");
    EXPECT_FALSE(std::filesystem::is_symlink(link));

    // Besides the expected files nothing may remain, hidden temporary files included, after all
    // the successful and refused writes above.
    EXPECT_EQ(namesIn(directory.path()), (std::vector<std::string>{"calls.csv", "link.csv", "target"}));
}

// A write that fails midway and writes that cannot start must both leave the directory as it was,
// with the earlier export intact and no temporary file beside it.
TEST(ConsoleExportFileTest, AFailedWriteLeavesTheGoodFileAndNoPartOfTheNewOne) {
    testsupport::TempDirectory directory;
    const std::string path = directory.file("calls.csv");
    ASSERT_EQ(writeError(path, "the good file", false), "");

    // A file size limit stands in for a full disk: the write stops part of the way.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit before{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
    // Only the soft limit is lowered. The hard limit stays, so the process may raise the soft one
    // again afterwards without special rights.
    rlimit small = before;
    // The content is 100000 bytes, so at 4096 the write has begun but cannot finish. With the
    // signal ignored, the write reports an error instead of ending the process.
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    // The error is only stored at this point. The limit applies to every file the process writes,
    // so it is lifted before the checks, which may themselves produce output.
    const std::string error = writeError(path, std::string(100000, 'x'), true);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &before), 0);
    EXPECT_NE(error.find("cannot write " + path), std::string::npos) << error;
    EXPECT_NE(error.find("the file there was left as it was"), std::string::npos) << error;
    EXPECT_EQ(contentOf(path), "the good file");
    EXPECT_EQ(namesIn(directory.path()), std::vector<std::string>{"calls.csv"});

    // Targets that fail whatever their content: an existing directory, a file in a directory that
    // does not exist, and a path ending in "..". Replacement is allowed for all three, so the
    // refusal cannot come from the rule about existing files.
    const struct {
        std::string path;
        const char* error;
    } refused[] = {
        {directory.path(), "is a directory"},
        {directory.file("missing/calls.csv"), "cannot write in"},
        {directory.path() + "/..", "names no file"},
    };
    for (const auto& entry : refused) {
        EXPECT_NE(writeError(entry.path, "x", true).find(entry.error), std::string::npos) << entry.path;
    }
    EXPECT_EQ(namesIn(directory.path()), std::vector<std::string>{"calls.csv"});
}

} // namespace
} // namespace console
