// MIVO_LOG and MIVO_LOG_AT: a message composed only when its record is written, and the function,
// file and line a record names.
#include "mivologger/LogCapture.h"
#include "mivologger/MivoLogger.h"

#include "LoggingSettings.h"
#include "TempDirectory.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <ostream>
#include <string>

namespace {

using mivo::logging::LogCapture;

using loggertest::LoggingSettings;

/// A message part that counts how often it is written into a message.
struct CountedPart {
    // Points at a counter the test owns, because the operator gets the part as const and could not
    // change a count held inside it.
    int* composed;
};

std::ostream& operator<<(std::ostream& out, const CountedPart& part) {
    ++*part.composed;
    return out << "counted";
}

using testsupport::readFile;

// constinit makes the compiler refuse an initializer that would have to run at start-up, so both
// sources are ready before any dynamic initialization.
constinit mivo::logging::LogSource kOwnFileLog{"MacroTestOwnFile"};
// The second argument is the file name its records carry. The source above has none, and its
// records carry the name of this test file.
constinit mivo::logging::LogSource kNamedFileLog{"MacroTestNamedFile", "src/component/Component"};
using ComponentScope = mivo::logging::LogScope<"ns::Component">;

TEST(MivoLogMacroTest, TheMessageIsComposedOnlyWhenTheRecordIsWritten) {
    struct Case {
        const char* name;
        int level;
        int minimumLevel;
        bool debugOn;
        bool captureLive;
        bool written;  // composed once and found in the log file or the capture
    };
    // Debug goes by its switch and not by the minimum: the second case writes a DEBUG record
    // although the minimum is ERROR. The first case shows that a live capture does not make up for
    // a switch that is off.
    const Case cases[] = {
        {"debug, switch off", MIVO_LOG_DEBUG, MIVO_LOG_DEBUG, false, true, false},
        {"debug, switch on", MIVO_LOG_DEBUG, MIVO_LOG_ERROR, true, false, true},
        {"info below the minimum", MIVO_LOG_INFO, MIVO_LOG_WARNING, false, false, false},
        // A live capture gets every level, so its records are composed whatever the minimum.
        {"info below the minimum, captured", MIVO_LOG_INFO, MIVO_LOG_WARNING, false, true, true},
        {"error at the minimum", MIVO_LOG_ERROR, MIVO_LOG_ERROR, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Made anew for each case, so that the level, switch and log file of one case do not reach
        // the next.
        LoggingSettings restore;
        testsupport::TempDirectory directory;
        const std::string logFile = directory.file("macro.log");
        ASSERT_TRUE(mivo::logging::setLogFile(logFile));
        mivo::logging::setMinimumLevel(c.minimumLevel);
        mivo::logging::setDebugEnabled("MacroTestOwnFile", c.debugOn);
        // Optional, because a live capture by itself gets an info record composed, which would
        // spoil the cases that expect none.
        std::optional<LogCapture> capture;
        if (c.captureLive) {
            capture.emplace();
        }

        int composed = 0;
        MIVO_LOG(kOwnFileLog, c.level, ComponentScope::function<"run">, "part " << CountedPart{&composed});

        // The count shows a message composed for nothing or composed twice, which a search of the
        // written text would miss.
        EXPECT_EQ(composed, c.written ? 1 : 0);
        // With a capture live the file is no guide: the captured info record is below the WARNING
        // minimum and stays out of it.
        const bool found = capture ? capture->contains("part counted")
                                   : readFile(logFile).find("part counted") != std::string::npos;
        EXPECT_EQ(found, c.written);
    }
}

TEST(MivoLogMacroTest, ARecordNamesItsQualifiedFunctionAndItsFileAndLine) {
    LogCapture capture;
    // The call must stay on the very next line, or this number no longer names it.
    const int ownLine = __LINE__ + 1;
    MIVO_LOG(kOwnFileLog, MIVO_LOG_WARNING, ComponentScope::function<"run">, "own file");
    // The record must carry the given 615 and not the line on which this call stands.
    MIVO_LOG_AT(kNamedFileLog, 615, MIVO_LOG_WARNING, ComponentScope::function<"stop">, "named file");

    const auto own = capture.withMessage("own file");
    ASSERT_EQ(own.size(), 1u);
    EXPECT_EQ(own[0].logger, "MacroTestOwnFile");
    EXPECT_EQ(own[0].function, "ns::Component::run");
    EXPECT_EQ(own[0].file, "MivoLogMacroTest.cpp") << "the file's name, without its directories";
    EXPECT_EQ(own[0].line, ownLine);
    const auto named = capture.withMessage("named file");
    ASSERT_EQ(named.size(), 1u);
    EXPECT_EQ(named[0].logger, "MacroTestNamedFile");
    EXPECT_EQ(named[0].function, "ns::Component::stop");
    EXPECT_EQ(named[0].file, "src/component/Component");
    EXPECT_EQ(named[0].line, 615);
}

} // namespace
