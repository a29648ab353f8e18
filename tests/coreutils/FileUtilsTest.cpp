// File names and directories: a user name as one safe file name, the history root, removal that follows no link.
#include "NerraCoreUtils/FileUtils.h"

#include "TempDirectory.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace {

namespace fs = std::filesystem;
using NerraCoreUtils::FileUtils;

// Each 300-character text below escapes to more than the 200-byte limit.
const std::string kLongA(300, 'a');
// Each dot becomes the three bytes "%2E", so this text needs 900 bytes and a cut at an arbitrary
// byte could split an escape. The letters of kLongA stay one byte each.
const std::string kLongDots(300, '.');

// Holds the rules every file name here must meet, whatever the input was. The limit of 200 bytes
// leaves room for the ".sqlite" ending within the 255 bytes that file systems usually allow.
void expectSafeComponent(const std::string& name) {
    EXPECT_FALSE(name.empty());
    EXPECT_LE(name.size(), 200U);
    EXPECT_NE(name, ".");
    EXPECT_NE(name, "..");
    // Allowed bytes run from 0x21 to 0x7E without the two slashes. As unsigned char, a byte such
    // as 0xC3 is printed as 195 and not as -61 where char is signed.
    for (unsigned char c : name) {
        EXPECT_TRUE(c > 0x20 && c < 0x7F && c != '/' && c != '\\') << "byte " << int(c) << " in " << name;
    }
}

TEST(FileUtilsTest, EscapeFileNameGivesOneSafeComponent) {
    struct Case {
        std::string input;
        std::string expected;  // empty: only the safety properties are checked
    };
    // Letters are folded to lower case while the hex digits of an escape stay upper case, as in
    // "alice%40example%2Ecom". The text with a null byte gives its length, 3, because the literal
    // alone would end at that byte.
    const Case cases[] = {
        {"../../etc/passwd", "%2E%2E%2F%2E%2E%2Fetc%2Fpasswd"},
        {"a/b", "a%2Fb"},
        {"..", "%2E%2E"},
        {".", "%2E"},
        {std::string("a\0b", 3), "a%00b"},
        {"tab\there", "tab%09here"},
        {"Alice@Example.COM", "alice%40example%2Ecom"},
        {"J\xC3\xBCrgen", "j%C3%BCrgen"},  // "Jürgen" in UTF-8: bytes escaped one by one
        {"100%", "100%25"},
        {"keep_this-one", "keep_this-one"},
        {kLongA, ""},
        {kLongDots, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input.substr(0, 40));
        const std::string escaped = FileUtils::escapeFileName(c.input);
        expectSafeComponent(escaped);
        if (!c.expected.empty()) {
            EXPECT_EQ(escaped, c.expected);
        }
    }
    // The empty text stands apart from the table: it stays empty, which expectSafeComponent
    // refuses, and an empty expected value there means that the result is not compared.
    EXPECT_EQ(FileUtils::escapeFileName(""), "");
}

TEST(FileUtilsTest, EscapedNamesDifferUnlessTheTextsDifferOnlyInLetterCase) {
    struct Pair {
        std::string a;
        std::string b;
        bool same;
    };
    // "a.b" becomes "a%2Eb", while a written "a%2Eb" becomes "a%252Eb" because the percent sign is
    // escaped too. The long pairs show that the hash must ignore ASCII letter case and cover the
    // text past the cut. The 199 letters in the last pair fit the limit, so they need no hash.
    const Pair pairs[] = {
        {"Alice@Example.com", "alice@example.COM", true},
        {kLongA + "B", kLongA + "b", true},
        {"a.b", "a%2Eb", false},  // an escape written out must not meet the escaped text
        {"a_b", "a-b", false},
        {"a b", "a+b", false},
        {"\xC3\x84", "\xC3\xA4", false},  // "Ä" and "ä": only ASCII letters are folded
        {kLongA + "1", kLongA + "2", false},  // differ past the cut
        {kLongA, kLongA.substr(0, 199), false},
    };
    for (const Pair& pair : pairs) {
        SCOPED_TRACE(pair.a.substr(0, 20) + " / " + pair.b.substr(0, 20));
        EXPECT_EQ(FileUtils::escapeFileName(pair.a) == FileUtils::escapeFileName(pair.b), pair.same);
    }
}

