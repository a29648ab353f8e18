// A minimal host of the communication-history plug-in: starts the history of one user, subscribes
// to the call list, records a call, prints each change of the list it is told about and shuts
// down. The history root is the first argument (default: $MIVO_HISTORY_ROOT, else
// $XDG_DATA_HOME/communication-history).
#include "EmbeddedHost/EmbeddedHost.h"
#include "ServicesFramework/SimpleContact.h"

#include <chrono>
#include <cstdlib>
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

} // namespace

int main(int argc, char** argv) {
    MivoUnified::EmbeddedHost host({.localUser = "alice@example.com",
                                    .localUserName = "Alice",
                                    .historyRoot = argc > 1 ? argv[1] : ""});
    if (const auto error = host.open(); !error.empty()) {
        std::cerr << "embed-history: " << error << '\n';
        return 1;
    }

    // Published objects belong to the services dispatcher: connect there, and the callback runs
    // there too.
    std::promise<void> recorded;
    bool announced = false;  // services dispatcher only
    std::weak_ptr<MivoUnified::PropertyNotifierConnection> connection;
    host.runOnServices([&] {
        auto notifier = host.service()->getCommunicationHistoryServiceNotifiers()->getCallEventsNotifier();
        connection = notifier->connect([&](bool, Items added, Items removed) {
            std::cout << "call list: " << added->size() << " added, " << removed->size() << " removed" << std::endl;
            for (const auto& item : *added) {
                std::cout << "  added " << describe(*item) << std::endl;
            }
            if (!added->empty() && !announced) {
                announced = true;
                recorded.set_value();
            }
        });
    });

    host.start();
    auto bob = std::make_shared<MivoUnified::SimpleContact>("bob@example.com", "Bob", std::vector<std::string>{"+15550101"});
    const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    host.service()->AddCallHistoryEvent(
        std::make_shared<std::vector<std::shared_ptr<MivoUnified::Contact>>>(1, bob), now - 60000, now, 60,
        MivoUnified::CommunicationHistoryCallTypeEnum::CallTypeReceived, false, "+15550101");

    const bool arrived = recorded.get_future().wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    host.runOnServices([&] {
        if (auto open = connection.lock()) {
            open->disconnect();
        }
    });
    host.shutdown();
    if (!arrived) {
        std::cerr << "embed-history: the recorded call was not announced\n";
        return 1;
    }
    std::cout << "shut down cleanly" << std::endl;
    return 0;
}
