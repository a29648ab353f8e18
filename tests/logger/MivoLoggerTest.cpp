// The logger: captures, debug switches, the two outputs (standard error and a rotating file), one
// line per record.
#include "mivologger/LogCapture.h"
#include "mivologger/MivoLogger.h"

#include "LoggingSettings.h"
#include "TempDirectory.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using mivo::logging::LogCapture;
using mivo::logging::LogRecord;

using testsupport::readFile;

// The tests here send records through MivoLog and read them back from the logger's three ends: an
// in-memory LogCapture, standard error and a rotating file. Level, debug switches and output
// belong to the whole process, so a test that changes them first declares a LoggingSettings, whose
// destructor then runs after those of the capture and the temporary directory. File checks read
// the log right after the last MivoLog call, so they rely on a record being in the file once that
// call returns. linesOf turns such a file into one string per record, and a final line feed adds
// no empty line.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

using loggertest::LoggingSettings;

/// Standard error goes to a file while this lives.
class StandardErrorToFile {
public:
    // The copy of the old descriptor is taken in the initializer, before dup2 replaces it.
    // Flushing first sends text still buffered to the old target, not into the file. Descriptor 2
    // keeps the file open after the local descriptor is closed.
    explicit StandardErrorToFile(const std::string& path) : m_saved(::dup(STDERR_FILENO)) {
        std::fflush(stderr);
        const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ::dup2(file, STDERR_FILENO);
        ::close(file);
    }
    // Flush before switching back, or text buffered during the redirect would land on the real
    // standard error and be missing from the file.
    ~StandardErrorToFile() {
        std::fflush(stderr);
        ::dup2(m_saved, STDERR_FILENO);
        ::close(m_saved);
    }
    // A copy would restore and close the same saved descriptor a second time.
    StandardErrorToFile(const StandardErrorToFile&) = delete;
    StandardErrorToFile& operator=(const StandardErrorToFile&) = delete;

private:
    // Owned duplicate of the original standard error, closed once it has been put back.
    int m_saved;
};

// Two captures with overlapping lives: each record must reach the captures alive at that moment,
// and ending one must not disturb the other.
TEST(LogCaptureTest, KeepsEachWrittenRecordExactlyAndOnlyWhileItExists) {
    MivoLoggerHandle logger = MivoLogger_getLogger("CaptureTest");
    MivoLog(logger, MIVO_LOG_ERROR, "before.cpp", 1, "f", "written before any capture");

    // Held by pointer so that it can end before the second capture, which scope order alone would
    // not allow.
    auto first = std::make_unique<LogCapture>();
    MivoLog(logger, MIVO_LOG_WARNING, "dir/Source.cpp", 42, "ns::Class::operation", "first message");
    LogCapture second;
    MivoLog(logger, MIVO_LOG_ERROR, "dir/Source.cpp", 43, "ns::Class::operation", "second message");
    // The older capture goes while the newer one lives; the third message must still reach the
    // newer one.
    first.reset();
    MivoLog(logger, MIVO_LOG_INFO, "dir/Source.cpp", 44, "ns::Class::other", "third message");

    const std::vector<LogRecord> records = second.records();
    // Four records were written, but the first two came before this capture existed.
    ASSERT_EQ(records.size(), 2U);
    EXPECT_EQ(records[0].logger, "CaptureTest");
    EXPECT_EQ(records[0].level, MIVO_LOG_ERROR);
    EXPECT_EQ(records[0].file, "dir/Source.cpp");
    EXPECT_EQ(records[0].line, 43);
    EXPECT_EQ(records[0].function, "ns::Class::operation");
    EXPECT_EQ(records[0].message, "second message");
    EXPECT_EQ(records[1].message, "third message");

    EXPECT_EQ(second.withMessage("third").size(), 0U) << "withMessage matches whole messages only";
    EXPECT_EQ(second.withMessage("third message").size(), 1U);
    EXPECT_TRUE(second.contains("hird mess"));
    second.clear();
    EXPECT_TRUE(second.records().empty());
}

