// Tasks: the default name from the dynamic type, and a function task running its callable under its name.
#include "NerraCoreUtils/FunctionTask.h"
#include "NerraCoreUtils/Task.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace tasktest {

// Checks how tasks are named and run, always through the public getName and run. The two sample
// tasks do nothing but have a type, and sit in a named namespace because the expected default
// names spell it out.
class SampleTask : public mivo::Task {
public:
    void run() override {}
};

template <class T>
class TemplatedTask : public mivo::Task {
public:
    void run() override {}
};

} // namespace tasktest

namespace {

TEST(TaskTest, DefaultNameIsTheReadableDynamicTypeName) {
    // Held as the base type, so the name has to come from the object itself.
    std::shared_ptr<mivo::Task> sample = std::make_shared<tasktest::SampleTask>();
    std::shared_ptr<mivo::Task> templated = std::make_shared<tasktest::TemplatedTask<int>>();
    EXPECT_EQ(sample->getName(), "tasktest::SampleTask");
    EXPECT_EQ(templated->getName(), "tasktest::TemplatedTask<int>");
}

TEST(FunctionTaskTest, RunsItsCallableUnderItsName) {
    int runs = 0;
    std::shared_ptr<mivo::Task> task =
        std::make_shared<NerraCoreUtils::FunctionTask>([&runs] { ++runs; }, "CommunicationHistoryAdapter::Init");
    task->run();
    // A second run must work too: the callable is kept, not used up.
    task->run();
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(task->getName(), "CommunicationHistoryAdapter::Init");
}

TEST(FunctionTaskTest, RunningAnEmptyCallableThrowsBadFunctionCall) {
    NerraCoreUtils::FunctionTask task(std::function<void()>(), "empty");
    EXPECT_THROW(task.run(), std::bad_function_call);
}

} // namespace
