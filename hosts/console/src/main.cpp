// history-console: the console host of the communication history plug-in.
#include "BuiltInExamples.h"
#include "ConsoleHost.h"
#include "ConsoleOptions.h"
#include "Output.h"
#include "PhoneNumbers.h"
#include "ProfileServices.h"
#include "Profile.h"
#include "HistoryFiles.h"
#include "ListedHistory.h"
#include "NumberKeys.h"
#include "Session.h"
#include "Shell.h"
#include "StoredHistory.h"
#include "TextWidth.h"
#include "TimeText.h"

#include "NerraCoreUtils/FileUtils.h"
#include "NerraCoreUtils/HistoryLocation.h"
#include "mivologger/MivoLogger.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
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

int fail(const std::string& message) {
    std::cerr << "history-console: " << console::printable(message) << "\n";
    return kExitCannotStart;
}

/// The user whose history the plug-in opens: the configured one, else the plug-in's placeholder
/// for a client with nobody signed in.
std::string historyUser(const console::Profile& profile) {
    const auto user = profile.config.find("LocalClientUserJID");
    return user == profile.config.end() || user->second.empty() ? "unknown-user@localhost.invalid" : user->second;
}

std::string historyFileOf(const std::string& user) {
    return NerraCoreUtils::FileUtils::getHistoryFileName(NerraCoreUtils::FileUtils::escapeFileName(user));
}

bool exists(const std::string& path) {
    std::error_code error;
    return std::filesystem::exists(path, error);
}

/// What a data directory that holds no history of the user may have been meant as: the history
/// directory itself given as the root, or another user's name.
std::string hintFor(const std::string& dataDirectory, const std::string& historyDirectory) {
    if (!console::historyFiles(dataDirectory).empty()) {
        return dataDirectory + " holds history files itself: it is a history directory; its data directory is " +
               std::filesystem::path(dataDirectory).parent_path().string();
    }
    const auto files = console::historyFiles(historyDirectory);
    return files.empty() ? "it holds no histories" : "histories there: " + console::usersText(files);
}

/// The first document of a JSON session: which history it shows and what opening it found.
void reportOpened(console::Session& session, const std::string& user) {
    if (!session.output.json()) {
        return;
    }
    nlohmann::ordered_json document{{"event", "opened"},
                                    {"mode", session.host ? "plugin" : "read-only"},
                                    {"user", user},
                                    {"historyFile", session.historyFile},
                                    {"created", session.opening.created}};
    if (!session.opening.keptAs.empty()) {
        document["keptAs"] = session.opening.keptAs;
        document["damage"] = session.opening.reason;
    }
    if (!session.opening.unwritable.empty()) {
        document["unwritable"] = session.opening.unwritable;
    }
    session.output.document(document);
}

/// The calls and the chats a start of the plug-in keeps of each (it sets the store's cap).
constexpr std::size_t kStartCap = 250;

/// How many events of the history a start of the plug-in would remove (0 when none, or when the
/// file cannot be read now, which the start then reports).
std::size_t removedByStart(const std::string& historyFile) {
    if (!exists(historyFile)) {
        return 0;
    }
    std::string ignored;
    const auto stored = console::StoredHistory::open(historyFile, ignored);
    if (!stored) {
        return 0;
    }
    const auto counts = stored->counts();
    if (!counts) {
        return 0;
    }
    const auto beyondCap = [](std::size_t count) { return count > kStartCap ? count - kStartCap : 0; };
    return beyondCap(counts->calls) + beyondCap(counts->chats);
}

/// True when the plug-in may start: it removes nothing, --trim allows it, or the user agreed at
/// the terminal. Otherwise says why, on standard error and (with --json) as a document.
bool mayStart(const console::ConsoleOptions& options, console::Output& output, const std::string& historyFile) {
    const std::size_t removed = options.trim ? 0 : removedByStart(historyFile);
    if (removed == 0) {
        return true;
    }
    const std::string why = "the history " + historyFile + " holds more than the " + std::to_string(kStartCap) +
                            " calls or chats a start keeps: starting the plug-in would remove " +
                            std::to_string(removed) + " events";
    if (!options.script && !options.demo && isatty(STDIN_FILENO) && isatty(STDERR_FILENO)) {
        std::cerr << "history-console: " << why << ".\nUse --read-only to look without changing anything.\n"
                  << "Remove them and start? [y/N] " << std::flush;
        std::string answer;
        if (std::getline(std::cin, answer) && (answer == "y" || answer == "Y" || answer == "yes")) {
            return true;
        }
    }
    if (output.json()) {
        output.document(nlohmann::ordered_json{{"event", "refused"},
                                               {"historyFile", historyFile},
                                               {"wouldRemove", removed},
                                               {"reason", why}});
    }
    std::cerr << "history-console: " << why
              << "; nothing was started. Give --trim to start all the same, or --read-only to look without changing "
                 "anything\n";
    return false;
}

/// Runs the commands from where the options say: the demo, a script, standard input or the terminal.
/// True when the session was interactive.
bool runSession(console::Session& session, const console::ConsoleOptions& options, int scriptDescriptor) {
    if (options.demo) {
        console::TextLines script(console::kDemoScript);
        console::runScript(session, script, "demo", true);
        return false;
    }
    if (!options.script && isatty(STDIN_FILENO)) {
        console::runInteractive(session);
        return true;
    }
    const bool fromFile = scriptDescriptor >= 0;
    console::DescriptorLines script(fromFile ? scriptDescriptor : STDIN_FILENO);
    console::runScript(session, script, fromFile ? *options.script : "<stdin>", options.echo);
    return false;
}

} // namespace

