// history-console: the console host of the communication history plug-in.
#include "BuiltInExamples.h"
#include "ConsoleHost.h"
#include "ConsoleOptions.h"
#include "Output.h"
#include "PhoneNumbers.h"
#include "Profile.h"
#include "Session.h"
#include "Shell.h"

#include "NerraCoreUtils/FileUtils.h"
#include "mivologger/MivoLogger.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>

namespace {

constexpr int kExitScriptFailed = 1;
constexpr int kExitCannotStart = 2;

/// A fresh directory under the system's temporary folder, removed with everything in it at the end.
class DemoDirectory {
public:
    DemoDirectory() {
        std::error_code unusable;
        const auto temporary = std::filesystem::temp_directory_path(unusable);
        if (unusable) {
            return;
        }
        std::string pattern = (temporary / "history-console-demo-XXXXXX").string();
        if (mkdtemp(pattern.data()) != nullptr) {
            m_path = pattern;
        }
    }
    ~DemoDirectory() {
        if (!m_path.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(m_path, ignored);
        }
    }
    DemoDirectory(const DemoDirectory&) = delete;
    DemoDirectory& operator=(const DemoDirectory&) = delete;

    /// Empty when none could be made.
    const std::string& path() const { return m_path; }

private:
    std::string m_path;
};

/// A script file opened for reading, closed at the end.
class ScriptFile {
public:
    ScriptFile() = default;
    ~ScriptFile() {
        if (m_descriptor >= 0) {
            close(m_descriptor);
        }
    }
    ScriptFile(const ScriptFile&) = delete;
    ScriptFile& operator=(const ScriptFile&) = delete;

    bool open(const std::string& path) {
        m_descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        return m_descriptor >= 0;
    }
    /// -1 when no file is open.
    int descriptor() const { return m_descriptor; }

private:
    int m_descriptor = -1;
};

/// Info lines of the plug-in would mix with the tables on the terminal: only warnings and errors
/// go to standard error unless asked for; a log file gets info lines too.
bool configureLogging(const console::ConsoleOptions& options) {
    mivo::logging::setMinimumLevel(MIVO_LOG_WARNING);
    if (options.logFile) {
        if (!mivo::logging::setLogFile(*options.logFile)) {
            std::cerr << "history-console: cannot write the log file " << *options.logFile << "\n";
            return false;
        }
        mivo::logging::setMinimumLevel(MIVO_LOG_INFO);
    }
    if (options.debug) {
        mivo::logging::setDebugEnabled("*", true);
    }
    if (options.debug || std::getenv("MIVO_LOG_DEBUG") != nullptr) {
        mivo::logging::setMinimumLevel(MIVO_LOG_DEBUG);
    }
    return true;
}

/// Signs in as the jid: the profile's contact of that jid when there is one.
void signInAs(console::Profile& profile, const std::string& jid) {
    console::ProfileContact user{jid, "", {}, {}};
    for (const auto& contact : profile.contacts) {
        if (contact.jid == jid) {
            user = contact;
        }
    }
    profile.user = user;
    profile.config["LocalClientUserJID"] = jid;
}

int fail(const std::string& message) {
    std::cerr << "history-console: " << message << "\n";
    return kExitCannotStart;
}

} // namespace

int main(int argc, char** argv) {
    // Before any thread starts, so that every later thread leaves the interrupts to this one.
    console::installInterruptHandlers();
    const auto parsed = console::parseConsoleOptions(argc, argv);
    if (!parsed.options) {
        std::cerr << "history-console: " << parsed.error << "\n\n" << console::consoleUsage();
        return kExitCannotStart;
    }
    const auto& options = *parsed.options;
    if (options.help) {
        std::cout << console::consoleUsage();
        return 0;
    }
    if (!configureLogging(options)) {
        return kExitCannotStart;
    }

    auto loaded =
        options.profile ? console::loadProfile(*options.profile) : console::parseProfile(console::kSampleProfile);
    if (!loaded.profile) {
        return fail(loaded.error);
    }
    auto profile = *loaded.profile;
    if (options.user) {
        signInAs(profile, *options.user);
    }
    const auto normaliser = console::PhoneNumberNormaliser::create(profile.region, profile.areaCode);
    if (!normaliser) {
        return fail("the profile's region \"" + profile.region + "\" or area code \"" + profile.areaCode +
                    "\" is not one the numbering plan knows");
    }

    std::optional<DemoDirectory> demoDirectory;
    std::optional<std::string> dataDirectory = options.dataDirectory;
    if (options.demo && !dataDirectory) {
        demoDirectory.emplace();
        if (demoDirectory->path().empty()) {
            return fail("cannot make a temporary data directory for the demo");
        }
        dataDirectory = demoDirectory->path();
    }
    if (dataDirectory) {
        NerraCoreUtils::FileUtils::setHistoryRoot(*dataDirectory);
    }
    // The history directory lies inside the root; its parent is the root whatever chose it.
    const std::string dataDirectoryText =
        std::filesystem::path(NerraCoreUtils::FileUtils::getHistoryDirectory()).parent_path().string();

    ScriptFile scriptFile;
    if (options.script && *options.script != "-" && !scriptFile.open(*options.script)) {
        return fail("cannot read the script " + *options.script);
    }

    console::Output output(options.json);
    console::ConsoleHost host(output);
    if (const auto error =
            host.open(profile, *normaliser, options.pluginDirectory.value_or(console::defaultPluginDirectory()));
        !error.empty()) {
        return fail(error);
    }
    host.start();

    console::Session session(host, output, profile, dataDirectoryText);
    const bool interactive = !options.demo && !options.script && isatty(STDIN_FILENO);
    if (options.demo) {
        console::TextLines script(console::kDemoScript);
        console::runScript(session, script, true);
    } else if (interactive) {
        console::runInteractive(session);
    } else {
        console::DescriptorLines script(scriptFile.descriptor() >= 0 ? scriptFile.descriptor() : STDIN_FILENO);
        console::runScript(session, script, options.echo);
    }
    host.shutdown();
    return session.failed && !interactive ? kExitScriptFailed : 0;
}
