#include "platform/Dispatch.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/RunawayBound.h"
#include "platform/RunLoop.h"
#include "platform_test_util.h"

using namespace zr::platform;
using zr::platform::testing::Recorder;
using zr::testing::kRunawaySeconds;

namespace {

// How long a block waits for another thread before it counts it as held up: the hold-ups these
// tests look for last for ever, and a busy machine may keep the other thread waiting seconds.
std::chrono::steady_clock::duration runawayBound() {
    return std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(kRunawaySeconds));
}

// --- queues ---------------------------------------------------------------------------------

TEST(DispatchQueue, RunsAsyncBlocksInFifoOrderOneAtATime) {
    auto q = DispatchQueue::create("fifo");
    std::vector<int> order;  // touched only by q's blocks
    std::atomic<int> running{0};
    std::atomic<bool> overlapped{false};
    for (int i = 0; i < 500; ++i) {
        q->async([&, i] {
            if (running.fetch_add(1) != 0) overlapped = true;
            order.push_back(i);
            running.fetch_sub(1);
        });
    }
    q->sync([] {});
    ASSERT_EQ(order.size(), 500u);
    for (int i = 0; i < 500; ++i) ASSERT_EQ(order[i], i);
    EXPECT_FALSE(overlapped);
}

TEST(DispatchQueue, SyncFromAnotherThreadRunsOnTheQueueAfterEarlierBlocks) {
    auto q = DispatchQueue::create("sync");
    std::vector<std::string> log;
    DispatchSemaphore gate(0);
    q->async([&] {
        gate.wait();
        log.push_back("async");
    });
    int result = 0;
    std::thread t([&] { result = q->syncResult([&] {
                            log.push_back("sync");
                            return q->isCurrent() ? 42 : -1;
                        }); });
    gate.signal();
    t.join();
    EXPECT_EQ(result, 42);
    EXPECT_EQ(log, (std::vector<std::string>{"async", "sync"}));
}

TEST(DispatchQueue, SyncOntoTheCurrentQueueRunsInline) {
    auto q = DispatchQueue::create("inline");
    std::vector<int> log;
    q->sync([&] {
        log.push_back(1);
        q->sync([&] { log.push_back(2); });  // would deadlock if queued
        log.push_back(3);
    });
    EXPECT_EQ(log, (std::vector<int>{1, 2, 3}));
}

TEST(DispatchQueue, NestedSyncSeesBothQueuesAndTheInnermostAsCurrent) {
    static int keyA, keyB;
    auto a = DispatchQueue::create("A");
    auto b = DispatchQueue::create("B");
    a->setSpecific(&keyA, std::make_shared<int>(1));
    b->setSpecific(&keyB, std::make_shared<int>(2));
    bool bCurrent = false, aCurrent = false, currentIsB = false, specificsSeen = false, outsideB = true;
    a->async([&] {
        outsideB = b->isCurrent();
        b->sync([&] {
            bCurrent = b->isCurrent();
            aCurrent = a->isCurrent();
            currentIsB = DispatchQueue::current() == b;
            auto va = DispatchQueue::getSpecific(&keyA);
            auto vb = DispatchQueue::getSpecific(&keyB);
            specificsSeen = va && vb && *static_cast<int*>(va.get()) == 1 && *static_cast<int*>(vb.get()) == 2;
            a->sync([] {});  // re-entering A from inside B runs inline instead of deadlocking
        });
    });
    a->sync([] {});
    EXPECT_FALSE(outsideB);
    EXPECT_TRUE(bCurrent);
    EXPECT_TRUE(aCurrent);
    EXPECT_TRUE(currentIsB);
    EXPECT_TRUE(specificsSeen);
    EXPECT_FALSE(a->isCurrent());
    EXPECT_EQ(DispatchQueue::getSpecific(&keyA), nullptr);
}

