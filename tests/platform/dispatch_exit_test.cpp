// A queue synced from a static destructor while the process exits: by then the main thread's
// thread-local objects are gone (exit destroys them before static objects), and the record of
// which queues a thread runs must still work. A server owned by a screen that the application
// object still holds at exit stops this way.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "platform/Dispatch.h"

namespace zr::platform {
namespace {

struct SyncsWhenDestroyed {
    std::shared_ptr<DispatchQueue> queue = DispatchQueue::create("exit");
    ~SyncsWhenDestroyed() {
        int ran = 0;
        queue->sync([&] { ran += queue->isCurrent() ? 1 : 0; });
        if (ran != 1) std::_Exit(3);
    }
};

TEST(DispatchAtExit, SyncFromAStaticDestructor) {
    // The child runs this program afresh: forked as it is, it could inherit a lock another thread
    // held just then (the watchdog's thread starts beside the first test), and hang at exit.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            static SyncsWhenDestroyed holder;
            holder.queue->sync([] {});
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace zr::platform
