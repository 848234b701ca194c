// A test that hangs on purpose, to see what the tests' watchdog (tests/common/TestMain.cpp)
// prints when a test outlives its time. Disabled, so CI never runs it; by hand:
//   ZR_TEST_TIMEOUT=5 test_platform --gtest_also_run_disabled_tests
//     --gtest_filter=WatchdogDemo.DISABLED_HangsOnPurpose
// The stacks then show the test's thread in DispatchQueue::sync and a pool thread in the
// block that holds the queue, waiting for a promise nobody keeps.
#include <gtest/gtest.h>

#include <future>

#include "platform/Dispatch.h"

namespace zr::platform {
namespace {

void waitForAnswerThatNeverComes(std::shared_future<void> answer) { answer.wait(); }

TEST(WatchdogDemo, DISABLED_HangsOnPurpose) {
    auto queue = DispatchQueue::create("demo");
    std::promise<void> never;
    queue->async([answer = never.get_future().share()] { waitForAnswerThatNeverComes(answer); });
    queue->sync([] {});
    ADD_FAILURE() << "the queue was never expected to come free";
}

}  // namespace
}  // namespace zr::platform