TEST(DispatchQueue, BlockWaitingForQueuesItStartedIsNotHeldUpByThem) {
    // A block on A starts idle queues B and C and then waits for their blocks, in the ways a
    // block can wait: a job it kept for its own thread to run afterwards would never run.
    enum class Wait { Spin, PlainCondition, Semaphore };
    for (Wait how : {Wait::Spin, Wait::PlainCondition, Wait::Semaphore}) {
        SCOPED_TRACE(static_cast<int>(how));
        auto a = DispatchQueue::create("A");
        auto b = DispatchQueue::create("B");
        auto c = DispatchQueue::create("C");
        std::mutex m;
        std::condition_variable cv;
        DispatchSemaphore sem(0);
        std::atomic<int> ran{0};
        std::atomic<bool> bSawOnlyB{false}, waited{false};
        auto finish = [&] {
            std::lock_guard g(m);
            ++ran;
            cv.notify_all();
            sem.signal();
        };
        a->async([&] {
            b->async([&] {
                bSawOnlyB = b->isCurrent() && !a->isCurrent() && DispatchQueue::current() == b;
                finish();
            });
            c->async(finish);
            const auto limit = std::chrono::steady_clock::now() + runawayBound();
            switch (how) {
                case Wait::Spin:
                    while (ran < 2 && std::chrono::steady_clock::now() < limit) {
                    }
                    break;
                case Wait::PlainCondition: {
                    std::unique_lock lk(m);
                    cv.wait_until(lk, limit, [&] { return ran == 2; });
                    break;
                }
                case Wait::Semaphore:
                    sem.wait(DispatchTime::afterSeconds(kRunawaySeconds));
                    sem.wait(DispatchTime::afterSeconds(kRunawaySeconds));
                    break;
            }
            waited = ran == 2;
        });
        for (auto& q : {a, b, c}) q->sync([] {});  // nothing still touches this iteration's locals
        EXPECT_TRUE(waited);
        EXPECT_TRUE(bSawOnlyB);
    }
}

TEST(DispatchQueue, TenThousandAsyncBlocksFromEightThreadsRunExactlyOnce) {
    auto q = DispatchQueue::create("many");
    constexpr int kThreads = 8, kEach = 1250;
    std::vector<int> counts(kThreads * kEach, 0);  // only q's blocks write
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) q->async([&counts, n = t * kEach + i] { ++counts[n]; });
        });
    }
    for (auto& t : threads) t.join();
    q->sync([] {});
    for (int c : counts) ASSERT_EQ(c, 1);
}

TEST(DispatchQueue, RunInlineOrAsyncRunsOnTheCallerOnlyWhenNothingIsAhead) {
    auto q = DispatchQueue::create("inline-or-async");
    std::vector<std::string> log;  // touched only by q's blocks
    const auto caller = std::this_thread::get_id();
    bool onCaller = false, current = false;
    q->runInlineOrAsync([&] {
        onCaller = std::this_thread::get_id() == caller;
        current = q->isCurrent();
        log.push_back("idle");
    });
    EXPECT_TRUE(onCaller);
    EXPECT_TRUE(current);
    ASSERT_EQ(log.size(), 1u);  // ran before the call returned

    // Busy: queued behind the running block, not run by the caller.
    DispatchSemaphore entered(0), gate(0);
    q->async([&] {
        entered.signal();
        gate.wait();
        log.push_back("running");
    });
    entered.wait();
    q->runInlineOrAsync([&] { log.push_back("behind running"); });
    gate.signal();
    q->sync([] {});

    // Suspended: nothing runs until resumed.
    q->suspend();
    std::atomic<bool> ran{false};
    q->runInlineOrAsync([&] {
        ran = true;
        log.push_back("after resume");
    });
    EXPECT_FALSE(ran);
    q->resume();
    q->sync([] {});
    EXPECT_EQ(log, (std::vector<std::string>{"idle", "running", "behind running", "after resume"}));
}