TEST(FileUtilsTest, LongNamesAreCutBetweenEscapesAndEndInAHash) {
    const std::string escaped = FileUtils::escapeFileName(kLongDots);
    // "%h" cannot be part of an ordinary escape, since h is no hex digit, so the first match is
    // the start of the hash.
    const std::size_t marker = escaped.find("%h");
    ASSERT_NE(marker, std::string::npos);
    EXPECT_EQ(escaped.size() - marker, 2U + 16U) << "a 64-bit hash in hex";
    const std::string kept = escaped.substr(0, marker);
    // The marker and hash take 18 of the 200 bytes, which leaves 182. Sixty whole escapes fill 180
    // of them, and a cut at 182 would leave a stray "%2" at the end.
    ASSERT_EQ(kept.size() % 3, 0U) << kept;
    for (std::size_t i = 0; i < kept.size(); i += 3) {
        EXPECT_EQ(kept.substr(i, 3), "%2E");
    }
}

// The history root is static state of FileUtils, shared by the whole test program. Each test
// therefore points it at a temporary directory of its own and clears it afterwards, so that later
// tests do not inherit it.
class HistoryRootTest : public ::testing::Test {
protected:
    void SetUp() override { FileUtils::setHistoryRoot(m_root.path()); }
    void TearDown() override { FileUtils::setHistoryRoot(""); }

    testsupport::TempDirectory m_root;
};

TEST_F(HistoryRootTest, HistoryFileLandsDirectlyInTheHistoryDirectory) {
    const std::string directory = FileUtils::getHistoryDirectory();
    EXPECT_EQ(directory, fs::path(m_root.path()).lexically_normal().string() + "/history");

    const std::string inputs[] = {
        "../../etc/passwd", "a/b", "..", ".", std::string("x\0y", 3), kLongA, "user@example.com",
        "", "/absolute", "%2E%2E", "ok%zz", FileUtils::escapeFileName("Alice@example.com"),
    };
    for (const std::string& input : inputs) {
        SCOPED_TRACE(input.substr(0, 40));
        const fs::path file = FileUtils::getHistoryFileName(input);
        EXPECT_TRUE(file.is_absolute());
        // An exact match of the parent shows that no slash in the input added a level and no ".."
        // removed one.
        EXPECT_EQ(file.parent_path().string(), directory);
        EXPECT_EQ(file.lexically_normal(), file);
        // A bare ".sqlite" for the empty input would fail here, since std::filesystem counts a
        // name with just a leading dot as all stem and no extension.
        EXPECT_EQ(file.extension(), ".sqlite");
        expectSafeComponent(file.stem().string());
    }
}

TEST_F(HistoryRootTest, EscapedNamesAreKeptAndOthersEscaped) {
    const std::string directory = FileUtils::getHistoryDirectory();
    const std::string escaped = FileUtils::escapeFileName("Alice@Example.com");
    // An escaped name passes through unchanged. Escaping it again would turn "%40" into "%2540"
    // and lead to a different file for the same user.
    EXPECT_EQ(FileUtils::getHistoryFileName(escaped), directory + "/" + escaped + ".sqlite");
    EXPECT_EQ(FileUtils::getHistoryFileName("user@example.com"),
              directory + "/" + FileUtils::escapeFileName("user@example.com") + ".sqlite");
    const std::string longEscaped = FileUtils::escapeFileName(kLongA);
    // The same holds for a shortened name, although its "%h" marker is not a normal escape.
    EXPECT_EQ(FileUtils::getHistoryFileName(longEscaped), directory + "/" + longEscaped + ".sqlite");
    // An empty name still has to get some stem, and the test leaves open which one.
    EXPECT_NE(FileUtils::getHistoryFileName(""), directory + "/.sqlite");
}

