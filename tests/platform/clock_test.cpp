/*
 * Checks the conversion from seconds to nanoseconds, the real clock, and the virtual clock that
 * tests put in its place. A ScopedVirtualClock stands in for Clock::current() while it lives, and
 * its time moves when the test calls advance. The tests measure from a starting value t0, so they
 * do not depend on where virtual time begins.
 */
#include "platform/Clock.h"

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/Thread.h"
#include "platform_test_util.h"

using namespace zr::platform;
using zr::platform::testing::Recorder;

namespace {

TEST(Clock, SecondsToNanosecondsTruncatesAndRefusesNegativeAndNaN) {
    struct Row {
        double seconds;
        MonoNanos nanos;
    };
    // 0.9e-9 is less than one nanosecond and is cut to 0, not rounded to 1. Negative input and NaN
    // give -1, and 1e300, far too large for the type, gives kForever.
    const Row rows[] = {{0, 0},  {1.5, 1'500'000'000}, {1e-9, 1},        {0.9e-9, 0},
                        {-1, -1}, {NAN, -1},            {1e300, kForever}, {10800, 10'800'000'000'000}};
    for (const auto& r : rows) EXPECT_EQ(nanosFromSeconds(r.seconds), r.nanos) << r.seconds;
}

TEST(Clock, RealClockIsInstalledByDefaultAndMovesForward) {
    EXPECT_FALSE(Clock::current().isVirtual());
    const MonoNanos a = Clock::current().now();
    Clock::current().sleepFor(0.001);
    // 0.001 s is 1'000'000 ns. Only a lower bound is checked, because a real sleep may run over.
    EXPECT_GE(Clock::current().now() - a, 1'000'000);
    EXPECT_GT(Clock::current().wallNow().unixTime(), 1.7e9);
}

TEST(VirtualClock, MovesOnlyWhenAdvancedAndKeepsWallTimeInStep) {
    ScopedVirtualClock clock(Date::fromUnix(1767225600));  // 2026-01-01
    ASSERT_EQ(&Clock::current(), &clock.clock());
    const MonoNanos t0 = clock->now();
    EXPECT_EQ(clock->now(), t0);
    clock->advance(10800);  // the three-hour window of connection restore
    EXPECT_EQ(clock->now() - t0, 10'800'000'000'000);
    EXPECT_DOUBLE_EQ(clock->wallNow().unixTime(), 1767225600 + 10800);
    // Setting the wall time leaves the monotonic time alone: after one more second the wall reads
    // 1, while now() is 10800 + 1 seconds past t0.
    clock->setWallNow(Date::fromUnix(0));
    clock->advance(1);
    EXPECT_DOUBLE_EQ(clock->wallNow().unixTime(), 1);
    // A negative step is ignored, so the total below is still 10801 seconds.
    clock->advance(-5);
    EXPECT_EQ(clock->now() - t0, 10'801'000'000'000);
}

TEST(VirtualClock, ScheduledEntriesFireInDeadlineOrderEachAtItsTime) {
    ScopedVirtualClock clock;
    const MonoNanos t0 = clock->now();
    std::vector<std::pair<int, MonoNanos>> log;
    // Deadlines are in nanoseconds but advance takes seconds, so the single advance(1) below
    // passes all of them.
    clock->schedule(t0 + 30, [&] { log.emplace_back(3, clock->now() - t0); });
    clock->schedule(t0 + 10, [&] { log.emplace_back(1, clock->now() - t0); });
    const ClockEntryId cancelled = clock->schedule(t0 + 20, [&] { log.emplace_back(99, 0); });
    // Shares its deadline with entry 1 and fires after it, in the order of scheduling. The entry
    // it adds for 15 still runs in the same advance, ahead of the one at 30.
    clock->schedule(t0 + 10, [&] {
        log.emplace_back(2, clock->now() - t0);
        clock->schedule(t0 + 15, [&] { log.emplace_back(4, clock->now() - t0); });  // added while advancing
    });
    EXPECT_TRUE(clock->cancelScheduled(cancelled));
    EXPECT_FALSE(clock->cancelScheduled(cancelled));
    EXPECT_EQ(clock->nextDeadline(), t0 + 10);
    clock->advance(1);
    EXPECT_EQ(log, (std::vector<std::pair<int, MonoNanos>>{{1, 10}, {2, 10}, {4, 15}, {3, 30}}));
    EXPECT_EQ(clock->nextDeadline(), kForever);
}

TEST(VirtualClock, AnotherThreadSleepsUntilTheTestAdvancesPastItsDeadline) {
    ScopedVirtualClock clock;
    Recorder<MonoNanos> woke;
    const MonoNanos t0 = clock->now();
    std::thread t([&] {
        Thread::sleepForTimeInterval(0.5);
        woke.add(clock->now() - t0);
    });
    // Needed before the first advance: a thread that began its sleep after it would be due at 0.4
    // + 0.5 = 0.9 s, and the steps below reach only 0.6 s.
    ASSERT_TRUE(clock->waitForSleepingThreads(1));
    clock->advance(0.4);
    EXPECT_EQ(woke.size(), 0u);
    EXPECT_EQ(clock->sleepingThreads(), 1u);
    clock->advance(0.2);
    ASSERT_TRUE(woke.waitFor(1));
    t.join();
    EXPECT_EQ(woke.items()[0], 500'000'000);  // woken at its deadline, not at the end of the step
    EXPECT_EQ(clock->sleepingThreads(), 0u);
}

TEST(VirtualClock, ReinstallingRestoresTheRealClock) {
    {
        ScopedVirtualClock clock;
        EXPECT_TRUE(Clock::current().isVirtual());
    }
    // The inner scope has ended, and with it the virtual clock, so later tests get the real one
    // again.
    EXPECT_FALSE(Clock::current().isVirtual());
}

}  // namespace