TEST(DispatchQueue, RunInlineOrAsyncFromManyThreadsRunsEachBlockOnceInOrderAndAlone) {
    // Callers race with drains that are ending (async blocks from another thread keep starting
    // them): every block runs once, one at a time, each caller's in its order.
    auto q = DispatchQueue::create("inline-race");
    constexpr int kThreads = 4, kEach = 2000;
    std::vector<std::vector<int>> seen(kThreads);  // only q's blocks write
    std::atomic<int> running{0};
    std::atomic<bool> overlapped{false};
    std::atomic<bool> stop{false};
    std::thread feeder([&] {
        while (!stop.load()) {
            q->async([&] {
                if (running.fetch_add(1) != 0) overlapped = true;
                running.fetch_sub(1);
            });
            std::this_thread::yield();
        }
    });
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                q->runInlineOrAsync([&, t, i] {
                    if (running.fetch_add(1) != 0) overlapped = true;
                    seen[t].push_back(i);
                    running.fetch_sub(1);
                });
            }
        });
    }
    for (auto& t : threads) t.join();
    stop = true;
    feeder.join();
    q->sync([] {});
    EXPECT_FALSE(overlapped);
    for (int t = 0; t < kThreads; ++t) {
        ASSERT_EQ(seen[t].size(), static_cast<std::size_t>(kEach)) << "caller " << t;
        for (int i = 0; i < kEach; ++i) ASSERT_EQ(seen[t][i], i) << "caller " << t;
    }
}

TEST(DispatchQueue, SuspendedQueueStartsNothingUntilResumed) {
    auto q = DispatchQueue::create("suspend");
    std::atomic<int> ran{0};
    q->suspend();
    q->suspend();
    q->async([&] { ++ran; });
    q->resume();
    EXPECT_EQ(q->pendingCount(), 1u);
    EXPECT_EQ(ran, 0);
    q->resume();
    q->sync([] {});
    EXPECT_EQ(ran, 1);
}

TEST(DispatchQueue, GlobalPoolDoesNotStarveWhenEveryJobBlocks) {
    // 32 jobs block until the 33rd releases them: a fixed-size pool would hang here.
    constexpr int kBlocked = 32;
    DispatchSemaphore release(0);
    DispatchGroup group;
    for (int i = 0; i < kBlocked; ++i) group.async(DispatchQueue::global(), [&] { release.wait(); });
    group.async(DispatchQueue::global(), [&] {
        for (int i = 0; i < kBlocked; ++i) release.signal();
    });
    EXPECT_TRUE(group.wait(DispatchTime::forever()));
    EXPECT_TRUE(DispatchQueue::global()->isConcurrent());
    EXPECT_NE(DispatchQueue::global(DispatchQueue::Priority::High), DispatchQueue::global());
}

TEST(DispatchQueue, MainQueueIsDrainedByTheMainRunLoop) {
    ASSERT_TRUE(RunLoop::isMainThread());
    std::atomic<bool> ran{false};
    bool onMain = false;
    DispatchQueue::global()->async([&] {
        DispatchQueue::main()->async([&] {
            onMain = RunLoop::isMainThread() && DispatchQueue::main()->isCurrent();
            ran = true;
        });
    });
    EXPECT_TRUE(RunLoop::main().runUntil([&] { return ran.load(); }));
    EXPECT_TRUE(onMain);

    // sync onto main from a worker waits for the main loop to run it.
    std::atomic<int> value{0};
    std::thread worker([&] { DispatchQueue::main()->sync([&] { value = RunLoop::isMainThread() ? 7 : -1; }); });
    EXPECT_TRUE(RunLoop::main().runUntil([&] { return value.load() != 0; }));
    worker.join();
    EXPECT_EQ(value, 7);
}

TEST(DispatchGroupAndSemaphore, GroupNotifyAndWait) {
    DispatchGroup group;
    auto q = DispatchQueue::create("g");
    std::atomic<int> done{0};
    for (int i = 0; i < 10; ++i) group.async(DispatchQueue::global(), [&] { ++done; });
    Recorder<int> notified;
    group.notify(q, [&] { notified.add(done.load()); });
    EXPECT_TRUE(group.wait());
    ASSERT_TRUE(notified.waitFor(1));
    EXPECT_EQ(notified.items()[0], 10);
}

TEST(DispatchGroupAndSemaphore, TimedWaitsTimeOutOnTheVirtualClock) {
    ScopedVirtualClock clock;
    DispatchGroup group;
    group.enter();
    const MonoNanos start = clock->now();
    EXPECT_FALSE(group.wait(DispatchTime::afterSeconds(0.01)));
    EXPECT_GE(clock->now(), start + 10'000'000);  // the driver's timed wait moved virtual time
    group.leave();
    EXPECT_TRUE(group.wait(DispatchTime::afterSeconds(0.01)));

    DispatchSemaphore sem(0);
    EXPECT_FALSE(sem.wait(DispatchTime::afterSeconds(0.01)));
    EXPECT_FALSE(sem.signal());  // nobody waiting: stored
    EXPECT_TRUE(sem.wait(DispatchTime::afterSeconds(0.01)));
}

