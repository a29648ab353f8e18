// The benchmark's host of the plug-in: routes, probe, lifecycle and the fixtures of stored calls.
#include "PluginRig.h"

#include "AdapterTestPeer.h"
#include "CommunicationHistoryService/InjectCommunicationHistoryService.h"
#include "mivologger/MivoLogger.h"
#include "NerraCoreUtils/StringUtils.h"
#include "objectmodel/CommunicationHistoryServiceNotifiers.h"
#include "ServicesFramework/SimpleContact.h"
#include "support/Mutex.h"
#include "support/PlainMutex.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <thread>
#include <utility>

namespace bench {
namespace {

using Peer = testsupport::AdapterTestPeer;
using MivoUnified::SimpleContact;

constexpr char kLocalUser[] = "alice@example.com";
constexpr char kLocalUserName[] = "Alice Archer";
constexpr char kCallNumber[] = "+15550101";
/// Calls recorded through the plug-in when the rig is made: the rows every fill copies.
constexpr int kRecordedTemplates = 8;
constexpr auto kWaitLimit = std::chrono::minutes(1);

std::string makeTemporaryDirectory() {
    std::string pattern = (std::filesystem::temp_directory_path() / "history-bench-plugin-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot make a temporary directory");
    }
    return pattern;
}

/// Spins (yielding) until `reached` holds, for the first 5 ms (longer than a recording takes even
/// on a slow disk, so that its time is not rounded up by a sleep of the waiting thread); after that
/// it looks every 100 us and sleeps in between, so that a long wait (a whole list of thousands)
/// does not take a processor from the workers it waits for. Throws after kWaitLimit.
template <class Reached>
void spinUntil(Reached reached, const char* what) {
    const auto begun = Clock::now();
    const auto deadline = begun + kWaitLimit;
    while (!reached()) {
        const auto now = Clock::now();
        if (now > deadline) {
            throw std::runtime_error(std::string("timed out waiting for ") + what);
        }
        if (now - begun < std::chrono::milliseconds(5)) {
            std::this_thread::yield();
        } else {
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
    }
}

} // namespace

BackgroundRoute::BackgroundRoute(std::shared_ptr<Processing::TaskDispatcher> worker) : m_worker(std::move(worker)) {}

void BackgroundRoute::enqueue(std::shared_ptr<mivo::Task> task) {
    if (m_sink.load(std::memory_order_relaxed)) {
        mivo::PlainLock guard(m_lock);
        m_kept.push_back(std::move(task));
        return;
    }
    m_worker->enqueue(wrap(std::move(task)));
}

std::vector<std::shared_ptr<mivo::Task>> BackgroundRoute::takeQueuedWhile(const Accept& accept, std::size_t limit) {
    return m_worker->takeQueuedWhile(accept, limit);
}

void BackgroundRoute::setSink(bool sink, std::size_t expected) {
    {
        mivo::PlainLock guard(m_lock);
        m_kept.reserve(expected);
    }
    m_sink.store(sink);
}

void BackgroundRoute::dropKept() {
    // The tasks are destroyed after the lock is let go; the room made for them stays for the next use.
    std::vector<std::shared_ptr<mivo::Task>> released;
    {
        mivo::PlainLock guard(m_lock);
        released.reserve(m_kept.capacity());
        released.swap(m_kept);
    }
}

/// Runs the task it wraps and adds the time to the shared sum, also when the task throws.
class BusyTime::TimedTask : public mivo::Task {
public:
    TimedTask(std::shared_ptr<mivo::Task> task, std::shared_ptr<std::atomic<std::int64_t>> busy,
              std::shared_ptr<std::atomic<std::int64_t>> longest)
        : m_task(std::move(task)), m_busy(std::move(busy)), m_longest(std::move(longest)) {}

    void run() override {
        const auto started = Clock::now();
        try {
            m_task->run();
        } catch (...) {
            addSince(started);
            throw;
        }
        addSince(started);
    }
    std::string getName() const override { return m_task->getName(); }

private:
    void addSince(Clock::time_point started) {
        const std::int64_t ran = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - started).count();
        *m_busy += ran;
        std::int64_t longest = m_longest->load();
        while (ran > longest && !m_longest->compare_exchange_weak(longest, ran)) {
        }
    }

    std::shared_ptr<mivo::Task> m_task;
    std::shared_ptr<std::atomic<std::int64_t>> m_busy;
    std::shared_ptr<std::atomic<std::int64_t>> m_longest;
};

std::shared_ptr<mivo::Task> BusyTime::wrap(std::shared_ptr<mivo::Task> task) const {
    if (task && m_timing.load(std::memory_order_relaxed)) {
        return std::make_shared<TimedTask>(std::move(task), m_busy, m_longest);
    }
    return task;
}

TimedServices::TimedServices(std::shared_ptr<MivoUnified::ServicesDispatcher> worker) : m_worker(std::move(worker)) {}

