// The console host's framework side: the embedding host, and waiting for published effects.
#include "ConsoleHost.h"

#include "ProfileServices.h"

#include "ServicesFramework/RecentChatsSetting.h"

#include <algorithm>

namespace console {

ConsoleHost::ConsoleHost(Output& output) : m_output(output) {}

ConsoleHost::~ConsoleHost() {
    // Harmless after an explicit shutdown, which leaves no host behind and so makes this call
    // return at once.
    shutdown();
}

// The steps depend on each other: the services feed the settings, the settings the host, and the
// opened host supplies the service and worker for the lists. After a failure the watcher and the
// published lists are still null, so the waits and published() must not be used.
std::string ConsoleHost::open(const Profile& profile, const PhoneNumberNormaliser& normaliser,
                              const std::string& pluginDirectory) {
    m_clients = makeProfileServices(profile, normaliser);
    MivoUnified::EmbeddedHost::Settings settings;
    settings.clientServices = m_clients.interfaces();
    settings.pluginDirectory = pluginDirectory;
    m_host = std::make_unique<MivoUnified::EmbeddedHost>(std::move(settings));
    const std::string error = m_host->open();
    // Read before the error is looked at, so that pluginPath() can name the module even when
    // opening failed.
    m_pluginPath = m_host->pluginPath();
    if (!error.empty()) {
        return error;
    }
    m_watcher = std::make_shared<HistoryWatcher>(m_output);
    m_published = std::make_unique<PublishedLists>(m_host->service(), m_host->servicesWorker());
    // Only a weak reference is handed over; m_watcher is what keeps the observer alive.
    m_host->service()->addObserver(std::weak_ptr<MivoUnified::CommunicationHistoryServiceObserver>(m_watcher));
    // The entry queues work of its own (the reset-data registration); let it finish first.
    drain();
    return {};
}

void ConsoleHost::start() {
    m_host->start();
    drain();
}

void ConsoleHost::stop() {
    m_host->stop();
    drain();
}

bool ConsoleHost::isStarted() {
    return m_host && m_host->isStarted();
}

void ConsoleHost::shutdown() {
    if (!m_host) {
        return;
    }
    m_host->shutdown();
    // The watcher is null when open() failed, and then there is nothing to remove.
    if (m_watcher && m_host->service()) {
        m_host->service()->removeObserver(std::weak_ptr<MivoUnified::CommunicationHistoryServiceObserver>(m_watcher));
    }
    // Released before the host, whose service and worker it was made from.
    m_published.reset();
    m_host.reset();
}

void ConsoleHost::drain() {
    m_host->drain();
}

ConsoleHost::WaitOutcome ConsoleHost::waitUntil(const Condition& done, std::chrono::milliseconds timeout) {
    return waitFor([&] { return done(*published(), m_watcher->journal()); }, timeout);
}

ConsoleHost::WaitOutcome ConsoleHost::waitUntilAnnounced(const Announced& done, std::chrono::milliseconds timeout) {
    return waitFor([&] { return done(m_watcher->journal()); }, timeout);
}

ConsoleHost::WaitOutcome ConsoleHost::waitFor(const std::function<bool()>& holds, std::chrono::milliseconds timeout) {
    // A steady clock, so setting the system time does not stretch or cut the wait. The deadline is
    // fixed once and covers all rounds together.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // Taken before draining, so an announcement that comes meanwhile ends the wait below at once.
        const auto generation = m_watcher->generation();
        drain();
        if (holds()) {
            // Lets work that was queued since the first drain finish before the caller goes on.
            drain();
            return WaitOutcome::Done;
        }
        // Looked at only after the condition, so a logged error does not fail a command whose
        // effect was published all the same.
        if (m_errors.first()) {
            return WaitOutcome::Refused;
        }
        // Waits in slices of at most 100 ms so that the interrupt check gets its turn. An
        // announcement after 250 ms is met in the third slice and leads back to the outer loop,
        // which drains and tests the condition again; a slice that merely runs out does not.
        for (;;) {
            if (m_checkInterrupt) {
                m_checkInterrupt();
            }
            const auto now = std::chrono::steady_clock::now();
            if (now >= deadline) {
                return WaitOutcome::TimedOut;
            }
            if (m_watcher->waitForChange(generation, std::min(deadline, now + kInterruptCheckInterval))) {
                break;
            }
        }
    }
}

bool ConsoleHost::publishesChats() const {
    // Without a host or factory to ask, the answer is yes.
    return !m_host || !m_host->factory() || MivoUnified::publishesRecentChats(*m_host->factory());
}

void ConsoleHost::refresh() {
    // Both requests are made before the single drain, which then covers the two of them.
    service().RequestEvents();
    if (publishesChats()) {
        service().RequestRecentChatEvents();
    }
    drain();
}

std::shared_ptr<const HistorySnapshot> ConsoleHost::published() {
    // The watcher's generation tells the reader how new the lists must be, so that it can hand out
    // the same snapshot while nothing was announced.
    return m_published->read(m_watcher->generation());
}

bool ConsoleHost::reportPowerEvent(MivoSystemMonitor::PowerEventType type) {
    auto monitor = MivoSystemMonitor::SystemMonitorFactory::getInstance();
    if (!monitor) {
        return false;
    }
    monitor->reportPowerEvent(type);
    // The drain waits until the monitor has delivered the event.
    drain();
    return true;
}

std::size_t ConsoleHost::resetUserData() {
    // The reason is the framework's; the plug-in ignores it.
    return m_clients.system->resetDataManager()->resetUserData(0);
}

} // namespace console