int main(int argc, char** argv) {
    // Before any thread starts, so that every later thread leaves the interrupts to this one.
    console::installInterruptHandlers();
    console::useEnvironmentLocale();
    const auto parsed = console::parseConsoleOptions(argc, argv);
    if (!parsed.options) {
        (parsed.exitStatus == 0 ? std::cout : std::cerr) << parsed.text;
        return parsed.exitStatus;
    }
    const auto& options = *parsed.options;
    console::showTimesInUtc(options.utc);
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
        console::signInAs(profile, *options.user);
    }
    const auto normaliser = console::PhoneNumberNormaliser::create(profile.region, profile.areaCode);
    if (!normaliser) {
        return fail("the profile's region \"" + profile.region + "\" or area code \"" + profile.areaCode +
                    "\" is not one the numbering plan knows");
    }

    std::optional<DemoDirectory> demoDirectory;
    if (options.demo) {
        demoDirectory.emplace();
        if (demoDirectory->path().empty()) {
            return fail("cannot make a temporary data directory for the demo");
        }
        NerraCoreUtils::HistoryLocation::useRoot(demoDirectory->path());
    } else if (options.dataDirectory) {
        NerraCoreUtils::HistoryLocation::useRoot(*options.dataDirectory);
    }
    const std::string historyDirectory = NerraCoreUtils::FileUtils::getHistoryDirectory();
    // The history directory lies inside the root; its parent is the root whatever chose it.
    const std::string dataDirectory = std::filesystem::path(historyDirectory).parent_path().string();
    const std::string user = options.file ? console::userOfFile(*options.file) : historyUser(profile);
    const std::string historyFile = options.file ? std::filesystem::absolute(*options.file).string() : historyFileOf(user);

    ScriptFile scriptFile;
    if (options.script && *options.script != "-" && !scriptFile.open(*options.script)) {
        return fail("cannot read the script " + *options.script);
    }

    console::Output output(options.json);
    output.setPager(console::pagerCommand(options.noPager));
    console::Session session(output, profile);
    console::NumberKeys numbers(*normaliser);
    session.numbers = &numbers;
    session.historyDirectory =
        options.file ? std::filesystem::path(historyFile).parent_path().string() : historyDirectory;
    session.dataDirectory =
        options.file ? std::filesystem::path(session.historyDirectory).parent_path().string() : dataDirectory;
    session.historyFile = historyFile;
    session.bail = options.bail;

    if (options.readOnly) {
        // Inspection: the plug-in is not started, so nothing caps, migrates, recovers or moves the file.
        if (!exists(historyFile)) {
            return fail("there is no history " + historyFile +
                        (options.file ? std::string() : " of " + user + " (" + hintFor(dataDirectory, historyDirectory) + ")"));
        }
        std::string error;
        const auto stored = console::StoredHistory::open(historyFile, error);
        if (!stored) {
            return fail("cannot inspect " + historyFile + ": " + error);
        }
        session.stored = stored.get();
        // With a profile, the parties are named by its contacts as the plug-in would name them.
        std::optional<MivoUnified::InProcessClientServices> profileServices;
        std::optional<console::ProfileContactLookups> contacts;
        if (options.profile) {
            profileServices = console::makeProfileServices(profile, *normaliser);
            contacts.emplace(*profileServices);
            stored->matchContactsWith(&*contacts);
        }
        reportOpened(session, user);
        const bool interactive = runSession(session, options, scriptFile.descriptor());
        if (const int status = console::interruptStatus(); status != 0) {
            return status;
        }
        return session.failed && !interactive ? kExitScriptFailed : 0;
    }

    if (!mayStart(options, output, historyFile)) {
        return kExitCannotStart;
    }
    console::ConsoleHost host(output);
    if (const auto error =
            host.open(profile, *normaliser, options.pluginDirectory.value_or(""));
        !error.empty()) {
        return fail(error);
    }
    session.host = &host;
    host.setInterruptCheck(console::checkInterrupt);
    console::ListedHistory listed([&host] { return host.published(); }, historyFile);
    session.listed = &listed;
    const bool existed = exists(historyFile);
    const std::string hint = hintFor(dataDirectory, historyDirectory);
    const auto keptBefore = console::keptAside(historyFile);
    host.errors().clear();
    host.start();
    const auto keptAfter = console::keptAside(historyFile);
    const auto startError = host.errors().first();
    if (keptAfter.size() > keptBefore.size() && exists(historyFile)) {
        session.opening.keptAs = keptAfter.back();
        session.opening.reason = startError.value_or("damaged");
    } else if (startError && exists(historyFile) && !console::isWritableHistory(historyFile)) {
        // The store reads a file it may not write and refuses each change: show the history.
        session.opening.unwritable = *startError;
    } else if (startError || !exists(historyFile)) {
        return fail("cannot open the history " + historyFile + ": " + startError.value_or("the plug-in made no file"));
    }
    session.opening.created = !existed;
    reportOpened(session, user);
    if (!session.opening.unwritable.empty()) {
        output.note("the history file " + historyFile +
                    " cannot be written now (the log says why): it is shown, and each change is refused until it can be");
    }
    if (!session.opening.keptAs.empty()) {
        output.note("the history file " + historyFile + " was damaged (the log says how); the store kept it as " +
                    session.opening.keptAs + " and started a fresh history");
    } else if (session.opening.created && !options.demo) {
        output.note("there was no history of " + user + " in " + dataDirectory + " (" + hint +
                    "): a new one was made at " + historyFile);
    }
    const bool interactive = runSession(session, options, scriptFile.descriptor());
    // Also after an interrupt: the plug-in is stopped and what it acknowledged is stored first.
    host.shutdown();
    if (const int status = console::interruptStatus(); status != 0) {
        return status;
    }
    return session.failed && !interactive ? kExitScriptFailed : 0;
}
