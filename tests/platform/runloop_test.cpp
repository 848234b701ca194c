/*
 * Drives the platform run loop from the main thread under a virtual clock, so that delays, timers
 * and sleeps pass when a test moves time. A test queues work, moves time with advance or the clock
 * itself, and compares what ran, often with the moment it ran at. The tests share the one main
 * loop, so the fixture drains and empties it after each of them. Where another thread takes part,
 * the test first waits until that thread has reached a known point, and lets it finish before the
 * locals it refers to go away.
 */
#include "platform/RunLoop.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/Dispatch.h"
#include "platform/Thread.h"
#include "platform_test_util.h"
#include "common/RunawayBound.h"

using namespace zr::platform;
using zr::platform::testing::Recorder;

namespace {

class RunLoopTest : public ::testing::Test {
protected:
    // The tests drain and advance the main loop directly, which makes sense on the thread that
    // owns it.
    void SetUp() override { ASSERT_TRUE(RunLoop::isMainThread()); }
    void TearDown() override {
        // Leave nothing behind for the next test on the shared main loop.
        RunLoop::main().drain();
        // Draining runs what is already due; timers and performs with later due times would still
        // be there for the next test without this.
        RunLoop::main().removeAllForTesting();
    }
    MonoNanos sinceStart() { return clock_->now() - t0_; }
    // Whole milliseconds as clock units, a million to each: ms(250) is 250,000,000.
    static MonoNanos ms(int n) { return MonoNanos{n} * 1'000'000; }

