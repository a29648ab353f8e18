// The framework's business object: its guid, its observer list and the info-changed fan-out.
#include "ServicesFramework/UnifiedBusinessObjectImpl.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace MivoUnified;
using ::testing::ElementsAre;

class PlainObject : public UnifiedBusinessObjectImpl {
public:
    PlainObject() : UnifiedBusinessObjectImpl(nullptr, "PlainObject") {}
    // Counts list entries, not live observers: an observer that has died still counts until a
    // fan-out removes its entry.
    std::size_t registeredObservers() {
        // The guard is held until the size has been read, so the count cannot race with a thread
        // that is adding an observer.
        mivo::ScopedLock guard(observerMutex);
        return observerList.size();
    }

protected:
    void initNotifiers() override {}
};

// Appends its name to a log shared by the observers of a test, so the log shows who was called and
// in what order. The optional onInfo hook lets a test run code in the middle of a fan-out.
class RecordingObserver : public UnifiedBusinessObjectObserver {
public:
    RecordingObserver(std::string name, std::vector<std::string>& calls) : m_name(std::move(name)), m_calls(calls) {}
    void OnInfoChanged() override {
        m_calls.push_back(m_name);
        // Calling an empty std::function throws std::bad_function_call, and most tests leave the
        // hook unset.
        if (onInfo) {
            onInfo();
        }
    }
    void OnGuidChanged() override {}

    std::function<void()> onInfo;

private:
    std::string m_name;
    // Held by reference and without a lock: the vector must outlive the calls, and notifications
    // must not come from several threads at once.
    std::vector<std::string>& m_calls;
};

TEST(UnifiedBusinessObjectImplTest, EachObjectHasItsOwnRandomGuidShownByToString) {
    PlainObject first;
    PlainObject second;
    // Lowercase hex in groups of 8-4-4-4-12, 36 characters with the dashes. regex_match needs the
    // whole string to fit, so extra text around the guid fails too.
    const std::regex guidForm("[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}");

    EXPECT_TRUE(std::regex_match(first.getGuid(), guidForm)) << first.getGuid();
    EXPECT_NE(first.getGuid(), second.getGuid());
    EXPECT_EQ(first.getGuid(), first.getGuid());
    EXPECT_THAT(first.toString(), ::testing::HasSubstr("PlainObject"));
    EXPECT_THAT(first.toString(), ::testing::HasSubstr(first.getGuid()));
}

TEST(UnifiedBusinessObjectImplTest, GuidAndObserverLockMadeOnFirstUseAreOneForAllThreads) {
    PlainObject object;
    constexpr int kThreads = 6;
    // Sized before the threads start, so each thread writes its own element and the vector never
    // reallocates under them.
    std::vector<std::string> guids(kThreads);
    std::vector<std::shared_ptr<RecordingObserver>> observers;
    std::vector<std::string> calls;
    for (int t = 0; t < kThreads; ++t) {
        observers.push_back(std::make_shared<RecordingObserver>("observer", calls));
    }
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // Each thread may be the first to ask for the guid and the first to lock the list.
        threads.emplace_back([&, t] {
            object.addObserver(observers[t]);
            guids[t] = object.getGuid();
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    // Six copies of the guid as read now: a thread that had been given a different one during the
    // race would break the equality.
    EXPECT_EQ(guids, std::vector<std::string>(kThreads, object.getGuid()));
    // An insertion lost to two threads using different locks would leave fewer than six entries.
    EXPECT_EQ(object.registeredObservers(), static_cast<std::size_t>(kThreads));
}

TEST(UnifiedBusinessObjectImplTest, InfoChangeReachesLiveObserversAndDropsExpiredOnes) {
    PlainObject object;
    std::vector<std::string> calls;
    auto first = std::make_shared<RecordingObserver>("first", calls);
    auto expired = std::make_shared<RecordingObserver>("expired", calls);
    auto last = std::make_shared<RecordingObserver>("last", calls);
    object.addObserver(first);
    object.addObserver(expired);
    object.addObserver(last);
    // Releases the only owner. The list does not keep observers alive, so its second entry now
    // points to nothing, and the fan-out must skip it and remove it, going from 3 entries to 2.
    expired.reset();

    object.notifyInfoChanged();

    EXPECT_THAT(calls, ElementsAre("first", "last"));
    EXPECT_EQ(object.registeredObservers(), 2u);
}

TEST(UnifiedBusinessObjectImplTest, ObserversMayChangeTheListDuringTheFanOut) {
    PlainObject object;
    std::vector<std::string> calls;
    auto leaver = std::make_shared<RecordingObserver>("leaver", calls);
    auto newcomer = std::make_shared<RecordingObserver>("newcomer", calls);
    // The hook changes the list while the fan-out is under way. It captures by reference: a copy
    // of leaver stored in its own hook would make the observer own itself and never be freed.
    leaver->onInfo = [&] {
        object.removeObserver(leaver);
        object.addObserver(newcomer);
    };
    object.addObserver(leaver);

    object.notifyInfoChanged();
    object.notifyInfoChanged();

    // The newcomer joins from the next fan-out on; the leaver hears only the first.
    EXPECT_THAT(calls, ElementsAre("leaver", "newcomer"));
}

// The list is twice, stays, twice. One removal must take both outer entries; if it stopped at the
// first match, "twice" would still appear in the calls.
TEST(UnifiedBusinessObjectImplTest, RemoveObserverDropsEveryEntryOfThatObserver) {
    PlainObject object;
    std::vector<std::string> calls;
    auto twice = std::make_shared<RecordingObserver>("twice", calls);
    auto stays = std::make_shared<RecordingObserver>("stays", calls);
    object.addObserver(twice);
    object.addObserver(stays);
    object.addObserver(twice);

    // A weak pointer made anew, through the base interface, still names the same observer.
    object.removeObserver(std::weak_ptr<UnifiedBusinessObjectObserver>(twice));
    object.notifyInfoChanged();

    EXPECT_THAT(calls, ElementsAre("stays"));
}

} // namespace
