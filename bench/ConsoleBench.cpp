// The console's listings of a large history, through the console's own code on the running plug-in:
//   console/calls-with/100000: what `calls --with "+1 202 555 0142"` does with 100,000 published
//       calls, nothing changed since the command before: the published lists read (the services
//       dispatcher answers with the snapshot it made last), the events filtered by a party's number
//       (the jids and numbers of the stored records included) and the table made; about 1,000 rows
//       match. The first listing after the whole list was published (a view made for every item on
//       the services dispatcher, the stored parties read from the file, the events put in order)
//       goes along as the counter first_ms, with the services dispatcher's busy time in it
//       (first_services_ms) and the number of tasks that time was cut into (first_read_tasks).
//   console/export-csv/100000: what `export csv FILE --force` does with the same history: every
//       event as a CSV row, written to a temporary file, synced and renamed into place. Ceiling:
//       writing the same bytes to a file the same way with nothing else around it.
//   console/record-max0/100000: the console host itself (a child process driven through a pipe, one
//       `call` at a time, each answered before the next) records 100,000 calls with `max 0`: the
//       time per call over the last 1,000, against calls 1,001 to 2,000 (start_us, past the
//       warming up of the process and the file); rss_bytes_per_call
//       is what the process grew per call meanwhile (the published list keeps every call).
//   console/record-rss/200000: the same with the default cap: how much the process grew per call
//       between the 20,000th and the 200,000th call (a memory figure).
//   console/inspect-status/1000000, console/inspect-calls-limit/1000000: the console host opening
//       a history of 1,000,000 calls read-only for `status` and for `calls --limit 20`: the time of
//       the whole run, process start included (rss_mib: its peak memory);
//   console/inspect-calls-all/1000000: the peak memory of listing all of them (time_ms beside).
//   console/import/100000: the console host (with `max 0`) running `import csv FILE` on 100,000
//       calls as export writes them (one in three read, one in ten deleted): the time of the whole
//       command, file read and checked, calls recorded through the plug-in a batch at a time and
//       their states set (events_per_s beside).
// The first two print the cost per event (ns_per_event). The calls are 100 distinct parties, one in ten
// known by a jid that no contact has (so the stored parties are needed), copied from rows the
// store wrote; they are dated before every call of the rig, so the next figure that trims the rig
// back to its start cap drops them first.
#include "BenchGoals.h"
#include "PluginRig.h"
#include "RunMode.h"

#include "EventFilter.h"
#include "ExportFile.h"
#include "ExportFormats.h"
#include "ListedHistory.h"
#include "NumberKeys.h"
#include "Output.h"
#include "PhoneNumbers.h"
#include "PublishedLists.h"

