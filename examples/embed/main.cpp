// A minimal host of the communication-history plug-in: starts the history of one user, observes
// the call list, records a call, prints each change of the list it is told about and shuts down.
// The history root is the first argument (default: $MIVO_HISTORY_ROOT, else
// $XDG_DATA_HOME/communication-history).
#include "EmbeddedHost/EmbeddedHost.h"
#include "ServicesFramework/SimpleContact.h"
#include "objectmodel/CommunicationHistoryServiceObserverBase.h"

#include <chrono>
#include <cstdint>
#include <future>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

namespace {

using MivoUnified::CommunicationHistoryItem;
using Items = MivoUnified::PropertyList<CommunicationHistoryItem>;

std::string describe(CommunicationHistoryItem& item) {
    std::string parties;
    for (const auto& contact : *item.getRemoteParticipants()) {
        parties += (parties.empty() ? "" : ", ") + contact->getContactDisplayName();
    }
    return "#" + std::to_string(item.getEventId()) + " call with " + parties + " (" + item.getDialedNumber() + "), " +
           std::to_string(item.getDuration()) + " s";
}

/// Prints every change of the call list; the first one with an added item fulfils `announced`.
/// Its callbacks come on the services dispatcher, one at a time; the others stay empty.
class CallListPrinter : public MivoUnified::CommunicationHistoryServiceObserverBase {
public:
    std::future<void> announced() { return m_announced.get_future(); }

    void OnCallEventsChanged(Items added, Items removed) override {
        std::cout << "call list: " << (added ? added->size() : 0) << " added, " << (removed ? removed->size() : 0)
                  << " removed" << std::endl;
        if (!added) {
            return;
        }
        for (const auto& item : *added) {
            std::cout << "  added " << describe(*item) << std::endl;
        }
        if (!added->empty() && !m_told) {
            m_told = true;
            m_announced.set_value();
        }
    }

private:
    std::promise<void> m_announced;
    bool m_told = false;  // services dispatcher only
};

} // namespace

int main(int argc, char** argv) {
    MivoUnified::EmbeddedHost host({.localUser = "alice@example.com",
                                    .localUserName = "Alice",
                                    .historyRoot = argc > 1 ? argv[1] : ""});
    if (const auto error = host.open(); !error.empty()) {
        std::cerr << "embed-history: " << error << '\n';
        return 1;
    }

    // The service keeps observers weakly: this one lives until main returns.
    auto printer = std::make_shared<CallListPrinter>();
    auto announced = printer->announced();
    host.service()->addObserver(std::weak_ptr<MivoUnified::CommunicationHistoryServiceObserver>(printer));

    host.start();
    // Dates are seconds since 1970-01-01 00:00:00 UTC, durations seconds: a call of 60 s that
    // ended now.
    auto bob = std::make_shared<MivoUnified::SimpleContact>("bob@example.com", "Bob", std::vector<std::string>{"+15550101"});
    const std::int64_t end = std::chrono::duration_cast<std::chrono::seconds>(
                                 std::chrono::system_clock::now().time_since_epoch())
                                 .count();
    const std::int64_t duration = 60;
    host.service()->AddCallHistoryEvent(
        std::make_shared<std::vector<std::shared_ptr<MivoUnified::Contact>>>(1, bob), end - duration, end, duration,
        MivoUnified::CommunicationHistoryCallTypeEnum::CallTypeReceived, false, "+15550101");

    const bool arrived = announced.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    host.service()->removeObserver(std::weak_ptr<MivoUnified::CommunicationHistoryServiceObserver>(printer));
    host.shutdown();
    if (!arrived) {
        std::cerr << "embed-history: the recorded call was not announced\n";
        return 1;
    }
    std::cout << "shut down cleanly" << std::endl;
    return 0;
}