TEST(LogCaptureTest, KeepsRecordsFromManyThreads) {
    constexpr int kThreads = 4;
    constexpr int kRecordsEach = 100;
    MivoLoggerHandle logger = MivoLogger_getLogger("CaptureThreadsTest");
    LoggingSettings restore;
    // The INFO records below fall under this level, so they stay off the output while the capture
    // still receives them.
    mivo::logging::setMinimumLevel(MIVO_LOG_ERROR);  // keep standard error quiet
    LogCapture capture;

    std::array<std::thread, kThreads> threads;
    for (int t = 0; t < kThreads; ++t) {
        // The thread number is copied in, since the loop changes t while the threads run. It is
        // also the message, which lets the checks below count the records of each thread.
        threads[t] = std::thread([logger, t] {
            for (int i = 0; i < kRecordsEach; ++i) {
                MivoLog(logger, MIVO_LOG_INFO, "threads.cpp", i, "worker", std::to_string(t));
            }
        });
    }
    // All writers must be done before counting: 4 threads with 100 records each make 400.
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(capture.records().size(), static_cast<std::size_t>(kThreads * kRecordsEach));
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(capture.withMessage(std::to_string(t)).size(), static_cast<std::size_t>(kRecordsEach));
    }
}

// Debug is switched per logger name; "*" switches every name and clears earlier per-name settings.
TEST(MivoLoggerTest, DebugIsSwitchedPerLoggerName) {
    LoggingSettings restore;
    MivoLoggerHandle alpha = MivoLogger_getLogger("DebugSwitchAlpha");
    // A second handle for the same name must follow the same switch as the first.
    MivoLoggerHandle alphaAgain = MivoLogger_getLogger("DebugSwitchAlpha");
    MivoLoggerHandle beta = MivoLogger_getLogger("DebugSwitchBeta");

    struct Step {
        const char* name;
        bool enabled;
        bool alphaOn;
        bool betaOn;
    };
    // The steps build on each other, so their order matters. After "*" turns both on, switching
    // Beta off leaves Alpha on; "*" off then clears both, and switching Beta on at the end must
    // not bring Alpha back.
    const Step steps[] = {
        {"DebugSwitchAlpha", true, true, false},
        {"*", true, true, true},
        {"DebugSwitchBeta", false, true, false},
        {"*", false, false, false},
        {"DebugSwitchBeta", true, false, true},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(std::string(step.name) + (step.enabled ? " on" : " off"));
        mivo::logging::setDebugEnabled(step.name, step.enabled);
        EXPECT_EQ(MivoLog_isDebugEnabled(alpha), step.alphaOn);
        EXPECT_EQ(MivoLog_isDebugEnabled(alphaAgain), step.alphaOn) << "one name, one switch";
        EXPECT_EQ(MivoLog_isDebugEnabled(beta), step.betaOn);
    }

    // A switch set before the logger is first asked for applies to it.
    mivo::logging::setDebugEnabled("DebugSwitchLater", true);
    EXPECT_TRUE(MivoLog_isDebugEnabled(MivoLogger_getLogger("DebugSwitchLater")));
    // A null handle is allowed here and counts as debug off.
    EXPECT_FALSE(MivoLog_isDebugEnabled(nullptr));
}

TEST(MivoLoggerTest, DebugRecordsGoOutOnlyWhenTheirLoggerIsSwitchedOn) {
    LoggingSettings restore;
    testsupport::TempDirectory directory;
    const std::string logFile = directory.file("debug.log");
    ASSERT_TRUE(mivo::logging::setLogFile(logFile));
    MivoLoggerHandle on = MivoLogger_getLogger("DebugOutputOn");
    MivoLoggerHandle off = MivoLogger_getLogger("DebugOutputOff");
    mivo::logging::setDebugEnabled("DebugOutputOn", true);
    LogCapture capture;

    MivoLog(on, MIVO_LOG_DEBUG, "a.cpp", 1, "f", "debug from the switched-on logger");
    MivoLog(off, MIVO_LOG_DEBUG, "a.cpp", 2, "f", "debug from the switched-off logger");

    // A debug record whose logger is switched off does not even reach the capture, unlike a record
    // that is merely below the minimum level.
    EXPECT_TRUE(capture.contains("switched-on"));
    EXPECT_FALSE(capture.contains("switched-off"));
    const std::string written = readFile(logFile);
    EXPECT_NE(written.find("debug from the switched-on logger"), std::string::npos);
    EXPECT_EQ(written.find("switched-off"), std::string::npos);
}

