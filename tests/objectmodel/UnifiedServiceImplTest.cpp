// The unified service base: the bulk-update flag, notifiers made once, the guid notifier, interface names.
#include "objectmodel/UnifiedServiceImpl.h"

#include "objectmodel/CommunicationHistoryItemBaseImpl.h"
#include "objectmodel/CommunicationHistoryItemNotifiersImpl.h"
#include "objectmodel/CommunicationHistoryServiceNotifiersImpl.h"
#include "objectmodel/UnifiedServiceNotifiersImpl.h"
#include "services/impl/CommunicationHistoryServiceImpl.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace MivoUnified;

/// The smallest concrete service: the plain service notifier set, and the protected operations
/// opened for the test.
class PlainService : public UnifiedServiceImpl {
public:
    // The name given to the base constructor is not what getClassName() returns: the last test in
    // this file gets "UnifiedServiceImpl" from this same class.
    PlainService() : UnifiedServiceImpl(nullptr, "PlainService") {}
    using UnifiedServiceImpl::fireOnBulkUpdateInProgressChanged;
    using UnifiedServiceImpl::getClassName;
    using UnifiedServiceImpl::setBulkUpdateInProgress;

protected:
    // Selects the notifier set for this kind of service and the observer interface under which it
    // is installed. The getters for the set then hand out what was put into the inherited
    // notifierSet.
    void initNotifiers() override {
        installNotifierSet<UnifiedServiceNotifiersImpl, UnifiedServiceObserver>(notifierSet, *this);
    }
};

class CountingServiceObserver : public UnifiedServiceObserver {
public:
    void OnInfoChanged() override {}
    void OnGuidChanged() override {}
    void OnBulkUpdateInProgressChanged() override { ++bulkUpdateChanges; }

    int bulkUpdateChanges = 0;
};

TEST(UnifiedServiceImplTest, BulkUpdateFlagIsStoredSilentlyAndFiredOnRequest) {
    const auto service = std::make_shared<PlainService>();
    const auto observer = std::make_shared<CountingServiceObserver>();
    // The service is given only a weak pointer, so the local shared pointer has to live as long as
    // notifications are expected.
    service->addObserver(std::weak_ptr<UnifiedServiceObserver>(observer));
    int notified = 0;
    service->getUnifiedServiceNotifiers()->getBulkUpdateInProgressNotifier()->connect([&] { ++notified; });

    EXPECT_FALSE(service->getBulkUpdateInProgress());
    // Setting the flag tells nobody. A caller that wants listeners to learn of the change must
    // also call fireOnBulkUpdateInProgressChanged().
    service->setBulkUpdateInProgress(true);
    EXPECT_TRUE(service->getBulkUpdateInProgress());
    EXPECT_EQ(observer->bulkUpdateChanges, 0);
    EXPECT_EQ(notified, 0);

    // One call serves both routes: the registered observer and the callback connected to the
    // notifier.
    service->fireOnBulkUpdateInProgressChanged();
    EXPECT_EQ(observer->bulkUpdateChanges, 1);
    EXPECT_EQ(notified, 1);

    // This weak pointer is a new one, so removal has to match the observer it points to. Only the
    // observer route ends: after the next fire its count stays at 1, while the notifier's count
    // goes from 1 to 2.
    service->removeObserver(std::weak_ptr<UnifiedServiceObserver>(observer));
    service->fireOnBulkUpdateInProgressChanged();
    EXPECT_EQ(observer->bulkUpdateChanges, 1);
    EXPECT_EQ(notified, 2);
}

TEST(UnifiedServiceImplTest, NotifierSetsAndNotifiersAreMadeOnceAndThenHandedOutAgain) {
    const auto service = std::make_shared<PlainService>();
    const auto notifiers = service->getUnifiedServiceNotifiers();
    ASSERT_NE(notifiers, nullptr);

    EXPECT_EQ(service->getUnifiedServiceNotifiers(), notifiers);
    // The getter of the base interface must hand out the same set, seen through a more general
    // type, and not a second one.
    EXPECT_EQ(std::dynamic_pointer_cast<UnifiedServiceNotifiers>(service->getUnifiedBusinessObjectNotifiers()),
              notifiers);
    // Each getter is called twice and the pointers compared. A fresh notifier per call would leave
    // callbacks connected to an object that is never fired.
    EXPECT_EQ(notifiers->getBulkUpdateInProgressNotifier(), notifiers->getBulkUpdateInProgressNotifier());
    EXPECT_EQ(notifiers->getGuidNotifier(), notifiers->getGuidNotifier());
}

TEST(UnifiedServiceImplTest, GuidNotifierFiresOnlyOnceItWasAskedFor) {
    const auto notifiers = std::make_shared<UnifiedServiceNotifiersImpl>();
    notifiers->OnGuidChanged();  // no notifier yet: nothing to fire

    int calls = 0;
    // The returned pointer is only a temporary, so the set itself must keep the notifier, and the
    // connection in it, for the later events. The event sent before this point is not replayed:
    // three events give two calls.
    notifiers->getGuidNotifier()->connect([&] { ++calls; });
    notifiers->OnGuidChanged();
    notifiers->OnGuidChanged();
    EXPECT_EQ(calls, 2);
}

TEST(UnifiedServiceImplTest, EveryObjectAndObserverAnswersWithItsOwnInterfaceName) {
    // Each is asked through its most general interface: the answer must not depend on the static type.
    const std::vector<std::pair<std::shared_ptr<UnifiedBusinessObject>, std::string>> objects = {
        {std::make_shared<PlainService>(), "UnifiedService"},
        {std::make_shared<CommunicationHistoryItemBaseImpl>(nullptr), "CommunicationHistoryItem"},
        {std::make_shared<CommunicationHistoryServiceImpl>(nullptr), "CommunicationHistoryService"},
    };
    for (const auto& [object, expected] : objects) {
        EXPECT_EQ(object->getInterfaceName(), expected);
    }
    // Notifier sets are observers themselves, so they can be held through the most general
    // observer interface and asked for their names there.
    const std::vector<std::pair<std::shared_ptr<UnifiedBusinessObjectObserver>, std::string>> observers = {
        {std::make_shared<UnifiedBusinessObjectNotifiersImpl>(), "UnifiedBusinessObjectObserver"},
        {std::make_shared<UnifiedServiceNotifiersImpl>(), "UnifiedServiceObserver"},
        {std::make_shared<CommunicationHistoryItemNotifiersImpl>(), "CommunicationHistoryItemObserver"},
        {std::make_shared<CommunicationHistoryServiceNotifiersImpl>(), "CommunicationHistoryServiceObserver"},
    };
    for (const auto& [observer, expected] : observers) {
        EXPECT_EQ(observer->getInterfaceName(), expected);
    }
    // PlainService does not override the class name, so the inherited answer stands.
    EXPECT_EQ(PlainService().getClassName(), "UnifiedServiceImpl");
}

} // namespace