#include "mivocommunicationhistory/HistoryManager.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace bench {
namespace {

constexpr std::size_t kEvents = 100000;
constexpr int kParties = 100;
/// 2020-09-13: before every date the rig gives, in whatever unit it counts.
constexpr long long kFirstDate = 1600000000;

const bool kCallsWithGoal = addGoal("console/calls-with/100000", atMost(250e6, "<= 250 ms (well under a second)"));
const bool kExportGoal = addGoal("console/export-csv/100000", atMost(250e6, "<= 250 ms (well under a second)"));

constexpr std::size_t kRecordedCalls = 100000;
constexpr std::size_t kCappedCalls = 200000;
constexpr std::size_t kInspectedEvents = 1000000;
/// Calls at each end of a recording whose times are compared.
constexpr std::size_t kEndSamples = 1000;

/// The time per call at the end of the recording is at most 1.5 times that at its start.
const bool kRecordGoal = addGoal(
    "console/record-max0/100000",
    Goal{"<= 1.5 x start_us (flat)", [](const FigureValues& own, const FigureLookup&) -> std::optional<bool> {
             const auto start = own.oursCounters.find("start_us");
             if (!own.ours || start == own.oursCounters.end()) {
                 return std::nullopt;
             }
             return *own.ours <= 1.5 * start->second * 1e3;
         }});
const bool kRecordRssGoal = addGoal("console/record-rss/200000", atMost(4, "<= 4 B per call (bounded)"));
// Both include the process's start and the store's integrity check when it opens a file for
// inspection (about 150 ms at 1,000,000 events); status adds its counts from the indexes (a third
// of these calls are missed and unread, so that index is large here).
const bool kInspectStatusGoal =
    addGoal("console/inspect-status/1000000", atMost(500e6, "<= 500 ms (was 1.9 s)"));
const bool kInspectLimitGoal =
    addGoal("console/inspect-calls-limit/1000000", atMost(300e6, "<= 300 ms (was 1.7 s)"));
constexpr std::size_t kImportedEvents = 100000;
const bool kImportGoal =
    addGoal("console/import/100000", atMost(2e9, "<= 2 s (50,000 events/s)"));
const bool kInspectAllGoal =
    addGoal("console/inspect-calls-all/1000000", atMost(64.0 * 1024 * 1024, "<= 64 MiB (was 1.15 GB)"));

std::shared_ptr<mivo::HistoryParticipant> participant(const std::string& jid, const std::string& name,
                                                      const std::string& number) {
    auto p = std::make_shared<mivo::HistoryParticipant>();
    p->setJid(jid);
    p->setDisplayName(name);
    p->setNameFromConversation(name);
    p->setNumberFromConversation(number);
    return p;
}

/// Rows of one call with each of the parties, as the store wrote them. Made once.
const EventRows& partyRows(PluginRig& rig) {
    static const EventRows rows = [&] {
        const std::string path = rig.freshFile("console-parties");
        {
            auto store = mivo::HistoryManager::getFileSystemInstance(path);
            if (!store) {
                throw std::runtime_error("the store cannot make " + path);
            }
            for (int i = 0; i < kParties; ++i) {
                char number[32];
                std::snprintf(number, sizeof number, "(202) 555-%04d", i + 100);
                auto call = std::make_shared<mivo::HistoryItem>();
                call->setCallType(1 + i % 3);
                call->setMediaType(1 + i % 2);
                call->setDuration(i % 7 == 0 ? 0 : 30 + i);
                call->setLocalParticipant(participant("alice@example.com", "", ""));
                auto remotes = std::make_shared<mivo::HistoryParticipantList>();
                // One in ten known only by a jid nobody's contact has.
                remotes->push_back(i % 10 == 0 ? participant("stranger" + std::to_string(i) + "@elsewhere.example", "", "")
                                               : participant("", "Party " + std::to_string(i), number));
                call->setRemoteParticipants(remotes);
                store->addEvent(call, true);
            }
        }
        RawConnection connection(path);
        return EventRows(connection);
    }();
    return rows;
}

/// The rig with kEvents published calls: its own 250 and the parties' rows.
void prepareHistory(PluginRig& rig) {
    rig.prepareCalls(PluginRig::kStartCap, static_cast<int>(kEvents));
    {
        RawConnection connection(rig.historyFile());
        partyRows(rig).fill(connection, kEvents - PluginRig::kStartCap, kFirstDate);
    }
    rig.republish();
    if (rig.publishedCalls() != kEvents) {
        throw std::runtime_error("the plug-in published " + std::to_string(rig.publishedCalls()) + " calls");
    }
}

/// The console's side of the rig: the reader of the published lists, the lists as listings show
/// them, and the number keys of the profile's region.
struct ConsoleSide {
    explicit ConsoleSide(PluginRig& rig)
        : reader(rig.service(), rig.factory()->getServicesDispatcher()),
          listed([this, &rig] { return reader.read(rig.probe().fires.load()); }, rig.historyFile()),
          normaliser(*console::PhoneNumberNormaliser::create("US", "202")),
          numbers(normaliser) {}

