// history-web: a local web view of the communication history's published lists, live.
//
//   main thread ── options, profile, plug-in (or the file, read-only), bind ── prints the address
//        └── serve() ───────────────────────────────────────────── until stopped ── shut down
//   signal thread ── waits for SIGINT / SIGTERM ── stops the server (and the streams)
#include "BuiltInProfile.h"
#include "PluginBackend.h"
#include "ReadOnlyBackend.h"
#include "WebAccess.h"
#include "WebServer.h"

#include "ConsoleOptions.h"
#include "HistoryFiles.h"
#include "Output.h"
#include "PhoneNumbers.h"
#include "Profile.h"
#include "StoredHistory.h"
#include "TextWidth.h"

#include "EmbeddedHost/EmbeddedHost.h"
#include "NerraCoreUtils/HistoryLocation.h"
#include "mivologger/MivoLogger.h"

#include <CLI/CLI.hpp>

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <optional>
#include <thread>

namespace {

// Shared by fail(), by a rejected command line and by a serve() that reports failure, so a caller
// sees 2 whichever step went wrong.
constexpr int kExitCannotStart = 2;

// An empty optional means the option was not given, which main tells apart from a given one: a
// present file, for example, switches on read-only mode.
struct WebOptions {
    std::optional<std::string> profile;
    std::optional<std::string> dataDirectory;
    std::optional<std::string> user;
    std::optional<std::string> file;
    std::optional<std::string> pluginDirectory;
    std::optional<std::string> logFile;
    int port = 0;
    bool readOnly = false;
    bool recording = false;
    bool debug = false;
};

// Returns the exit status so that main can report and leave in one statement. The message may
// carry paths and profile text, hence the pass through console::printable.
int fail(const std::string& message) {
    std::cerr << "history-web: " << console::printable(message) << "\n";
    return kExitCannotStart;
}

// A missing key and an empty value both give the placeholder, so the history path is never worked
// out from an empty user.
std::string historyUser(const console::Profile& profile) {
    const auto user = profile.config.find("LocalClientUserJID");
    return user == profile.config.end() || user->second.empty() ? "unknown-user@localhost.invalid" : user->second;
}

/// Waits for SIGINT or SIGTERM (blocked in every thread, so they come here) and stops the server;
/// again until serving has ended, because a stop before the server began listening does nothing.
void stopOnSignal(web::WebServer& server, const std::atomic<bool>& served) {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    // 100,000,000 ns is 100 ms. It bounds each wait for a signal, and so how long the join in main
    // can lag after serving ends, and it spaces the repeated stop calls.
    const timespec poll{0, 100'000'000};
    bool signalled = false;
    while (!served) {
        // Once a signal has been taken the loop only repeats the stop; a second Ctrl+C stays
        // blocked and does not cut the shutdown short.
        if (!signalled) {
            // sigtimedwait gives the signal number, or -1 on timeout or interruption; -1 simply
            // leads to another look at served.
            signalled = sigtimedwait(&signals, nullptr, &poll) > 0;
            continue;
        }
        server.stop();
        nanosleep(&poll, nullptr);
    }
}

} // namespace