// One line per record with time, level, logger, thread, function and message; records below the
// minimum level stay out of the file but are still captured.
TEST(MivoLoggerTest, LogFileGetsOneLinePerRecordAtOrAboveTheMinimumLevel) {
    LoggingSettings restore;
    testsupport::TempDirectory directory;
    const std::string logFile = directory.file("logs/host.log");
    ASSERT_TRUE(mivo::logging::setLogFile(logFile));
    mivo::logging::setMinimumLevel(MIVO_LOG_WARNING);
    MivoLoggerHandle logger = MivoLogger_getLogger("FileTest");
    LogCapture capture;

    MivoLog(logger, MIVO_LOG_ERROR, "src/Thing.cpp", 7, "MivoUnified::Thing::run", "it broke");
    MivoLog(logger, MIVO_LOG_INFO, "src/Thing.cpp", 8, "MivoUnified::Thing::run", "just so you know");
    MivoLog(logger, MIVO_LOG_WARNING, "src/Thing.cpp", 9, "MivoUnified::Thing::run", "careful");

    const std::vector<std::string> lines = linesOf(readFile(logFile));
    ASSERT_EQ(lines.size(), 2U);
    // Date and time to the millisecond, anchored at the line start so that nothing may come before
    // it.
    const std::string stamp = R"(^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3} )";
    EXPECT_TRUE(std::regex_search(
        lines[0], std::regex(stamp + R"(ERROR FileTest \[\d+\] MivoUnified::Thing::run: it broke \(Thing\.cpp:7\)$)")))
        << lines[0];
    EXPECT_TRUE(std::regex_search(
        lines[1], std::regex(stamp + R"(WARNING FileTest \[\d+\] MivoUnified::Thing::run: careful \(Thing\.cpp:9\)$)")))
        << lines[1];
    EXPECT_EQ(capture.records().size(), 3U);
}