    ScopedVirtualClock clock_;
    // Initialised from clock_, so it must stay declared after it. Every expected time in the tests
    // is an offset from this moment.
    MonoNanos t0_ = clock_->now();
    RunLoop& loop_ = RunLoop::main();
};

// Serves as a perform target: the tests depend on the identity and lifetime of its shared_ptr, not
// on its contents.
struct Receiver {
    std::vector<std::string> log;
};

TEST_F(RunLoopTest, DelayedPerformsAndTimersFireInTimeOrderAtTheirOwnTimes) {
    auto r = std::make_shared<Receiver>();
    std::vector<std::pair<std::string, MonoNanos>> log;
    // Stamps each entry with the virtual time at which the handler runs, so the final comparison
    // checks order and due time together.
    auto note = [&](std::string s) { log.emplace_back(std::move(s), sinceStart()); };
    loop_.performAfterDelay(r, "third", {}, 0.3, [&] { note("third"); });
    loop_.performAfterDelay(r, "first", {}, 0.1, [&] { note("first"); });
    auto timer = Timer::scheduledTimer(0.2, false, [&](Timer&) { note("timer"); });
    DispatchQueue::main()->after(0.25, [&] { note("main-after"); });
    loop_.performAfterDelay(r, "fourth", {}, 0.3, [&] { note("fourth"); });  // same time: in order
    // Stops between 0.25 and 0.3: "first", "timer" and "main-after" have run, while both performs
    // due at 0.3 still wait.
    loop_.advance(0.29);
    EXPECT_EQ(log.size(), 3u);
    loop_.advance(1.0);
    const std::vector<std::pair<std::string, MonoNanos>> want{
        {"first", ms(100)}, {"timer", ms(200)}, {"main-after", ms(250)}, {"third", ms(300)}, {"fourth", ms(300)}};
    EXPECT_EQ(log, want);
    EXPECT_FALSE(timer->isValid());
}

TEST_F(RunLoopTest, TheThreeCancelForms) {
    auto a = std::make_shared<Receiver>();
    auto b = std::make_shared<Receiver>();
    auto slider = std::make_shared<int>(0);
    // The cancellation is kept as a function because it has to run after the five performs of its
    // round have been queued.
    struct Case {
        const char* name;
        std::function<std::size_t()> cancel;
        std::vector<std::string> survivors;
    };
    // Value arguments match by equality, so a fresh Value(1) cancels a.x(1). Shared objects match
    // by identity: the last case passes another int that also holds 0, and it cancels nothing.
    const std::vector<Case> cases{
        {"all of a target", [&] { return loop_.cancelPreviousPerformRequestsWithTarget(a); }, {"b.x(1)"}},
        {"one selector, any argument",
         [&] { return loop_.cancelPreviousPerformRequestsWithTarget(a, "x"); },
         {"a.y(1)", "b.x(1)"}},
        {"one selector, equal value argument",
         [&] { return loop_.cancelPreviousPerformRequestsWithTarget(a, "x", Object(Value(1))); },
         {"a.x(2)", "a.x(slider)", "a.y(1)", "b.x(1)"}},
        {"one selector, same object argument",
         [&] { return loop_.cancelPreviousPerformRequestsWithTarget(a, "x", Object(slider)); },
         {"a.x(1)", "a.x(2)", "a.y(1)", "b.x(1)"}},
        {"argument of another object does not match",
         [&] { return loop_.cancelPreviousPerformRequestsWithTarget(a, "x", Object(std::make_shared<int>(0))); },
         {"a.x(1)", "a.x(2)", "a.x(slider)", "a.y(1)", "b.x(1)"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> ran;
        auto add = [&](std::shared_ptr<Receiver> t, const char* tn, const char* sel, Object arg, std::string label) {
            // The label is captured by value because add returns long before the block runs; ran
            // is captured by reference and outlives the advance that ends the round.
            loop_.performAfterDelay(t, sel, std::move(arg), 0.5, [&ran, label] { ran.push_back(label); });
            (void)tn;
        };
        add(a, "a", "x", Value(1), "a.x(1)");
        add(a, "a", "x", Value(2), "a.x(2)");
        add(a, "a", "x", slider, "a.x(slider)");
        add(a, "a", "y", Value(1), "a.y(1)");
        add(b, "b", "x", Value(1), "b.x(1)");
        const std::size_t cancelled = c.cancel();
        // The cancel call returns how many performs it removed. For "x" with any argument the two
        // survivors are a.y(1) and b.x(1), so 5 - 2 = 3 are expected.
        EXPECT_EQ(cancelled, 5 - c.survivors.size());
        // Goes past the 0.5 delay, so every survivor runs now and none is left over for the next
        // round.
        loop_.advance(1.0);
        EXPECT_EQ(ran, c.survivors);
    }
}

TEST_F(RunLoopTest, DelayZeroRunsOnTheNextPassNeverInline) {
    auto r = std::make_shared<Receiver>();
    std::vector<std::string> log;
    loop_.performAfterDelay(r, "outer", {}, 0, [&] {
        log.push_back("outer");
        loop_.performAfterDelay(r, "inner", {}, 0, [&] { log.push_back("inner"); });
        log.push_back("outer-end");
    });
    EXPECT_TRUE(log.empty());
    // A limit equal to the present moment gives a pass that doesn't move time. The perform queued
    // by "outer" during this pass has to wait for the next one, even though its delay is zero.
    loop_.runMode(kDefaultRunLoopMode, clock_->now());
    EXPECT_EQ(log, (std::vector<std::string>{"outer", "outer-end"}));
    loop_.runMode(kDefaultRunLoopMode, clock_->now());
    EXPECT_EQ(log, (std::vector<std::string>{"outer", "outer-end", "inner"}));
    EXPECT_EQ(sinceStart(), 0);
}

TEST_F(RunLoopTest, ADestroyedTargetIsNeverCalled) {
    auto r = std::make_shared<Receiver>();
    bool called = false;
    loop_.performAfterDelay(r, "tap", {}, 0.1, [&] { called = true; });
    // Covers a target already gone when the perform is scheduled; r covers one that goes away
    // while its perform is pending.
    std::weak_ptr<Receiver> expired;
    {
        auto gone = std::make_shared<Receiver>();
        expired = gone;
    }
    loop_.performAfterDelay(expired, "tap", 1, 0, [&] { called = true; });
    // Drops the test's own reference. A pending perform must not keep its target alive, or the
    // call would still happen at 0.1.
    r.reset();
    loop_.advance(1.0);
    EXPECT_FALSE(called);
}

TEST_F(RunLoopTest, PerformOnMainThreadWithAndWithoutWaiting) {
    // Without waiting, from the main thread: queued after the current handler.
    std::vector<std::string> log;
    RunLoop::performOnMainThread([&] { log.push_back("queued"); }, false);
    log.push_back("caller");
    // With waiting, from the main thread: at once.
    RunLoop::performOnMainThread([&] { log.push_back("inline"); }, true);
    loop_.drain();
    EXPECT_EQ(log, (std::vector<std::string>{"caller", "inline", "queued"}));

    // With waiting, from a worker: runs on the main thread, the worker continues afterwards.
    std::atomic<bool> workerDone{false};
    bool ranOnMain = false;
    std::thread worker([&] {
        RunLoop::performOnMainThread([&] { ranOnMain = RunLoop::isMainThread(); }, true);
        workerDone = true;
    });
    // The main thread has to serve its loop here before joining: the worker is blocked until its
    // perform has run, so joining first would leave both threads waiting for each other.
    EXPECT_TRUE(loop_.runUntil([&] { return workerDone.load(); }));
    worker.join();
    EXPECT_TRUE(ranOnMain);
}

TEST_F(RunLoopTest, RepeatingTimerFiresEachIntervalUntilInvalidated) {
    std::vector<MonoNanos> at;
    auto timer = Timer::scheduledTimer(0.25, true, [&](Timer& t) {
        at.push_back(sinceStart());
        // Invalidates from inside the handler. The 2.0 s advance has room for eight firings at
        // 0.25 s, so stopping at 750 ms shows that no further one follows.
        if (at.size() == 3) t.invalidate();
    });
    loop_.advance(2.0);
    EXPECT_EQ(at, (std::vector<MonoNanos>{ms(250), ms(500), ms(750)}));
    EXPECT_FALSE(timer->isValid());
}

// A driver that plays events on a timeline of its own holds the loop's time at each event's
// moment: a clock run ahead (a busy machine) fires nothing due after it, and what is scheduled
// meanwhile counts from the held moment; released, the loop is on the clock again.
TEST_F(RunLoopTest, AHeldTimeFiresOnlyWhatWasDueByThenAndDelaysCountFromIt) {
    auto r = std::make_shared<Receiver>();
    std::vector<std::string> log;
    loop_.holdTimeAt(t0_);
    loop_.performAfterDelay(r, "perform", {}, 0.1, [&] { log.push_back("perform at 100"); });
    auto timer = Timer::scheduledTimer(0.2, false, [&](Timer&) { log.push_back("timer at 200"); });
    clock_->advanceTo(t0_ + ms(500));
    loop_.drain();
    EXPECT_TRUE(log.empty()) << "nothing is due at the held moment";
    EXPECT_EQ(loop_.time(), t0_);

    // At 150 the perform due at 100 may run, while the timer due at 200 may not, although the
    // clock itself already stands at 500.
    loop_.holdTimeAt(t0_ + ms(150));
    loop_.drain();
    EXPECT_EQ(log, (std::vector<std::string>{"perform at 100"}));
    loop_.performAfterDelay(r, "late", {}, 0.03, [&] { log.push_back("perform at 180"); });
    // Counted from the held 150, the first tick is due at 170, ahead of the perform at 180.
    // Counted from the clock's 500, neither would be due at the held 190.
    auto repeating = Timer::scheduledTimer(0.02, true, [&](Timer&) { log.push_back("tick"); });
    loop_.holdTimeAt(t0_ + ms(190));
    loop_.drain();
    // A single tick is expected, though both 170 and 190 have been reached by the held 190.
    EXPECT_EQ(log, (std::vector<std::string>{"perform at 100", "tick", "perform at 180"}))
        << "from the held moment, not from the clock's";

    // The loop's time jumps from 190 to 500. The timer due at 200 runs first, then one tick stands
    // for all the 20 ms intervals that went by, which gives five entries in total.
    loop_.releaseTime();
    EXPECT_EQ(loop_.time(), clock_->now());
    loop_.drain();
    EXPECT_EQ(log.size(), 5u);
    EXPECT_EQ(log[3], "timer at 200");
    EXPECT_EQ(log[4], "tick");
    EXPECT_FALSE(timer->isValid());
    // The handler refers to the local log, so the repeating timer must be stopped before the test
    // body ends.
    repeating->invalidate();
}

TEST_F(RunLoopTest, ModesSelectWhatAPassHandles) {
    std::vector<std::string> log;
    auto tracking = Timer::create(0.1, false, [&](Timer&) { log.push_back("tracking"); });
    auto common = Timer::create(0.1, false, [&](Timer&) { log.push_back("common"); });
    auto deflt = Timer::create(0.1, false, [&](Timer&) { log.push_back("default"); });
    loop_.addTimer(tracking, {kEventTrackingRunLoopMode});
    loop_.addTimer(common, {kRunLoopCommonModes});
    loop_.addTimer(deflt);
    // Moves the clock without running the loop, so all three timers are overdue when the first
    // pass picks its mode.
    clock_->advance(0.2);
    loop_.runMode(kEventTrackingRunLoopMode, clock_->now());
    EXPECT_EQ(log, (std::vector<std::string>{"tracking", "common"}));
    EXPECT_EQ(loop_.currentMode(), "");
    // The common timer also belongs to this mode, but it doesn't repeat and has already fired in
    // the tracking pass, so just the default one is added.
    loop_.runMode(kDefaultRunLoopMode, clock_->now());
    EXPECT_EQ(log, (std::vector<std::string>{"tracking", "common", "default"}));
}

TEST_F(RunLoopTest, FdSourceCallsBackOnTheLoopThreadWhileEnabled) {
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds), 0);
    std::vector<unsigned> events;
    std::string got;
    auto src = loop_.addFdSource(fds[0], kFdRead | kFdWrite, [&](int fd, unsigned ev) {
        events.push_back(ev);
        if (ev & kFdRead) {
            char buf[16];
            ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n > 0) got.append(buf, size_t(n));
        }
    });
    loop_.runMode(kDefaultRunLoopMode, clock_->now());
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0], unsigned(kFdWrite));  // writable at once; nothing to read
    // An idle socket stays writable, so leaving this on would keep reporting write events. With it
    // off, the event that delivers "hey" is a plain read.
    src->setEnabled(kFdWrite, false);
    ASSERT_EQ(::send(fds[1], "hey", 3, 0), 3);
    EXPECT_TRUE(loop_.runUntil([&] { return got == "hey"; }));
    EXPECT_EQ(events.back(), unsigned(kFdRead));
    src->invalidate();
    ASSERT_EQ(::send(fds[1], "more", 4, 0), 4);
    // Data is waiting on the descriptor by now, so an unchanged count shows that the invalidated
    // source is no longer called.
    const auto n = events.size();
    loop_.runMode(kDefaultRunLoopMode, clock_->now());
    EXPECT_EQ(events.size(), n);
    ::close(fds[0]);
    ::close(fds[1]);
}