TEST(DispatchGroupAndSemaphore, SemaphoreWakesABlockedWorker) {
    DispatchSemaphore sem(0);
    Recorder<int> got;
    std::thread t([&] { got.add(sem.wait() ? 1 : 0); });
    sem.signal();
    ASSERT_TRUE(got.waitFor(1));
    t.join();
    EXPECT_EQ(got.items()[0], 1);
}

// --- after and timer sources on the virtual clock --------------------------------------------

TEST(DispatchTimers, AfterRunsEachBlockAtItsVirtualTimeInOrder) {
    ScopedVirtualClock clock;
    auto q = DispatchQueue::create("after");
    const MonoNanos t0 = clock->now();
    Recorder<std::pair<char, MonoNanos>> log;
    q->after(0.3, [&] { log.add({'c', clock->now() - t0}); });
    q->after(0.1, [&] { log.add({'a', clock->now() - t0}); });
    q->after(0.2, [&] { log.add({'b', clock->now() - t0}); });
    clock->advance(0.15);
    EXPECT_EQ(log.size(), 1u);  // advance returns only after the due block has run
    clock->advance(1.0);
    auto items = log.items();
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0], std::make_pair('a', MonoNanos{100'000'000}));
    EXPECT_EQ(items[1], std::make_pair('b', MonoNanos{200'000'000}));
    EXPECT_EQ(items[2], std::make_pair('c', MonoNanos{300'000'000}));
}

TEST(DispatchTimers, AfterOnASuspendedQueueRunsOnResumeWithoutHoldingUpTime) {
    ScopedVirtualClock clock;
    auto q = DispatchQueue::create("suspended");
    std::atomic<int> ran{0};
    q->suspend();
    q->after(0.1, [&] { ++ran; });
    // Waiting for the suspended queue to settle would last until the settle limit, which says
    // so on standard error.
    ::testing::internal::CaptureStderr();
    clock->advance(1);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(ran, 0);
    q->resume();
    q->sync([] {});
    EXPECT_EQ(ran, 1);
}

TEST(DispatchTimers, OneShotTimerFiresOnceAndReArmingExtendsIt) {
    ScopedVirtualClock clock;
    auto q = DispatchQueue::create("timer");
    auto timer = DispatchSource::makeTimerSource(q);
    std::atomic<int> fired{0};
    timer->setEventHandler([&] { ++fired; });
    timer->setTimer(DispatchTime::afterSeconds(1.0));
    timer->resume();
    clock->advance(0.5);
    EXPECT_EQ(fired, 0);
    timer->setTimer(DispatchTime::afterSeconds(1.0));  // extension: now due at 1.5
    clock->advance(0.6);
    EXPECT_EQ(fired, 0);
    clock->advance(0.4);
    EXPECT_EQ(fired, 1);
    clock->advance(10);
    EXPECT_EQ(fired, 1);
    timer->cancel();
}

TEST(DispatchTimers, ZeroDelayTimerFiresWithoutMovingTime) {
    ScopedVirtualClock clock;
    auto timer = DispatchSource::makeTimerSource(DispatchQueue::create("t0"));
    Recorder<int> fired;
    timer->setEventHandler([&] { fired.add(1); });
    timer->setTimer(DispatchTime::afterSeconds(0));
    timer->resume();
    EXPECT_TRUE(fired.waitFor(1));
    timer->cancel();
}

