// The system monitor: delivery order and thread, weak registration, a throwing observer, exit mid-delivery.
#include "SystemMonitor/SystemMonitor.h"

#include "mivologger/LogCapture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

using namespace MivoSystemMonitor;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

/// Keeps what it heard; read it after flush().
class RecordingObserver : public PowerEventObserver {
public:
    // Takes the same mutex as heard(), because the monitor calls this from its own thread while
    // the test thread may read.
    void onPowerEvent(PowerEventType type) override {
        std::lock_guard<std::mutex> guard(lock);
        events.push_back(type);
        threads.push_back(std::this_thread::get_id());
    }
    // Returns a copy made under the lock, so the matchers can walk it while further events arrive.
    std::vector<PowerEventType> heard() {
        std::lock_guard<std::mutex> guard(lock);
        return events;
    }

    // Open to the tests, because there is no locked getter for threads: a test that reads them has
    // to take this lock itself.
    std::mutex lock;
    std::vector<PowerEventType> events;          ///< guarded by lock
    std::vector<std::thread::id> threads;        ///< guarded by lock
};

// Gives each test the factory's monitor, which is one object for the whole process. Observers of
// one test could therefore still be registered in the next, which is why tests remove those they
// added or let them expire.
std::shared_ptr<SystemMonitor> monitor() {
    auto instance = SystemMonitorFactory::getInstance();
    EXPECT_NE(instance, nullptr);
    return instance;
}

TEST(SystemMonitorTest, DeliversReportedEventsInOrderFromItsOwnThread) {
    auto instance = monitor();
    auto observer = std::make_shared<RecordingObserver>();
    instance->addPowerEventObserver(observer);

    // Two different events are reported, so that a swapped order shows as well as a lost event.
    instance->reportPowerEvent(PowerEventTypeEnum::PowerEventSuspend);
    instance->reportPowerEvent(PowerEventTypeEnum::PowerEventResume);
    instance->flush();

    EXPECT_THAT(observer->heard(), ElementsAre(PowerEventTypeEnum::PowerEventSuspend, PowerEventTypeEnum::PowerEventResume));
    // heard() copies only the events, so the lock is held here for as long as the loop walks the
    // thread ids.
    std::lock_guard<std::mutex> guard(observer->lock);
    for (const auto& thread : observer->threads) {
        EXPECT_NE(thread, std::this_thread::get_id());
    }
    instance->removePowerEventObserver(observer);
}

TEST(SystemMonitorTest, RegistrationIsWeakAndRemovalGoesByIdentity) {
    auto instance = monitor();
    auto stays = std::make_shared<RecordingObserver>();
    auto removed = std::make_shared<RecordingObserver>();
    auto dropped = std::make_shared<RecordingObserver>();
    instance->addPowerEventObserver(stays);
    instance->addPowerEventObserver(stays);  // once registered, once told
    instance->addPowerEventObserver(removed);
    instance->addPowerEventObserver(dropped);

    // A weak pointer made anew still names the same observer.
    instance->removePowerEventObserver(std::weak_ptr<PowerEventObserver>(std::shared_ptr<PowerEventObserver>(removed)));
    // Watches the object without owning it, so that the reset below gives up the last strong
    // reference this test has.
    std::weak_ptr<RecordingObserver> droppedHandle = dropped;
    dropped.reset();  // registration kept nothing alive
    EXPECT_TRUE(droppedHandle.expired());

    instance->reportPowerEvent(PowerEventTypeEnum::PowerEventBatteryLow);
    instance->flush();

    // Exactly one element: the second registration of the same observer must not lead to a second
    // delivery.
    EXPECT_THAT(stays->heard(), ElementsAre(PowerEventTypeEnum::PowerEventBatteryLow));
    EXPECT_THAT(removed->heard(), IsEmpty());
    instance->removePowerEventObserver(stays);
}

TEST(SystemMonitorTest, ThrowingObserverIsLoggedAndOthersStillHear) {
    class Thrower : public PowerEventObserver {
    public:
        void onPowerEvent(PowerEventType) override { throw std::runtime_error("observer broke"); }
    };
    // Set up before the event is reported, so that the line logged for the exception falls within
    // the capture.
    mivo::logging::LogCapture capture;
    auto instance = monitor();
    auto thrower = std::make_shared<Thrower>();
    auto observer = std::make_shared<RecordingObserver>();
    // Registered ahead of the recorder, so that a delivery loop that went by registration and
    // stopped at the exception would never reach the recorder.
    instance->addPowerEventObserver(thrower);
    instance->addPowerEventObserver(observer);

    instance->reportPowerEvent(PowerEventTypeEnum::PowerEventResume);
    instance->flush();

    EXPECT_THAT(observer->heard(), ElementsAre(PowerEventTypeEnum::PowerEventResume));
    EXPECT_TRUE(capture.contains("observer broke"));
}

TEST(SystemMonitorTest, FactoryGivesOneMonitorOrNoneWhenSwitchedOff) {
    auto instance = monitor();
    EXPECT_EQ(SystemMonitorFactory::getInstance(), instance);
    SystemMonitorFactory::setAvailable(false);
    EXPECT_EQ(SystemMonitorFactory::getInstance(), nullptr);
    // Switched on again before the test ends, since the other tests take their monitor from the
    // same factory. The check below also shows that the switch hid the monitor and did not replace
    // it.
    SystemMonitorFactory::setAvailable(true);
    EXPECT_EQ(SystemMonitorFactory::getInstance(), instance);
}

TEST(SystemMonitorDeathTest, ProcessEndsCleanlyWhileEventsAreStillBeingDelivered) {
    // The threadsafe style runs the test binary anew for the child instead of only forking, so
    // threads already running in this process do not disturb it.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            auto instance = SystemMonitorFactory::getInstance();
            auto observer = std::make_shared<RecordingObserver>();
            instance->addPowerEventObserver(observer);
            for (int i = 0; i < 100; ++i) {
                // There is no flush() after the loop, so the exit can come while deliveries are
                // under way. std::exit does not destroy local variables, so the observer stays
                // alive and registered during static destruction.
                instance->reportPowerEvent(PowerEventTypeEnum::PowerEventSuspend);
            }
            // Static destruction stops and joins the monitor's thread; it must neither hang nor crash.
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