void TimedServices::enqueue(std::shared_ptr<mivo::Task> task, bool flag) { m_worker->enqueue(wrap(std::move(task)), flag); }

PluginRig& PluginRig::instance() {
    static PluginRig rig;
    return rig;
}

PluginRig::PluginRig()
    : m_directory(makeTemporaryDirectory()),
      m_contacts(std::make_shared<QuietContactService>()),
      m_telephony(std::make_shared<QuietTelephonyService>()),
      m_system(std::make_shared<QuietSystemService>()),
      m_config(std::make_shared<MivoUnified::InProcessConfigFeatureSet>()),
      m_threeContacts(std::make_shared<std::vector<std::shared_ptr<MivoUnified::Contact>>>()),
      m_probe(std::make_shared<CallListProbe>()) {
    // Figures measure the plug-in's work, not the writing of its log: info lines of start and
    // stop are still composed, but only warnings and errors are written.
    mivo::logging::setDebugEnabled("*", false);
    mivo::logging::setMinimumLevel(MIVO_LOG_WARNING);

    // A small address book: the figures are about the plug-in, not about the contact service's stand-in
    // (recording/distinct-numbers is the figure for a book that grows).
    m_contacts->setClientUser(std::make_shared<SimpleContact>(kLocalUser, kLocalUserName));
    for (const char* name : {"bob", "carol", "dave"}) {
        auto contact = std::make_shared<SimpleContact>(std::string(name) + "@example.com", std::string(name) + " Example",
                                                       std::vector<std::string>{kCallNumber});
        m_contacts->addContact(contact);
        m_threeContacts->push_back(contact);
    }
    m_config->setValue(L"LocalClientUserJID", NerraCoreUtils::toWString(kLocalUser));

    MivoUnified::EmbeddedHost::Settings settings;
    settings.historyRoot = m_directory;
    settings.clientServices = MivoUnified::ClientServices{m_contacts, m_telephony, m_system, m_config};
    settings.linkedEntry = &InjectCommunicationHistoryService;
    settings.backgroundRoute = [this](std::shared_ptr<Processing::TaskDispatcher> worker) {
        m_background = std::make_shared<BackgroundRoute>(std::move(worker));
        return m_background;
    };
    settings.servicesRoute = [this](std::shared_ptr<MivoUnified::ServicesDispatcher> worker) {
        m_services = std::make_shared<TimedServices>(std::move(worker));
        return m_services;
    };
    m_host = std::make_unique<MivoUnified::EmbeddedHost>(std::move(settings));
    m_historyFile = MivoUnified::EmbeddedHost::historyFileOf(kLocalUser);

    if (const auto error = m_host->open(); !error.empty()) {
        throw std::runtime_error(error);
    }
    m_adapter = std::dynamic_pointer_cast<MivoUnified::CommunicationHistoryAdapter>(m_host->featureSet());
    m_service = std::dynamic_pointer_cast<MivoUnified::CommunicationHistoryServiceImpl>(m_host->service());
    if (!m_adapter || !m_service) {
        throw std::runtime_error("the plug-in registered no adapter or service implementation under 1400");
    }

    // The probe counts what the list notifiers tell; it keeps none of the lists.
    onServices([this] {
        auto notifiers = m_service->getCommunicationHistoryServiceNotifiers();
        m_chatProbeConnection = notifiers->getChatEventsNotifier()->connect(
            [probe = m_probe](bool, auto, auto) { probe->chatFires.fetch_add(1, std::memory_order_release); });
        auto notifier = notifiers->getCallEventsNotifier();
        m_probeConnection = notifier->connect([probe = m_probe](bool, auto added, auto removed) {
            if (added && !added->empty()) {
                probe->lastAddedId.store(added->back()->getEventId(), std::memory_order_relaxed);
                probe->added.fetch_add(added->size(), std::memory_order_release);
            }
            if (removed) {
                probe->removed.fetch_add(removed->size(), std::memory_order_release);
            }
            probe->fires.fetch_add(1, std::memory_order_release);
        });
    });

    start();
    for (int i = 0; i < kRecordedTemplates; ++i) {
        recordAndWait();
    }
    settle();
    RawConnection connection(m_historyFile);
    m_rows.emplace(connection);
}

PluginRig::~PluginRig() {
    // The adapter outlives the rig (it is the plug-in's singleton): close its store and stop both
    // workers before the history root goes.
    try {
        if (m_started) {
            stop();
        }
    } catch (const std::exception&) {
    }
    m_background->setSink(false);
    m_background->dropKept();
    m_host.reset();
    std::error_code ignored;
    std::filesystem::remove_all(m_directory, ignored);
}