TEST_F(RunLoopTest, ADescriptorNumberReusedBeforeTheNextPassIsWatchedAfresh) {
    // Watch a descriptor, let a pass register it, then invalidate, close and reopen it so that
    // the new descriptor gets the same number - all before the loop runs again.
    int a[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, a), 0);
    auto first = loop_.addFdSource(a[0], kFdRead, [](int, unsigned) {});
    loop_.runMode(kDefaultRunLoopMode, clock_->now());
    const int number = a[0];
    first->invalidate();
    ::close(a[0]);
    ::close(a[1]);
    int b[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, b), 0);
    // The lowest free number is usually the old one, but another thread of the process (a
    // sanitizer's, the dispatch pool's) may have freed a lower one meanwhile: put the new
    // socket at the old number by hand then. The pair's two ends are alike.
    if (b[1] == number) std::swap(b[0], b[1]);
    if (b[0] != number) {
        // F_GETFD fails on a number that isn't open. Any other result means someone else owns it,
        // and dup3 would silently close their descriptor.
        if (::fcntl(number, F_GETFD) != -1) GTEST_SKIP() << "another thread holds the old number";
        // The copy shares the socket's non-blocking state, but close-on-exec belongs to each
        // descriptor and has to be asked for again.
        ASSERT_EQ(::dup3(b[0], number, O_CLOEXEC), number);
        ::close(b[0]);
        b[0] = number;
    }
    std::string got;
    auto second = loop_.addFdSource(b[0], kFdRead, [&](int fd, unsigned) {
        char buf[16];
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n > 0) got.append(buf, size_t(n));
    });
    ASSERT_EQ(::send(b[1], "new", 3, 0), 3);
    // If the loop still took the number for the registration it already had, "new" would not
    // arrive; the bound then ends the wait.
    EXPECT_TRUE(loop_.runUntil([&] { return got == "new"; }, zr::testing::kRunawaySeconds));
    second->invalidate();
    ::close(b[0]);
    ::close(b[1]);
}