    console::PublishedLists reader;
    console::ListedHistory listed;
    console::PhoneNumberNormaliser normaliser;
    console::NumberKeys numbers;
};

std::size_t callsWith(ConsoleSide& console, const std::string& text) {
    console::EventFilter filter;
    filter.with = text;
    const console::EventMatcher matches(filter, console.numbers);
    const auto calls = console::selectEvents(console.listed.lists()->calls, matches);
    const std::string table = console::eventTable(calls, console::callColumns, console::callRow, 0, "no calls\n");
    benchmark::DoNotOptimize(table.data());
    return calls.size();
}

void perEvent(benchmark::State& state, double nanoseconds) {
    state.counters["ns_per_event"] = nanoseconds / static_cast<double>(kEvents);
}

void consoleCallsWith(benchmark::State& state) {
    for (auto _ : state) {
    withRig(state, [&](PluginRig& rig) {
        prepareHistory(rig);
        ConsoleSide console(rig);
        const auto coldBegun = Clock::now();
        const std::int64_t servicesBefore = rig.services().busyNanoseconds();
        const std::uint64_t tasksBefore = console.reader.tasksRun();
        rig.services().setTiming(true);
        const std::size_t matched = callsWith(console, "+1 202 555 0142");
        rig.services().setTiming(false);
        const double firstMs = std::chrono::duration<double, std::milli>(Clock::now() - coldBegun).count();
        const double servicesMs = static_cast<double>(rig.services().busyNanoseconds() - servicesBefore) / 1e6;
        const auto readTasks = static_cast<double>(console.reader.tasksRun() - tasksBefore);
        Samples samples(10);
        for (int i = 0; i < 10; ++i) {
            const auto begun = Clock::now();
            benchmark::DoNotOptimize(callsWith(console, "+1 202 555 0142"));
            samples.add(Clock::now() - begun);
        }
        report(state, samples);
        perEvent(state, samples.percentile(50));
        state.counters["first_ms"] = firstMs;
        // The services dispatcher's share of that first listing, and how it was cut up.
        state.counters["first_services_ms"] = servicesMs;
        state.counters["first_read_tasks"] = readTasks;
        state.counters["matched"] = static_cast<double>(matched);
        state.counters["file_reads"] = static_cast<double>(console.listed.fileReads());
    });
    }
}

void consoleExportCsv(benchmark::State& state) {
    for (auto _ : state) {
    withRig(state, [&](PluginRig& rig) {
        prepareHistory(rig);
        ConsoleSide console(rig);
        const std::string path = rig.freshFile("console-export") + ".csv";
        const console::EventMatcher everything({}, console.numbers);
        const auto exportAll = [&] {
            const auto events = console::selectEvents(*console.listed.lists(), everything);
            console::writeWholeFile(path, console::csvOf(events), true);
            return events.size();
        };
        exportAll();  // the lists made once, as by the listing before
        Samples samples(10);
        for (int i = 0; i < 10; ++i) {
            const auto begun = Clock::now();
            benchmark::DoNotOptimize(exportAll());
            samples.add(Clock::now() - begun);
        }
        report(state, samples);
        perEvent(state, samples.percentile(50));
        state.counters["bytes_per_event"] = static_cast<double>(std::filesystem::file_size(path)) / kEvents;
    });
    }
}

/// The same bytes written the same way: a temporary file beside it, fsync, rename.
void consoleExportCsvCeiling(benchmark::State& state) {
    for (auto _ : state) {
    withRig(state, [&](PluginRig& rig) {
        prepareHistory(rig);
        ConsoleSide console(rig);
        const std::string path = rig.freshFile("console-export-ceiling") + ".csv";
        const console::EventMatcher everything({}, console.numbers);
        const std::string content = console::csvOf(console::selectEvents(*console.listed.lists(), everything));
        Samples samples(10);
        for (int i = 0; i < 10; ++i) {
            {
                const auto begun = Clock::now();
                const std::string temporary = path + ".tmp";
                const int descriptor = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
                const bool written = descriptor >= 0 &&
                                     ::write(descriptor, content.data(), content.size()) == static_cast<ssize_t>(content.size()) &&
                                     ::fsync(descriptor) == 0;
                if (descriptor >= 0) {
                    ::close(descriptor);
                }
                if (!written || std::rename(temporary.c_str(), path.c_str()) != 0) {
                    state.SkipWithError("cannot write the ceiling's file");
                    return;
                }
                samples.add(Clock::now() - begun);
            }
        }
        report(state, samples);
        perEvent(state, samples.percentile(50));
    });
    }
}

/// The console host in a child process, its standard input and output on pipes; standard error
/// is dropped. Benchmark thread.
class ConsoleProcess {
public:
    explicit ConsoleProcess(std::vector<std::string> arguments) {
        int input[2];
        int output[2];
        if (pipe2(input, O_CLOEXEC) != 0 || pipe2(output, O_CLOEXEC) != 0) {
            throw std::runtime_error("no pipe for the console");
        }
        arguments.insert(arguments.begin(), HISTORY_CONSOLE_BINARY);
        std::vector<char*> argv;
        for (auto& word : arguments) {
            argv.push_back(word.data());
        }
        argv.push_back(nullptr);
        m_pid = fork();
        if (m_pid == 0) {
            const int quiet = ::open("/dev/null", O_WRONLY);
            if (quiet < 0 || dup2(input[0], STDIN_FILENO) < 0 || dup2(output[1], STDOUT_FILENO) < 0 ||
                dup2(quiet, STDERR_FILENO) < 0) {
                _exit(127);
            }
            setenv("TZ", "UTC", 1);
            execv(argv[0], argv.data());
            _exit(127);
        }
        ::close(input[0]);
        ::close(output[1]);
        m_input = input[1];
        m_output = output[0];
        if (m_pid < 0) {
            throw std::runtime_error("cannot start the console");
        }
    }
    ~ConsoleProcess() {
        closeInput();
        if (m_output >= 0) {
            ::close(m_output);
        }
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    ConsoleProcess(const ConsoleProcess&) = delete;
    ConsoleProcess& operator=(const ConsoleProcess&) = delete;

    void send(const std::string& text) {
        std::size_t written = 0;
        while (written < text.size()) {
            const ssize_t n = ::write(m_input, text.data() + written, text.size() - written);
            if (n <= 0) {
                throw std::runtime_error("the console stopped reading");
            }
            written += static_cast<std::size_t>(n);
        }
    }
    /// Reads standard output until a line holding `wanted` has come; the lines read are dropped.
    void readUntil(const std::string& wanted) {
        for (;;) {
            const auto end = m_pending.find('\n');
            if (end != std::string::npos) {
                const bool found = m_pending.substr(0, end).find(wanted) != std::string::npos;
                m_pending.erase(0, end + 1);
                if (found) {
                    return;
                }
                continue;
            }
            if (!fill()) {
                throw std::runtime_error("the console ended before \"" + wanted + "\"");
            }
        }
    }
    /// Reads standard output to its end, dropping it.
    void drain() {
        while (fill()) {
            m_pending.clear();
        }
    }
    void closeInput() {
        if (m_input >= 0) {
            ::close(m_input);
            m_input = -1;
        }
    }
    /// The process's resident memory now, in bytes.
    [[nodiscard]] double residentBytes() const {
        std::ifstream status("/proc/" + std::to_string(m_pid) + "/status");
        std::string line;
        while (std::getline(status, line)) {
            if (line.rfind("VmRSS:", 0) == 0) {
                return std::stod(line.substr(6)) * 1024;
            }
        }
        return 0;
    }
    /// Closes its input, waits for it to end and gives its peak resident memory in bytes; throws
    /// unless it exited with status 0.
    double finish() {
        closeInput();
        drain();
        int status = 0;
        rusage usage{};
        const pid_t pid = m_pid;
        m_pid = -1;
        if (::wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            throw std::runtime_error("the console failed");
        }
        return static_cast<double>(usage.ru_maxrss) * 1024;
    }

private:
    bool fill() {
        char buffer[65536];
        const ssize_t n = ::read(m_output, buffer, sizeof buffer);
        if (n <= 0) {
            return false;
        }
        m_pending.append(buffer, static_cast<std::size_t>(n));
        return true;
    }

    pid_t m_pid = -1;
    int m_input = -1;
    int m_output = -1;
    std::string m_pending;
};

/// A data directory with a profile, for a console that records.
struct ConsoleData {
    explicit ConsoleData(PluginRig& rig) : root(rig.freshFile("console-data")) {
        std::filesystem::create_directories(root);
        std::ofstream(root + "/profile.json")
            << R"({"region": "US", "areaCode": "202", "user": {"jid": "alice@example.com", "name": "Alice"},)"
               R"( "contacts": [{"jid": "bob@example.com", "name": "Bob", "numbers": ["+1 202 555 0100"]}]})";
    }
    ~ConsoleData() {
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }
    [[nodiscard]] std::vector<std::string> arguments() const {
        return {"--json", "--profile", root + "/profile.json", "--data-dir", root + "/data"};
    }
    std::string root;
};

/// Records `count` calls through a console, one at a time, dated one minute apart; `sample` is
/// told of each call's time and of the process.
template <class Sample>
void recordCalls(ConsoleProcess& console, std::size_t count, Sample&& sample) {
    for (std::size_t i = 0; i < count; ++i) {
        const std::string line =
            "call missed +1202555" + std::to_string(1000 + i % 9000) + " --at " + std::to_string(kFirstDate + 60 * static_cast<long long>(i)) + "\n";
        const auto begun = Clock::now();
        console.send(line);
        console.readUntil("\"command\":\"call\"");
        sample(i, Clock::now() - begun);
    }
}

void consoleRecordUncapped(benchmark::State& state) {
    for (auto _ : state) {
    withRig(state, [&](PluginRig& rig) {
        const ConsoleData data(rig);
        ConsoleProcess console(data.arguments());
        console.send("start\nmax 0\n");
        console.readUntil("\"command\":\"max\"");
        // A smoke run records a few hundred calls only, each end a third of them.
        const std::size_t calls = samplesOf(kRecordedCalls, 300);
        const std::size_t ends = std::min(kEndSamples, calls / 3);
        Samples first(ends);
        Samples last(ends);
        double rssAtStart = 0;
        recordCalls(console, calls, [&](std::size_t i, Clock::duration took) {
            if (i >= ends && i < 2 * ends) {
                first.add(took);
            } else if (i >= calls - ends) {
                last.add(took);
            }
            if (i + 1 == 2 * ends) {
                rssAtStart = console.residentBytes();
            }
        });
        const double rssAtEnd = console.residentBytes();
        console.finish();
        report(state, last);
        state.counters["start_us"] = first.percentile(50) / 1e3;
        state.counters["rss_bytes_per_call"] =
            (rssAtEnd - rssAtStart) / static_cast<double>(calls - 2 * ends);
    });
    }
}

void consoleRecordCappedMemory(benchmark::State& state) {
    for (auto _ : state) {
    withRig(state, [&](PluginRig& rig) {
        const ConsoleData data(rig);
        ConsoleProcess console(data.arguments());
        console.send("start\n");
        console.readUntil("\"command\":\"start\"");
        const std::size_t calls = samplesOf(kCappedCalls, 300);
        const std::size_t settled = calls / 10;
        double rssSettled = 0;
        const auto begun = Clock::now();
        recordCalls(console, calls, [&](std::size_t i, Clock::duration) {
            if (i + 1 == settled) {
                rssSettled = console.residentBytes();
            }
        });
        const double growth = console.residentBytes() - rssSettled;
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - begun).count());
        console.finish();
        state.counters["bytes"] = std::max(0.0, growth) / static_cast<double>(calls - settled);
        state.counters["growth_kib"] = growth / 1024;
    });
    }
}