// Sets or clears an environment variable for the life of the object.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, const std::optional<std::string>& value) : m_name(name) {
        // The old value is copied into a string before set() runs, because the pointer from getenv
        // may no longer be valid once the variable changes. If the variable was not set, m_old
        // stays empty and the destructor unsets it again.
        if (const char* old = std::getenv(name)) {
            m_old = old;
        }
        set(value);
    }
    ~ScopedEnvironment() { set(m_old); }
    // A copy would restore the variable a second time, possibly over a value set since.
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    // No value and an empty string are different requests: the first removes the variable, the
    // second sets it to "". The case with an empty root variable depends on this.
    void set(const std::optional<std::string>& value) {
        if (value) {
            setenv(m_name, value->c_str(), 1);
        } else {
            unsetenv(m_name);
        }
    }
    // Only the pointer is kept, so the name must outlive the object, as the string literals used
    // below do.
    const char* m_name;
    std::optional<std::string> m_old;
};

TEST(FileUtilsTest, HistoryRootComesFromTheSettingThenTheEnvironmentThenTheDataHome) {
    const std::string cwd = fs::current_path().string();
    struct Case {
        const char* what;
        std::string setting;
        std::optional<std::string> rootVariable;
        std::optional<std::string> dataHome;
        std::optional<std::string> home;
        std::string expectedDirectory;
    };
    // The setting and the root variable name the root itself and get just "/history" added,
    // whereas the data home and home cases also get a "communication-history" level. The slash at
    // the end of "/set/root/" must not show up doubled in the result.
    const Case cases[] = {
        {"setting wins", "/set/root/", "/env/root", "/data", "/home/u", "/set/root/history"},
        {"relative setting made absolute", "rel", std::nullopt, std::nullopt, "/home/u", cwd + "/rel/history"},
        {"environment", "", "/env/root", "/data", "/home/u", "/env/root/history"},
        {"data home", "", std::nullopt, "/data", "/home/u", "/data/communication-history/history"},
        {"home", "", std::nullopt, std::nullopt, "/home/u", "/home/u/.local/share/communication-history/history"},
        // An empty root variable counts as unset; a relative data home is not valid and is ignored.
        {"relative data home ignored", "", "", "data", "/home/u",
         "/home/u/.local/share/communication-history/history"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // All three variables are set or removed on every pass, so the environment of whoever runs
        // the test has no influence. The destructors put the old values back before the next case.
        ScopedEnvironment root("MIVO_HISTORY_ROOT", c.rootVariable);
        ScopedEnvironment dataHome("XDG_DATA_HOME", c.dataHome);
        ScopedEnvironment home("HOME", c.home);
        FileUtils::setHistoryRoot(c.setting);
        EXPECT_EQ(FileUtils::getHistoryDirectory(), c.expectedDirectory);
        // The setting outlives the loop pass and wins over the environment, so leaving it in place
        // would hide what the next case or a later test wants to see.
        FileUtils::setHistoryRoot("");
    }
}

TEST(FileUtilsTest, IsDirectoryNeverFollowsALink) {
    testsupport::TempDirectory temp;
    fs::create_directory(temp.file("dir"));
    std::ofstream(temp.file("file")) << "x";
    fs::create_directory_symlink(temp.file("dir"), temp.file("link"));
    struct Case {
        std::string path;
        bool expected;
    };
    // The slash in "link/" matters: path lookup on POSIX systems follows a link when a slash comes
    // after it, so even a check that does not follow links would see the directory. "dir/" must
    // still count as a directory.
    const Case cases[] = {
        {temp.file("dir"), true},
        {temp.file("dir/"), true},
        {temp.file("link"), false},
        {temp.file("link/"), false},
        {temp.file("file"), false},
        {temp.file("missing"), false},
        {"", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FileUtils::isDirectory(c.path), c.expected) << c.path;
    }
}

TEST(FileUtilsTest, CreateParentDirectoryMakesTheWholeChain) {
    testsupport::TempDirectory temp;
    // All missing levels are made but the last component is not, since it names the file that is
    // to be created later.
    EXPECT_TRUE(FileUtils::createParentDirectory(temp.file("a/b/c/history.sqlite")));
    EXPECT_TRUE(fs::is_directory(temp.file("a/b/c")));
    EXPECT_FALSE(fs::exists(temp.file("a/b/c/history.sqlite")));
    EXPECT_TRUE(FileUtils::createParentDirectory(temp.file("a/b/c/history.sqlite"))) << "already there";

    std::ofstream(temp.file("plain")) << "x";
    // A plain file stands where a directory is needed, so the chain cannot be made and the call
    // must report failure.
    EXPECT_FALSE(FileUtils::createParentDirectory(temp.file("plain/sub/history.sqlite")));
}

// A tree with files, a nested folder, and links to a folder and a file outside of it.
class RemoveDirectoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(m_temp.file("outside/deep"));
        std::ofstream(m_temp.file("outside/keep.txt")) << "keep";
        std::ofstream(m_temp.file("outside/deep/keep.txt")) << "keep";
        makeTree();
        fs::create_directory_symlink(m_temp.file("tree"), m_temp.file("tree-link"));
    }

    // Kept apart from SetUp so that a test can build the tree again after removing it. It must run
    // only while the tree is gone, because creating a link that already exists throws.
    void makeTree() {
        fs::create_directories(m_temp.file("tree/nested/more"));
        std::ofstream(m_temp.file("tree/history.sqlite")) << "data";
        std::ofstream(m_temp.file("tree/nested/more/file")) << "data";
        // A removal that went through this link would delete the files in outside, which
        // expectOutsideUntouched would then find missing at one or both depths.
        fs::create_directory_symlink(m_temp.file("outside"), m_temp.file("tree/nested/to-outside"));
        fs::create_symlink(m_temp.file("outside/keep.txt"), m_temp.file("tree/to-file"));
    }

    void expectOutsideUntouched() {
        EXPECT_TRUE(fs::exists(m_temp.file("outside/keep.txt")));
        EXPECT_TRUE(fs::exists(m_temp.file("outside/deep/keep.txt")));
    }

    testsupport::TempDirectory m_temp;
};