TEST_F(RunLoopTest, ASleepingWorkerAdvancesInStepWithTheTest) {
    Recorder<MonoNanos> steps;
    std::atomic<bool> done{false};
    Thread::detachNewThread([&] {
        for (int i = 0; i < 10; ++i) {
            Thread::sleepForTimeInterval(0.01);
            steps.add(sinceStart());
        }
        done = true;
    });
    // The worker must be asleep before time moves; otherwise its first sleep would begin late and
    // every later step would shift.
    ASSERT_TRUE(clock_->waitForSleepingThreads(1));
    loop_.advance(0.1);
    ASSERT_TRUE(steps.waitFor(10)) << steps.size() << " steps, now " << sinceStart() << " sleeping "
                                   << clock_->sleepingThreads() << " next " << clock_->nextDeadline() - t0_;
    auto s = steps.items();
    // Steps land at 10, 20, up to 100 ms, which requires the advance to stop at each wake-up until
    // the worker sleeps again, rather than jump straight to 0.1.
    for (int i = 0; i < 10; ++i) EXPECT_EQ(s[i], ms(10 * (i + 1))) << i;
    EXPECT_TRUE(loop_.runUntil([&] { return done.load(); }));
}

TEST_F(RunLoopTest, SleepOnTheMainThreadMovesTimeButDoesNotRunTheLoop) {
    auto r = std::make_shared<Receiver>();
    bool fired = false;
    loop_.performAfterDelay(r, "later", {}, 0.02, [&] { fired = true; });
    Thread::sleepForTimeInterval(0.05);  // the 0.05 s click pause
    EXPECT_EQ(sinceStart(), ms(50));
    EXPECT_FALSE(fired);
    // The perform due at 20 ms is overdue at 50 ms and runs as soon as the loop gets a turn.
    loop_.drain();
    EXPECT_TRUE(fired);
}