// Outside text (display names, numbers, file contents) reaches messages: whatever it holds, a
// record stays one line on either output, and what it holds can be read back without ambiguity.
TEST(MivoLoggerTest, EachOutputWritesARecordAsOneLineWithControlsAndBadBytesEscaped) {
    // The message is what goes in, written is the text expected on the output, and name only
    // labels a failure.
    struct Case {
        const char* name;
        std::string message;
        std::string written;
    };
    // In the written column a doubled backslash is one real backslash, so a line feed comes out as
    // the two characters \n. The NUL is appended as a char because a string built from a literal
    // would end there. U+0085, U+2028 and U+2029 are valid UTF-8 but are escaped too, as some
    // readers break lines at them. The invalid bytes include an overlong form, a surrogate, a
    // value above U+10FFFF and a sequence cut short.
    const Case cases[] = {
        {"a line feed cannot start a forged record", "first\n2024-01-01 00:00:00.000 ERROR Forged [1] f: fake",
         "first\\n2024-01-01 00:00:00.000 ERROR Forged [1] f: fake"},
        {"carriage return and tab", "a\r\nb\tc", "a\\r\\nb\\tc"},
        {"a backslash is doubled, so an escape cannot be faked", "C:\\n is not a line feed",
         "C:\\\\n is not a line feed"},
        {"other C0 controls and DEL", std::string("bell\a esc\x1b[31m nul") + '\0' + "del\x7f",
         "bell\\x07 esc\\x1b[31m nul\\x00del\\x7f"},
        {"valid UTF-8 stays readable", "Zo\u00eb Brandt \u2013 \u6771\u4eac \U0001F600",
         "Zo\u00eb Brandt \u2013 \u6771\u4eac \U0001F600"},
        {"C1 controls and line separators", "nel\xc2\x85 ls\xe2\x80\xa8 ps\xe2\x80\xa9",
         "nel\\xc2\\x85 ls\\xe2\\x80\\xa8 ps\\xe2\\x80\\xa9"},
        {"invalid UTF-8, byte by byte", "\xff \x80 \xc0\xaf \xed\xa0\x80 \xf4\x90\x80\x80 cut\xe2\x82",
         "\\xff \\x80 \\xc0\\xaf \\xed\\xa0\\x80 \\xf4\\x90\\x80\\x80 cut\\xe2\\x82"},
    };
    // Everything is made anew inside the loop, so the file pass has put the settings back before
    // the standard error pass starts.
    for (const bool toFile : {true, false}) {
        SCOPED_TRACE(toFile ? "rotating file" : "standard error");
        LoggingSettings restore;
        testsupport::TempDirectory directory;
        const std::string path = directory.file("records.log");
        // A pointer, so that the redirect exists only in the standard error pass and can end
        // before the file is read.
        std::unique_ptr<StandardErrorToFile> redirect;
        if (toFile) {
            ASSERT_TRUE(mivo::logging::setLogFile(path));
        } else {
            mivo::logging::setLogToStandardError();
            redirect = std::make_unique<StandardErrorToFile>(path);
        }
        LogCapture capture;
        MivoLoggerHandle logger = MivoLogger_getLogger("EscapeTest");
        for (std::size_t i = 0; i < std::size(cases); ++i) {
            // Line numbers from 1: a record at line 0 is written without its place.
            MivoLog(logger, MIVO_LOG_WARNING, "src/Escape.cpp", static_cast<int>(i + 1), "ns::f", cases[i].message);
        }
        // The other texts of a record are written the same way.
        MivoLog(MivoLogger_getLogger("Name\nwith a break"), MIVO_LOG_WARNING, "src/Esc\nape.cpp", 99,
                "ns::g\r\nERROR", "last");
        // Flushes and restores standard error before the file is read; in the file pass the
        // pointer is empty and this does nothing.
        redirect.reset();

        const std::vector<std::string> lines = linesOf(readFile(path));
        // Seven cases and the last record make eight lines; a single unescaped line feed would
        // make more.
        ASSERT_EQ(lines.size(), std::size(cases) + 1);
        for (std::size_t i = 0; i < std::size(cases); ++i) {
            // Case i was logged at line i + 1, so the first must end in (Escape.cpp:1).
            EXPECT_NE(lines[i].find("ns::f: " + cases[i].written + " (Escape.cpp:" + std::to_string(i + 1) + ")"),
                      std::string::npos)
                << cases[i].name << ": " << lines[i];
        }
        // The logger name, the function and the file name need the same escaping as the message,
        // as each could break the line too.
        EXPECT_NE(lines.back().find(" Name\\nwith a break ["), std::string::npos) << lines.back();
        EXPECT_NE(lines.back().find("] ns::g\\r\\nERROR: last (Esc\\nape.cpp:99)"), std::string::npos)
            << lines.back();

        // Escaping belongs to the outputs: the capture must hold the raw text, line feeds
        // included.
        const std::vector<LogRecord> records = capture.records();
        ASSERT_EQ(records.size(), std::size(cases) + 1);
        for (std::size_t i = 0; i < std::size(cases); ++i) {
            EXPECT_EQ(records[i].message, cases[i].message) << "captures keep the text as given: " << cases[i].name;
        }
        EXPECT_EQ(records.back().function, "ns::g\r\nERROR");
    }
}

