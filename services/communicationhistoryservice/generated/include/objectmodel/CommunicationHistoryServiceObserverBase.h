#pragma once
// The base a host derives its observer of the communication history service from: every callback
// of CommunicationHistoryServiceObserver and of the interfaces under it does nothing here, so a
// host overrides only the ones it wants.
//
//   class CallWatcher : public MivoUnified::CommunicationHistoryServiceObserverBase {
//       void OnCallEventsChanged(MivoUnified::PropertyList<MivoUnified::CommunicationHistoryItem> added,
//                                MivoUnified::PropertyList<MivoUnified::CommunicationHistoryItem> removed) override;
//   };
//   auto watcher = std::make_shared<CallWatcher>();
//   service->addObserver(std::weak_ptr<MivoUnified::CommunicationHistoryServiceObserver>(watcher));
//
// Threads: the plug-in calls every callback on the services dispatcher thread, one at a time,
// outside every lock of the service; a callback must not block (it holds up the dispatcher). The
// service holds the observer weakly: the host keeps it alive while it wants to hear.
#include "objectmodel/CommunicationHistoryServiceObserver.h"

namespace MivoUnified {

class CommunicationHistoryServiceObserverBase : public CommunicationHistoryServiceObserver {
public:
    /// Items joined (`added`) or left (`removed`) the call list; a republication of the whole list
    /// announces every item as added. Either list may be empty or null. Services dispatcher.
    void OnCallEventsChanged(PropertyList<CommunicationHistoryItem> /*added*/,
                             PropertyList<CommunicationHistoryItem> /*removed*/) override {}
    /// The same for the recent-chat list. Services dispatcher.
    void OnChatEventsChanged(PropertyList<CommunicationHistoryItem> /*added*/,
                             PropertyList<CommunicationHistoryItem> /*removed*/) override {}
    /// A power event of the system monitor came (getPowerEvent() gives it). Services dispatcher.
    void OnPowerEventChanged() override {}
    /// The service's bulk-update flag changed (the plug-in does not change it). Services dispatcher.
    void OnBulkUpdateInProgressChanged() override {}
    /// The service as a whole changed. Services dispatcher.
    void OnInfoChanged() override {}
    /// The service's guid changed (the plug-in does not change it). Services dispatcher.
    void OnGuidChanged() override {}
};

} // namespace MivoUnified