TEST_F(RunLoopTest, AdvanceWaitsForDispatchTimersAndOtherThreadsRunLoops) {
    Recorder<std::string> log;
    auto q = DispatchQueue::create("q");
    q->after(0.2, [&] { log.add("queue@" + std::to_string(sinceStart() / 1'000'000)); });
    std::atomic<bool> stop{false};
    std::shared_ptr<RunLoop> workerLoop;
    Recorder<int> started, finished;
    Thread::detachNewThread([&] {
        auto t = Timer::scheduledTimer(0.1, false, [&](Timer&) {
            log.add("thread@" + std::to_string(sinceStart() / 1'000'000));
        });
        // Stored before started is signalled, so the main thread can read it once waitFor has
        // returned.
        workerLoop = RunLoop::currentPtr();
        started.add(1);
        RunLoop::current().runUntil([&] { return stop.load(); }, zr::testing::kRunawaySeconds);
        finished.add(1);
    });
    ASSERT_TRUE(started.waitFor(1));
    // The worker's loop registers its wake-up with the clock once it waits.
    while (clock_->nextDeadline() > t0_ + ms(100)) std::this_thread::yield();
    loop_.advance(0.3);
    EXPECT_EQ(log.items(), (std::vector<std::string>{"thread@100", "queue@200"}));
    stop = true;
    // Setting the flag alone doesn't wake a waiting loop; the wake-up makes runUntil look at its
    // condition again.
    workerLoop->wakeUp();
    EXPECT_TRUE(finished.waitFor(1));
}

TEST_F(RunLoopTest, ATimerHandlerThatWaitsForTheMainThreadDoesNotBlockAdvance) {
    // The handler runs on a serial queue while the main thread advances the clock and waits for
    // it: the main thread keeps serving its performs and main-queue blocks meanwhile.
    auto q = DispatchQueue::create("waits-for-main");
    std::vector<std::string> log;  // main thread only
    // Both calls block the queue until the main thread has run their blocks. Both are expected at
    // 100, so time must stand still until the handler is finished, and "later" at 200 comes after
    // them.
    q->after(0.1, [&] {
        RunLoop::performOnMainThread([&] { log.push_back("perform@" + std::to_string(sinceStart() / 1'000'000)); },
                                     true);
        DispatchQueue::main()->sync([&] { log.push_back("sync@" + std::to_string(sinceStart() / 1'000'000)); });
    });
    auto r = std::make_shared<Receiver>();
    loop_.performAfterDelay(r, "later", {}, 0.2, [&] { log.push_back("later@200"); });
    loop_.advance(0.3);
    EXPECT_EQ(log, (std::vector<std::string>{"perform@100", "sync@100", "later@200"}));
}

TEST_F(RunLoopTest, PerformOnAnotherThreadsRunLoop) {
    std::shared_ptr<RunLoop> worker;
    Recorder<int> started, finished;
    std::atomic<bool> stop{false};
    Thread::detachNewThread([&] {
        worker = RunLoop::currentPtr();
        started.add(1);
        RunLoop::current().runUntil([&] { return stop.load(); }, zr::testing::kRunawaySeconds);
        finished.add(1);
    });
    ASSERT_TRUE(started.waitFor(1));
    bool onWorker = false;
    // Waits for the block to finish, so the plain bool can be read on the next line without a
    // lock.
    worker->performOnThread([&] { onWorker = worker->isCurrent() && !RunLoop::isMainThread(); }, true);
    EXPECT_TRUE(onWorker);
    // The flag is set by a block on the worker's own loop, so no separate wakeUp call is needed
    // for runUntil to notice it.
    worker->performInModes([&] { stop = true; });
    EXPECT_TRUE(finished.waitFor(1));
}

}  // namespace