TEST(MivoLoggerTest, LogFileThatCannotBeOpenedIsRefusedAndLoggingGoesOn) {
    LoggingSettings restore;
    testsupport::TempDirectory directory;
    // A regular file where the log path needs a directory makes opening fail whatever the user's
    // permissions.
    std::ofstream(directory.file("plain-file")) << "not a directory";
    // Must exist before the failing calls, because the failure is reported as a log record.
    LogCapture capture;

    EXPECT_FALSE(mivo::logging::setLogFile(directory.file("plain-file/host.log")));
    EXPECT_FALSE(mivo::logging::setLogFile(""));
    EXPECT_TRUE(capture.contains("plain-file/host.log")) << "the failure is reported";

    MivoLog(MivoLogger_getLogger("AfterFailure"), MIVO_LOG_INFO, "a.cpp", 1, "f", "still logging");
    EXPECT_TRUE(capture.contains("still logging"));
}

TEST(MivoLoggerTest, LogFileRotatesAtItsSizeLimit) {
    LoggingSettings restore;
    testsupport::TempDirectory directory;
    const std::string logFile = directory.file("rotating.log");
    // At most 1024 bytes per file and two old files beside the current one.
    ASSERT_TRUE(mivo::logging::setLogFile(logFile, 1024, 2));
    MivoLoggerHandle logger = MivoLogger_getLogger("RotationTest");
    const std::string message(200, 'x');
    // Twenty messages of 200 characters are 4000 bytes before any prefix, which needs at least
    // four files of 1024. That is one more than may be kept, so the oldest has to go.
    for (int i = 0; i < 20; ++i) {
        MivoLog(logger, MIVO_LOG_INFO, "a.cpp", i, "f", message);
    }
    EXPECT_LE(readFile(logFile).size(), 1024U);
    EXPECT_FALSE(readFile(directory.file("rotating.1.log")).empty());
    EXPECT_FALSE(readFile(directory.file("rotating.2.log")).empty());
    // Relies on readFile giving empty text for a file that does not exist.
    EXPECT_TRUE(readFile(directory.file("rotating.3.log")).empty()) << "only two old files are kept";
}

// The records name the user's contacts: a log file the logger makes is 0600 whatever the umask,
// also each one a rotation starts; a file that was there keeps the mode its owner gave it.
TEST(MivoLoggerTest, LogFilesItMakesAreReadableByTheUserAlone) {
    LoggingSettings restore;
    testsupport::TempDirectory directory;
    // The mask drops the file type from st_mode and leaves the permission bits with set-id and
    // sticky.
    const auto modeOf = [](const std::string& path) {
        struct stat info {};
        EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
        return info.st_mode & 07777;
    };
    const std::string kept = directory.file("kept.log");
    std::ofstream(kept) << "";
    // Set explicitly, because the mode the stream created the file with depends on the umask of
    // the test run.
    ASSERT_EQ(::chmod(kept.c_str(), 0644), 0);
    // Under 022 a file created with the usual 0666 would end up 0644, so a result of 0600 can only
    // come from the logger. The umask is process-wide, so the old one is kept to be put back.
    const mode_t saved = ::umask(022);
    ASSERT_TRUE(mivo::logging::setLogFile(kept));
    const std::string made = directory.file("made.log");
    ASSERT_TRUE(mivo::logging::setLogFile(made, 1024, 1));
    MivoLoggerHandle logger = MivoLogger_getLogger("PrivateFileTest");
    // Ten records of over 200 bytes pass the 1024 limit, so at least one rotation happens and
    // made.log is by then a file that a rotation started.
    for (int i = 0; i < 10; ++i) {
        MivoLog(logger, MIVO_LOG_INFO, "a.cpp", i, "f", std::string(200, 'x'));
    }
    ::umask(saved);
    // Opening an existing file as the log must not tighten or widen its mode.
    EXPECT_EQ(modeOf(kept), 0644u);
    EXPECT_EQ(modeOf(made), 0600u);
    EXPECT_EQ(modeOf(directory.file("made.1.log")), 0600u) << "the rotated file";
}

} // namespace
