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
// Both print the cost per event (ns_per_event). The calls are 100 distinct parties, one in ten
// known by a jid that no contact has (so the stored parties are needed), copied from rows the
// store wrote; they are dated before every call of the rig, so the next figure that trims the rig
// back to its start cap drops them first.
#include "BenchGoals.h"
#include "PluginRig.h"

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
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <stdexcept>

namespace bench {
namespace {

constexpr std::size_t kEvents = 100000;
constexpr int kParties = 100;
/// 2020-09-13: before every date the rig gives, in whatever unit it counts.
constexpr long long kFirstDate = 1600000000;

const bool kCallsWithGoal = addGoal("console/calls-with/100000", atMost(250e6, "<= 250 ms (well under a second)"));
const bool kExportGoal = addGoal("console/export-csv/100000", atMost(250e6, "<= 250 ms (well under a second)"));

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
    const std::string table = console::callTable(calls, 0);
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

BENCHMARK(consoleCallsWith)->Name("console/calls-with/ours/100000")->Apply(sampled);
BENCHMARK(consoleExportCsv)->Name("console/export-csv/ours/100000")->Apply(sampled);
BENCHMARK(consoleExportCsvCeiling)->Name("console/export-csv/ceiling/100000")->Apply(sampled);

} // namespace
} // namespace bench