/// A closed history file of kInspectedEvents calls (a few thousand in a smoke run) copied from
/// the parties' rows. Made once.
const std::string& inspectedFile(PluginRig& rig) {
    static const std::string path = [&] {
        const std::string file = rig.freshFile("console-inspected");
        makeStoreFile(file);
        RawConnection connection(file);
        partyRows(rig).fill(connection, samplesOf(kInspectedEvents, 5000), kFirstDate);
        connection.execute("PRAGMA wal_checkpoint(TRUNCATE)");
        return file;
    }();
    return path;
}

/// Runs the console on the file read-only with the script, `runs` times: the time of each whole
/// run, and the peak memory of the last.
void inspect(benchmark::State& state, const std::string& script, bool memoryFigure) {
    for (auto _ : state) {
    withRig(state, [&](PluginRig& rig) {
        const std::string& file = inspectedFile(rig);
        const std::size_t runs = samplesOf(3, 1);
        Samples samples(runs);
        double peak = 0;
        for (std::size_t run = 0; run < runs; ++run) {
            const auto begun = Clock::now();
            ConsoleProcess console({"--file", file});
            console.send(script);
            peak = console.finish();
            samples.add(Clock::now() - begun);
        }
        report(state, samples);
        state.counters["rss_mib"] = peak / (1024 * 1024);
        state.counters["time_ms"] = samples.percentile(50) / 1e6;
        if (memoryFigure) {
            state.counters["bytes"] = peak;
        }
    });
    }
}