TEST(DispatchTimers, RepeatingTimerFiresAtEachIntervalAndSuspendedFiringComesOnResume) {
    ScopedVirtualClock clock;
    auto q = DispatchQueue::create("repeat");
    auto timer = DispatchSource::makeTimerSource(q);
    const MonoNanos t0 = clock->now();
    Recorder<MonoNanos> at;
    timer->setEventHandler([&] { at.add(clock->now() - t0); });
    timer->setTimer(DispatchTime::afterSeconds(0.25), 250'000'000);
    timer->resume();
    clock->advance(1.0);
    EXPECT_EQ(at.items(), (std::vector<MonoNanos>{250'000'000, 500'000'000, 750'000'000, 1'000'000'000}));
    timer->suspend();
    clock->advance(0.6);
    EXPECT_EQ(at.size(), 4u);
    Recorder<unsigned long> data;
    timer->setEventHandler([&] { data.add(timer->data()); });
    timer->resume();
    ASSERT_TRUE(data.waitFor(1));
    EXPECT_EQ(data.items()[0], 2u);  // two firings while suspended, delivered as one event
    timer->cancel();
}

// --- read and write sources -------------------------------------------------------------------

struct SocketPair {
    int fds[2] = {-1, -1};
    SocketPair() { EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, fds), 0); }
    ~SocketPair() {
        for (int fd : fds) {
            if (fd >= 0) ::close(fd);
        }
    }
    void write(const std::string& s) { ASSERT_EQ(::send(fds[1], s.data(), s.size(), MSG_NOSIGNAL), ssize_t(s.size())); }
};

// Waits for any pending source events of `q` to be delivered: a brief real wait for a thing
// that must NOT happen.
void settleBriefly(const std::shared_ptr<DispatchQueue>& q) {
    Recorder<int> never;
    never.waitFor(1, 0.1);
    q->sync([] {});
}

TEST(DispatchSources, ReadSourceReportsBytesAvailableAndZeroAtEndOfStream) {
    SocketPair sp;
    auto q = DispatchQueue::create("read");
    auto src = DispatchSource::makeReadSource(sp.fds[0], q);
    Recorder<unsigned long> events;
    src->setEventHandler([&] {
        const unsigned long n = src->data();
        events.add(n);
        char buf[64];
        if (n > 0) {
            ASSERT_EQ(::recv(sp.fds[0], buf, n, 0), ssize_t(n));
        }
        if (n == 0) src->cancel();
    });
    Recorder<int> cancelled;
    src->setCancelHandler([&] { cancelled.add(1); });
    src->resume();
    sp.write("hello");
    ASSERT_TRUE(events.waitFor(1));
    EXPECT_EQ(events.items()[0], 5u);
    sp.write("0123456789");
    ASSERT_TRUE(events.waitFor(2));
    EXPECT_EQ(events.items()[1], 10u);
    ::close(sp.fds[1]);
    sp.fds[1] = -1;
    ASSERT_TRUE(events.waitFor(3));
    EXPECT_EQ(events.items()[2], 0u);
    ASSERT_TRUE(cancelled.waitFor(1));
}

// Edge mode keeps the level-triggered behaviour: the source fires while its owner has not
// seen the descriptor empty (here it reads one byte per event), is quiet after the drain is
// reported, wakes for new bytes, and stays ready for good once the peer has closed.
TEST(DispatchSources, EdgeTriggeredReadSourceFiresUntilDrainedAndAfterTheEnd) {
    SocketPair sp;
    auto q = DispatchQueue::create("edge");
    auto src = DispatchSource::makeReadSource(sp.fds[0], q);
    src->setEdgeTriggered(true);
    Recorder<std::string> events;
    src->setEventHandler([&] {
        const std::uint64_t epoch = src->readinessEpoch();
        char c;
        const ssize_t r = ::recv(sp.fds[0], &c, 1, 0);
        if (r == 1) {
            events.add(std::string(1, c));
        } else if (r == 0) {
            src->markDrained(epoch);  // no effect: the end stays to be told
            events.add(src->peerMayHaveClosed() ? "end" : "end?");
            if (events.size() >= 7) src->cancel();
        } else {
            src->markDrained(epoch);
            events.add(src->peerMayHaveClosed() ? "empty?" : "empty");
        }
    });
    src->resume();
    sp.write("ab");
    ASSERT_TRUE(events.waitFor(3));
    settleBriefly(q);
    EXPECT_EQ(events.items(), (std::vector<std::string>{"a", "b", "empty"}));
    sp.write("c");
    ASSERT_TRUE(events.waitFor(5));
    settleBriefly(q);
    EXPECT_EQ(events.size(), 5u);
    ::shutdown(sp.fds[1], SHUT_WR);
    ASSERT_TRUE(events.waitFor(7));  // fired again after the drain report at the end
    EXPECT_EQ(events.items()[5], "end");
    EXPECT_EQ(events.items()[6], "end");
    src->cancel();
    q->sync([] {});  // a handler already running must finish before `events` goes
}

TEST(DispatchSources, SuspendedSourceDoesNotFireAndFiresAfterResume) {
    SocketPair sp;
    auto q = DispatchQueue::create("susp");
    auto src = DispatchSource::makeReadSource(sp.fds[0], q);
    Recorder<unsigned long> events;
    src->setEventHandler([&] {
        src->suspend();  // one event is enough; the data stays unread
        events.add(src->data());
    });
    src->resume();
    sp.write("abc");
    ASSERT_TRUE(events.waitFor(1));
    settleBriefly(q);
    EXPECT_EQ(events.size(), 1u);  // level-triggered, but suspended
    sp.write("de");
    settleBriefly(q);
    EXPECT_EQ(events.size(), 1u);
    src->resume();
    ASSERT_TRUE(events.waitFor(2));
    EXPECT_EQ(events.items()[1], 5u);
    src->cancel();
    src->resume();
}

TEST(DispatchSources, CancelHandlerRunsOnceAndOnlyAfterResume) {
    SocketPair sp;
    auto q = DispatchQueue::create("cancel");
    auto src = DispatchSource::makeReadSource(sp.fds[0], q);
    std::atomic<int> eventsAfterCancel{0};
    std::atomic<bool> cancelledFlag{false};
    Recorder<int> cancels;
    src->setEventHandler([&] {
        if (cancelledFlag) ++eventsAfterCancel;
    });
    src->setCancelHandler([&] { cancels.add(1); });
    src->resume();
    src->suspend();
    cancelledFlag = true;
    src->cancel();
    src->cancel();
    sp.write("x");
    settleBriefly(q);
    EXPECT_EQ(cancels.size(), 0u);
    src->resume();
    ASSERT_TRUE(cancels.waitFor(1));
    settleBriefly(q);
    EXPECT_EQ(cancels.size(), 1u);
    EXPECT_EQ(eventsAfterCancel, 0);
    EXPECT_TRUE(src->isCancelled());
}

// Sources on descriptors far apart in number, one of them beyond every number used so far,
// and a number given up and reused: each source hears only its own descriptor, and one
// that went leaves nothing behind for the next user of its number.
TEST(DispatchSources, SourcesOnHighAndReusedDescriptorNumbersEachFireForTheirOwnDescriptor) {
    SocketPair low, high;
    const int highFd = ::fcntl(high.fds[0], F_DUPFD_CLOEXEC, 900);
    ASSERT_GE(highFd, 900);
    ::close(high.fds[0]);
    high.fds[0] = highFd;
    auto q = DispatchQueue::create("numbers");
    Recorder<std::string> events;
    auto watch = [&](int fd, std::string name) {
        auto src = DispatchSource::makeReadSource(fd, q);
        src->setEventHandler([&events, fd, name] {
            char buf[64];
            const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            events.add(name + ":" + std::string(buf, n > 0 ? static_cast<std::size_t>(n) : 0));
        });
        src->resume();
        return src;
    };
    auto lowSrc = watch(low.fds[0], "low");
    auto highSrc = watch(high.fds[0], "high");
    high.write("h1");
    ASSERT_TRUE(events.waitFor(1));
    low.write("l1");
    ASSERT_TRUE(events.waitFor(2));
    EXPECT_EQ(events.items(), (std::vector<std::string>{"high:h1", "low:l1"}));

    // The low number is given up, then taken by another connection with a source of its own.
    const int number = low.fds[0];
    lowSrc->cancel();
    q->sync([] {});
    ::close(number);
    low.fds[0] = -1;
    SocketPair again;  // the kernel usually hands the freed number out again at once
    ASSERT_NE(again.fds[1], number);
    if (again.fds[0] != number) {
        ASSERT_EQ(::dup2(again.fds[0], number), number);
        ::close(again.fds[0]);
        again.fds[0] = number;
    }
    auto againSrc = watch(number, "again");
    again.write("a1");
    ASSERT_TRUE(events.waitFor(3));
    high.write("h2");
    ASSERT_TRUE(events.waitFor(4));
    EXPECT_EQ(events.items(), (std::vector<std::string>{"high:h1", "low:l1", "again:a1", "high:h2"}));
    againSrc->cancel();
    highSrc->cancel();
    q->sync([] {});
}

// A negative descriptor is a caller's mistake: its source never fires and cancels cleanly.
TEST(DispatchSources, SourceOnANegativeDescriptorNeverFiresAndCancels) {
    auto q = DispatchQueue::create("negative");
    auto src = DispatchSource::makeReadSource(-1, q);
    Recorder<int> fired, cancelled;
    src->setEventHandler([&] { fired.add(1); });
    src->setCancelHandler([&] { cancelled.add(1); });
    src->resume();
    settleBriefly(q);
    EXPECT_TRUE(fired.items().empty());
    src->cancel();
    ASSERT_TRUE(cancelled.waitFor(1));
}

TEST(DispatchSources, TwoSourcesOfOneDescriptorCloseItOnceAfterBothCancelled) {
    SocketPair sp;
    auto q = DispatchQueue::create("pair");
    const int fd = sp.fds[0];
    auto readSrc = DispatchSource::makeReadSource(fd, q);
    auto writeSrc = DispatchSource::makeWriteSource(fd, q);
    Recorder<char> events;
    std::atomic<int> closes{0};
    auto counter = std::make_shared<int>(2);  // touched only on q
    auto cancelHandler = [&, counter] {
        if (--*counter == 0) {
            ::close(fd);
            ++closes;
        }
    };
    readSrc->setEventHandler([&] {
        char buf[16];
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        (void)n;
        events.add('r');
    });
    writeSrc->setEventHandler([&] {
        writeSrc->suspend();
        events.add(writeSrc->data() > 0 ? 'w' : '?');
    });
    readSrc->setCancelHandler(cancelHandler);
    writeSrc->setCancelHandler(cancelHandler);
    readSrc->resume();
    writeSrc->resume();
    sp.write("ping");
    ASSERT_TRUE(events.waitFor(2));
    auto got = events.items();
    EXPECT_EQ(std::count(got.begin(), got.end(), 'w'), 1);
    EXPECT_EQ(std::count(got.begin(), got.end(), 'r'), 1);
    readSrc->cancel();
    writeSrc->cancel();
    writeSrc->resume();  // a suspended source must be resumed to finish cancelling
    q->sync([] {});
    settleBriefly(q);
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(fcntl(fd, F_GETFD), -1);
    sp.fds[0] = -1;
}

TEST(DispatchSources, WriteSourceFiresWhenAFullSocketHasRoomAgain) {
    SocketPair sp;
    const int fd = sp.fds[1];
    std::string chunk(4096, 'x');
    std::size_t sent = 0;
    while (::send(fd, chunk.data(), chunk.size(), MSG_NOSIGNAL) > 0) sent += chunk.size();
    ASSERT_EQ(errno, EAGAIN);  // full: the writer would now resume its write source and wait
    auto q = DispatchQueue::create("write");
    auto src = DispatchSource::makeWriteSource(fd, q);
    Recorder<unsigned long> room;
    src->setEventHandler([&] {
        src->suspend();
        room.add(src->data());
    });
    src->resume();
    settleBriefly(q);
    EXPECT_EQ(room.size(), 0u);
    std::vector<char> buf(sent);
    std::size_t drained = 0;
    while (drained < sent) {
        const ssize_t n = ::recv(sp.fds[0], buf.data(), buf.size(), 0);
        if (n <= 0) break;
        drained += std::size_t(n);
    }
    ASSERT_TRUE(room.waitFor(1));
    EXPECT_GT(room.items()[0], 0u);
    src->cancel();
    src->resume();
    q->sync([] {});
}

TEST(DispatchSources, ListeningSocketReportsPendingConnections) {
    int lfd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(lfd, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(lfd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(listen(lfd, 16), 0);
    socklen_t len = sizeof addr;
    getsockname(lfd, reinterpret_cast<sockaddr*>(&addr), &len);
    std::vector<int> clients;
    for (int i = 0; i < 3; ++i) {
        int c = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ASSERT_EQ(connect(c, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        clients.push_back(c);
    }
    auto q = DispatchQueue::create("accept");
    auto src = DispatchSource::makeReadSource(lfd, q);
    Recorder<unsigned long> events;
    src->setEventHandler([&] {
        events.add(src->data());
        for (unsigned long i = 0; i < src->data(); ++i) {
            int a = accept4(lfd, nullptr, nullptr, SOCK_CLOEXEC);
            if (a >= 0) ::close(a);
        }
    });
    src->resume();
    ASSERT_TRUE(events.waitFor(1));
    EXPECT_EQ(events.items()[0], 3u);
    src->cancel();
    q->sync([] {});
    for (int c : clients) ::close(c);
    ::close(lfd);
}

TEST(DispatchSources, ReadSourceOnARegularFileReportsTheRestOfTheFile) {
    char path[] = "/tmp/zr-dispatch-XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    unlink(path);
    ASSERT_EQ(::write(fd, "0123456789", 10), 10);
    lseek(fd, 4, SEEK_SET);
    auto q = DispatchQueue::create("file");
    auto src = DispatchSource::makeReadSource(fd, q);
    Recorder<unsigned long> events;
    src->setEventHandler([&] {
        src->suspend();
        events.add(src->data());
    });
    src->resume();
    ASSERT_TRUE(events.waitFor(1));
    EXPECT_EQ(events.items()[0], 6u);
    src->cancel();
    src->resume();
    q->sync([] {});
    ::close(fd);
}

// The thread that takes a descriptor's event also runs the handler it starts and goes on
// waiting on the descriptors afterwards. A handler that runs long, or blocks in a wait, must
// not hold up other descriptors' events meanwhile: here the other event is the only thing that
// can end the handler (within the limit), so a held-up event shows as a handler that gave up.
TEST(DispatchSources, LongOrBlockedHandlerDoesNotHoldUpOtherDescriptorsEvents) {
    struct Case {
        const char* name;
        bool blockInWait;  // waits on a semaphore; otherwise keeps the processor busy
    };
    for (const Case& c : {Case{"busy handler", false}, Case{"handler blocked in a semaphore wait", true}}) {
        SCOPED_TRACE(c.name);
        SocketPair first, second;
        auto longQueue = DispatchQueue::create("long handler");
        auto otherQueue = DispatchQueue::create("other descriptor");
        auto longSource = DispatchSource::makeReadSource(first.fds[0], longQueue);
        auto otherSource = DispatchSource::makeReadSource(second.fds[0], otherQueue);
        std::atomic<bool> otherSeen{false};
        DispatchSemaphore otherSignal(0);
        Recorder<bool> handlerEnded;  // true: it saw the other event before its limit
        otherSource->setEventHandler([&] {
            char b;
            (void)::recv(second.fds[0], &b, 1, 0);
            otherSource->suspend();
            otherSeen = true;
            otherSignal.signal();
        });
        longSource->setEventHandler([&] {
            char b;
            (void)::recv(first.fds[0], &b, 1, 0);
            longSource->suspend();
            // Past any brief spinning of idle workers: only a real hand-over takes the event.
            const auto start = std::chrono::steady_clock::now();
            while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(2)) {
            }
            second.write("x");
            bool seen;
            if (c.blockInWait) {
                seen = otherSignal.wait(DispatchTime::afterSeconds(kRunawaySeconds));
            } else {
                const auto limit = std::chrono::steady_clock::now() + runawayBound();
                while (!otherSeen && std::chrono::steady_clock::now() < limit) {
                }
                seen = otherSeen;
            }
            handlerEnded.add(seen);
        });
        otherSource->resume();
        longSource->resume();
        // A worker that has run a job and gone idle: the one that now waits on the descriptors.
        DispatchSemaphore ran(0);
        DispatchQueue::global()->async([&] { ran.signal(); });
        ran.wait();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        first.write("x");
        ASSERT_TRUE(handlerEnded.waitFor(1, 2 * kRunawaySeconds));  // the handler gives up first
        EXPECT_TRUE(handlerEnded.items()[0]);
        for (auto* source : {longSource.get(), otherSource.get()}) {
            source->cancel();
            source->resume();  // a cancelled source lets go of itself once resumed
        }
        longQueue->sync([] {});
        otherQueue->sync([] {});
    }
}

}  // namespace
