#include "mivologger/LogCapture.h"
#include "mivologger/MivoLogger.h"

#include "TempDirectory.h"

#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using mivo::logging::LogCapture;
using mivo::logging::LogRecord;

std::string readFile(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// Puts the process-wide logging settings back as a test found them.
class LoggingSettings {
public:
    ~LoggingSettings() {
        mivo::logging::setMinimumLevel(MIVO_LOG_INFO);
        mivo::logging::setDebugEnabled("*", false);
        mivo::logging::setLogToStandardError();
    }
};

TEST(LogCaptureTest, KeepsEachWrittenRecordExactlyAndOnlyWhileItExists) {
    MivoLoggerHandle logger = MivoLogger_getLogger("CaptureTest");
    MivoLog(logger, MIVO_LOG_ERROR, "before.cpp", 1, "f", "written before any capture");

    auto first = std::make_unique<LogCapture>();
    MivoLog(logger, MIVO_LOG_WARNING, "dir/Source.cpp", 42, "ns::Class::operation", "first message");
    LogCapture second;
    MivoLog(logger, MIVO_LOG_ERROR, "dir/Source.cpp", 43, "ns::Class::operation", "second message");
    first.reset();
    MivoLog(logger, MIVO_LOG_INFO, "dir/Source.cpp", 44, "ns::Class::other", "third message");

    const std::vector<LogRecord> records = second.records();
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
    mivo::logging::setMinimumLevel(MIVO_LOG_ERROR);  // keep standard error quiet
    LogCapture capture;

    std::array<std::thread, kThreads> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads[t] = std::thread([logger, t] {
            for (int i = 0; i < kRecordsEach; ++i) {
                MivoLog(logger, MIVO_LOG_INFO, "threads.cpp", i, "worker", std::to_string(t));
            }
        });
    }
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
    MivoLoggerHandle alphaAgain = MivoLogger_getLogger("DebugSwitchAlpha");
    MivoLoggerHandle beta = MivoLogger_getLogger("DebugSwitchBeta");

    struct Step {
        const char* name;
        bool enabled;
        bool alphaOn;
        bool betaOn;
    };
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
    const std::string stamp = R"(^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3} )";
    EXPECT_TRUE(std::regex_search(
        lines[0], std::regex(stamp + R"(ERROR FileTest \[\d+\] MivoUnified::Thing::run: it broke \(Thing\.cpp:7\)$)")))
        << lines[0];
    EXPECT_TRUE(std::regex_search(
        lines[1], std::regex(stamp + R"(WARNING FileTest \[\d+\] MivoUnified::Thing::run: careful \(Thing\.cpp:9\)$)")))
        << lines[1];
    EXPECT_EQ(capture.records().size(), 3U);
}

TEST(MivoLoggerTest, LogFileThatCannotBeOpenedIsRefusedAndLoggingGoesOn) {
    LoggingSettings restore;
    testsupport::TempDirectory directory;
    std::ofstream(directory.file("plain-file")) << "not a directory";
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
    ASSERT_TRUE(mivo::logging::setLogFile(logFile, 1024, 2));
    MivoLoggerHandle logger = MivoLogger_getLogger("RotationTest");
    const std::string message(200, 'x');
    for (int i = 0; i < 20; ++i) {
        MivoLog(logger, MIVO_LOG_INFO, "a.cpp", i, "f", message);
    }
    EXPECT_LE(readFile(logFile).size(), 1024U);
    EXPECT_FALSE(readFile(directory.file("rotating.1.log")).empty());
    EXPECT_FALSE(readFile(directory.file("rotating.2.log")).empty());
    EXPECT_TRUE(readFile(directory.file("rotating.3.log")).empty()) << "only two old files are kept";
}

} // namespace