TEST_F(RemoveDirectoryTest, RemovesTheTreeAndOnlyTheLinksInsideIt) {
    for (const char* suffix : {"", "/", "//"}) {
        // symlink_status looks at the name itself and not at what a link points to, so even a
        // dangling link would count as present. The first pass uses the tree from SetUp and the
        // later ones rebuild it.
        if (!fs::exists(fs::symlink_status(m_temp.file("tree")))) {
            makeTree();
        }
        SCOPED_TRACE(std::string("path ends in \"") + suffix + "\"");
        EXPECT_TRUE(FileUtils::removeDirectory(m_temp.file("tree") + suffix));
        EXPECT_FALSE(fs::exists(fs::symlink_status(m_temp.file("tree"))));
        expectOutsideUntouched();
    }
}

TEST_F(RemoveDirectoryTest, RefusesATopDirectoryThatIsALink) {
    for (const char* suffix : {"", "/"}) {
        SCOPED_TRACE(std::string("path ends in \"") + suffix + "\"");
        // With the slash added, the path would resolve to the real tree, so the link has to be
        // recognised in both spellings. The checks below make sure that neither the link nor the
        // tree behind it has lost anything.
        EXPECT_FALSE(FileUtils::removeDirectory(m_temp.file("tree-link") + suffix));
        EXPECT_TRUE(fs::is_symlink(m_temp.file("tree-link")));
        EXPECT_TRUE(fs::exists(m_temp.file("tree/history.sqlite")));
        EXPECT_TRUE(fs::exists(m_temp.file("tree/nested/more/file")));
        expectOutsideUntouched();
    }
}

TEST_F(RemoveDirectoryTest, RefusesWhatIsNoDirectoryAndTakesAMissingOneAsGone) {
    EXPECT_FALSE(FileUtils::removeDirectory(m_temp.file("tree/history.sqlite")));
    EXPECT_TRUE(fs::exists(m_temp.file("tree/history.sqlite")));
    // "tree/nested/.." resolves to tree itself, so accepting it would remove more than the path's
    // last component suggests. The check at the end confirms that the tree is still whole.
    EXPECT_FALSE(FileUtils::removeDirectory(m_temp.file("tree/nested/..")));
    EXPECT_FALSE(FileUtils::removeDirectory(""));
    // A missing directory counts as success because the wanted state is already there, even when
    // its parent is missing as well. The empty path above names nothing and is refused.
    EXPECT_TRUE(FileUtils::removeDirectory(m_temp.file("missing")));
    EXPECT_TRUE(FileUtils::removeDirectory(m_temp.file("missing/deeper")));
    EXPECT_TRUE(fs::exists(m_temp.file("tree/nested/more/file")));
}

} // namespace