int main(int argc, char** argv) {
    // Before any thread starts: every later thread leaves the stop signals to the signal thread,
    // and a page that goes away mid-answer is an error of that write, not the end of the process.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    // Threads inherit the mask of the thread that creates them. One started with these signals
    // unblocked could take the default action, ending the process without the shutdown steps
    // below.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    signal(SIGPIPE, SIG_IGN);
    console::useEnvironmentLocale();

    WebOptions options;
    CLI::App app("Serves a local web page that shows the communication history's call list and recent chats, "
                 "live, as a client's user interface would.\nIt listens on 127.0.0.1 only and prints the one "
                 "address to open, with the access token.",
                 "history-web");
    app.set_version_flag("--version", std::string("history-web ") + HISTORY_WEB_VERSION, "print the version and exit");
    app.set_help_flag("-h,--help", "print this text and exit");
    console::addHostOptions(app, options.profile, options.dataDirectory, options.user,
                            "sign in as JID: its history is the one shown");
    // The range check runs inside parse, so 70000 is refused there and takes the command-line
    // error exit.
    app.add_option("--port", options.port, "the port on 127.0.0.1; 0 (the default) takes any free one")
        ->check(CLI::Range(0, 65535))
        ->type_name("N");
    app.add_flag("--read-only", options.readOnly,
                 "show the history without the plug-in: the file is opened read-only\nand nothing can change it");
    console::addTextOption(app, "--file", options.file, "show this history file, read-only (implies --read-only)")
        ->type_name("PATH");
    console::addTextOption(
        app, "--plugin-dir", options.pluginDirectory,
        "where libCommunicationHistoryService.so is; default: the plug-in\ndirectory of this installation")
        ->type_name("DIR");
    console::addTextOption(app, "--log-file", options.logFile, "write the log to FILE instead of standard error")
        ->type_name("FILE");
    app.add_flag("--allow-recording", options.recording,
                 "let the page's API record calls (POST /api/call), for demonstrations and tests");
    app.add_flag("--debug", options.debug, "log debug lines");
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        // --help and --version exit 0; a wrong command line 2, as when it cannot start.
        const int status = app.exit(error);
        return status == 0 ? 0 : kExitCannotStart;
    }
    if (options.file && (options.dataDirectory || options.user)) {
        return fail("--file names the history file itself; give no --data-dir or --user with it");
    }
    const bool readOnly = options.readOnly || options.file.has_value();
    if (readOnly && options.recording) {
        return fail("--allow-recording needs the plug-in; it cannot go with --read-only or --file");
    }

    // The order of these three steps matters, as each later level replaces the earlier: warnings
    // by default, info with a log file, debug last. With both --log-file and --debug the level
    // ends at debug.
    mivo::logging::setMinimumLevel(MIVO_LOG_WARNING);
    if (options.logFile) {
        if (!mivo::logging::setLogFile(*options.logFile)) {
            return fail("cannot write the log file " + *options.logFile);
        }
        mivo::logging::setMinimumLevel(MIVO_LOG_INFO);
    }
    if (options.debug) {
        mivo::logging::setDebugEnabled("*", true);
        mivo::logging::setMinimumLevel(MIVO_LOG_DEBUG);
    }

    // The profile is loaded even with --file, so an unreadable one still stops the start.
    auto loaded = options.profile ? console::loadProfile(*options.profile) : console::parseProfile(web::kSampleProfile);
    if (!loaded.profile) {
        return fail(loaded.error);
    }
    auto profile = *loaded.profile;
    if (options.user) {
        console::signInAs(profile, *options.user);
    }
    // Has to come before the history path is worked out and before the plug-in opens its store.
    if (options.dataDirectory) {
        NerraCoreUtils::HistoryLocation::useRoot(*options.dataDirectory);
    }
    // With --file the user comes from the file and is only passed on for display; otherwise it
    // also decides which history file is used.
    const std::string user = options.file ? console::userOfFile(*options.file) : historyUser(profile);
    const std::string historyFile = options.file ? std::filesystem::absolute(*options.file).string()
                                                 : MivoUnified::EmbeddedHost::historyFileOf(user);

    // An empty token signals failure, and the program stops here instead of serving with it.
    const std::string token = web::makeToken();
    if (token.empty()) {
        return fail("cannot read the system's random generator for the access token");
    }

    // Declared before the server, which is given a reference to the backend, so it is destroyed
    // after the server.
    std::unique_ptr<web::HistoryBackend> backend;
    web::PluginBackend* plugin = nullptr;
    if (readOnly) {
        // The error_code overload does not throw; a path that cannot be examined counts as absent
        // and gets the same message.
        std::error_code missing;
        if (!std::filesystem::exists(historyFile, missing)) {
            return fail("there is no history " + historyFile);
        }
        std::string error;
        auto stored = console::StoredHistory::open(historyFile, error);
        if (!stored) {
            return fail("cannot inspect " + historyFile + ": " + error);
        }
        backend = std::make_unique<web::ReadOnlyBackend>(std::move(stored));
    } else {
        const auto normaliser = console::PhoneNumberNormaliser::create(profile.region, profile.areaCode);
        if (!normaliser) {
            return fail("the profile's region \"" + profile.region + "\" or area code \"" + profile.areaCode +
                        "\" is not one the numbering plan knows");
        }
        auto running = std::make_unique<web::PluginBackend>();
        // open reports success as an empty string. An empty directory argument stands for
        // --plugin-dir not given.
        if (auto error = running->open(profile, *normaliser, options.pluginDirectory.value_or("")); !error.empty()) {
            return fail(error);
        }
        std::error_code missing;
        // A successful open does not prove that the store file could be made, so its presence is
        // checked separately.
        if (!std::filesystem::exists(historyFile, missing)) {
            return fail("cannot open the history " + historyFile + " (the log says why)");
        }
        // Taken before the move, which leaves running null. The pointer does not own the plug-in
        // and stays null in read-only mode.
        plugin = running.get();
        backend = std::move(running);
    }

    web::WebServer server(*backend,
                          {{"mode", backend->mode()},
                           {"user", user},
                           {"historyFile", historyFile},
                           {"recording", options.recording}},
                          token);
    // Binding comes before the address is printed because with port 0 the real port is known only
    // once bound.
    if (!server.bind(options.port)) {
        return fail("cannot listen on 127.0.0.1:" + std::to_string(options.port));
    }
    // endl flushes, so a program reading through a pipe gets the address before serve() blocks.
    std::cout << "history-web: " << server.address() << std::endl;

    std::atomic<bool> served{false};
    // A signal that arrived during start-up is still pending, because it was blocked, and is
    // picked up by this thread's first wait.
    std::thread signalThread(stopOnSignal, std::ref(server), std::cref(served));
    const bool ok = server.serve();
    // Must precede the join: if serve() returns without a signal, this flag is the only thing that
    // ends the thread's loop.
    served = true;
    signalThread.join();
    // Closed only after serving has ended and the signal thread is gone. The plug-in is shut down
    // last, through a pointer that backend still keeps valid.
    backend->close();
    if (plugin != nullptr) {
        plugin->shutdown();
    }
    return ok ? 0 : kExitCannotStart;
}