Clock::duration PluginRig::start() {
    const std::uint64_t fires = m_probe->fires.load(std::memory_order_acquire);
    const std::uint64_t chatFires = m_probe->chatFires.load(std::memory_order_acquire);
    const auto begun = Clock::now();
    m_host->start();
    waitForFires(fires + 1);
    spinUntil([&] { return m_probe->chatFires.load(std::memory_order_acquire) > chatFires; },
              "the chat list to be announced");
    const auto announced = Clock::now();
    m_started = true;
    m_cap = m_startCap;
    settle();
    return announced - begun;
}

void PluginRig::setStartCap(int cap) {
    if (cap == m_startCap) {
        return;
    }
    if (m_started) {
        stop();
    }
    Peer::setMaxEventsAtStart(*m_adapter, cap);
    m_startCap = cap;
    start();
}

void PluginRig::stop() {
    m_host->stop();
    m_started = false;
    settle();
}

void PluginRig::settle() {
    m_host->drain([this] {
        if (auto opened = store()) {
            opened->flush();
        }
    });
}

void PluginRig::waitForFires(std::uint64_t fires) const {
    spinUntil([&] { return m_probe->fires.load(std::memory_order_acquire) >= fires; }, "the call list to be announced");
}

void PluginRig::waitForAdded(std::uint64_t added) const {
    spinUntil([&] { return m_probe->added.load(std::memory_order_acquire) >= added; }, "recorded calls to be announced");
}

void PluginRig::useContactService(std::shared_ptr<MivoUnified::ContactService> contacts) {
    if (!contacts) {
        contacts = m_contacts;
    }
    factory()->getServiceRegistry().addItem<MivoUnified::ContactService>(MivoUnified::ClientServices::kContactServiceId,
                                                                         std::move(contacts));
}

void PluginRig::recordCall() {
    const long long date = nextDates(1);
    m_adapter->AddCallHistoryEvent(m_threeContacts, date, date + 42, 42,
                                   MivoUnified::CommunicationHistoryCallTypeEnum::CallTypeReceived, false, kCallNumber,
                                   "", MivoUnified::PhoneNumberTypeEnum::PhoneNumberWork,
                                   MivoUnified::CommunicationHistoryCallProtocolTypeEnum::CallProtocolSoftPhone);
}

std::int32_t PluginRig::recordAndWait() {
    const std::uint64_t added = m_probe->added.load(std::memory_order_acquire);
    recordCall();
    waitForAdded(added + 1);
    return m_probe->lastAddedId.load(std::memory_order_relaxed);
}

void PluginRig::prepareCalls(std::size_t count, int cap) {
    if (static_cast<long long>(count) > cap) {
        throw std::invalid_argument("a cap below the number of calls to keep");
    }
    // A figure that failed half-way may have left the routes in a measuring mode.
    m_background->setSink(false);
    m_background->dropKept();
    m_services->setTiming(false);
    if (!m_started) {
        start();
    }
    long long stored = storedCalls();
    const auto wanted = static_cast<long long>(count);
    if (stored > wanted) {
        // A start trims the store to its start cap with nobody listening yet: the cheap way down.
        stop();
        start();
        stored = storedCalls();
    }
    if (stored > wanted) {
        RawConnection connection(m_historyFile);
        m_adapter->PurgeEvents(std::make_shared<std::vector<long long>>(connection.oldestCalls(stored - wanted)));
        settle();
        stored = storedCalls();
    }
    if (cap != m_cap) {
        m_adapter->SetMaxEvents(cap);
        settle();
        m_cap = cap;
    }
    if (stored < wanted) {
        const auto missing = static_cast<std::size_t>(wanted - stored);
        RawConnection connection(m_historyFile);
        m_rows->fill(connection, missing, nextDates(missing));
    }
    if (publishedCalls() != count) {
        republish();
    }
}

void PluginRig::republish() {
    const std::uint64_t fires = m_probe->fires.load(std::memory_order_acquire);
    m_adapter->RequestEvents();
    waitForFires(fires + 1);
    settle();
}

std::size_t PluginRig::publishedCalls() {
    std::size_t published = 0;
    onServices([&] { published = m_service->getCallEvents()->size(); });
    return published;
}

long long PluginRig::storedCalls() const {
    RawConnection connection(m_historyFile);
    return connection.countCalls();
}

void PluginRig::onServices(const std::function<void()>& work) { m_host->runOnServices(work); }

std::string PluginRig::freshFile(const std::string& stem) {
    const std::filesystem::path beside = std::filesystem::path(m_historyFile).parent_path();
    return (beside / (stem + "-" + std::to_string(++m_freshFiles) + ".db")).string();
}

long long PluginRig::nextDates(std::size_t count) {
    const long long first = m_nextDate;
    m_nextDate += static_cast<long long>(count);
    return first;
}

std::shared_ptr<mivo::HistoryManager> PluginRig::store() const { return Peer::store(*m_adapter); }

} // namespace bench