/// Imports a CSV file of kImportedEvents calls (a few hundred in a smoke run) into a new history.
void consoleImport(benchmark::State& state) {
    for (auto _ : state) {
    withRig(state, [&](PluginRig& rig) {
        const ConsoleData data(rig);
        const std::size_t events = samplesOf(kImportedEvents, 500);
        const std::string file = data.root + "/import.csv";
        {
            std::ofstream csv(file, std::ios::binary);
            csv << "id,when,kind,media,read,deleted,duration,parties,number,line\r\n";
            for (std::size_t i = 0; i < events; ++i) {
                const std::string number = "+1202555" + std::to_string(1000 + i % 9000);
                csv << i + 1 << ',' << kFirstDate + 60 * static_cast<long long>(i) << ','
                    << (i % 3 == 0 ? "placed,video," : "missed,audio,") << (i % 3 == 0 ? "true," : "false,")
                    << (i % 10 == 0 ? "true," : "false,") << i % 600 << ',' << number << ',' << number << ",\r\n";
            }
        }
        ConsoleProcess console(data.arguments());
        console.send("start\nmax 0\n");
        console.readUntil("\"command\":\"max\"");
        Samples samples(1);
        const auto begun = Clock::now();
        console.send("import csv " + file + "\n");
        console.readUntil("\"command\":\"import\"");
        const auto took = Clock::now() - begun;
        samples.add(took);
        console.finish();
        report(state, samples);
        state.counters["events_per_s"] =
            static_cast<double>(events) / std::chrono::duration<double>(took).count();
    });
    }
}

BENCHMARK(consoleRecordUncapped)->Name("console/record-max0/ours/100000")->Apply(sampled);
BENCHMARK(consoleRecordCappedMemory)->Name("console/record-rss/ours/200000")->Apply(sampled);
BENCHMARK_CAPTURE(inspect, status, std::string("status\n"), false)
    ->Name("console/inspect-status/ours/1000000")
    ->Apply(sampled);
BENCHMARK_CAPTURE(inspect, limit, std::string("calls --limit 20\n"), false)
    ->Name("console/inspect-calls-limit/ours/1000000")
    ->Apply(sampled);
BENCHMARK_CAPTURE(inspect, all, std::string("calls\n"), true)
    ->Name("console/inspect-calls-all/ours/1000000")
    ->Apply(sampled);
BENCHMARK(consoleImport)->Name("console/import/ours/100000")->Apply(sampled);
BENCHMARK(consoleCallsWith)->Name("console/calls-with/ours/100000")->Apply(sampled);
BENCHMARK(consoleExportCsv)->Name("console/export-csv/ours/100000")->Apply(sampled);
BENCHMARK(consoleExportCsvCeiling)->Name("console/export-csv/ceiling/100000")->Apply(sampled);

} // namespace
} // namespace bench
