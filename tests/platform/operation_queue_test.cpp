/*
 * Checks that a queue runs its operations one at a time in the order added, and how cancelling and
 * suspending change that. Semaphores hold an operation at a known point, so the checks do not
 * depend on timing. Each test waits for its queues to finish before it reads the results or lets
 * go of the local variables the operations use.
 */
#include "platform/OperationQueue.h"

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/Dispatch.h"

using namespace zr::platform;

namespace {

TEST(OperationQueue, RunsOperationsSeriallyInOrderAndWaitsUntilIdle) {
    OperationQueue q("touches");
    std::vector<std::string> log;  // only operations touch it, one at a time
    std::atomic<int> running{0};
    std::atomic<bool> overlap{false};
    for (int i = 0; i < 200; ++i) {
        q.addOperationWithBlock([&, i] {
            // fetch_add returns the value from before, so anything but 0 means another operation
            // is still inside.
            if (running.fetch_add(1)) overlap = true;
            log.push_back(i % 2 ? "release" : "press");
            running.fetch_sub(1);
        });
    }
    q.waitUntilAllOperationsAreFinished();
    ASSERT_EQ(log.size(), 200u);
    for (int i = 0; i < 200; ++i) ASSERT_EQ(log[i], i % 2 ? "release" : "press");
    EXPECT_FALSE(overlap);
    EXPECT_EQ(q.operationCount(), 0u);
}

TEST(OperationQueue, CancelAllSkipsOperationsNotStartedAndTellsTheRunningOne) {
    OperationQueue q;
    DispatchSemaphore started(0), release(0);
    std::atomic<int> laterRan{0};
    std::atomic<bool> sawCancel{false};
    // Reports that it has started, blocks until released and only then reads its cancelled state,
    // so the cancel is sure to fall in the middle of its run.
    struct Waiting : Operation {
        DispatchSemaphore *started, *release;
        std::atomic<bool>* sawCancel;
        void main() override {
            started->signal();
            release->wait();
            *sawCancel = isCancelled();
        }
    };
    auto first = std::make_shared<Waiting>();
    first->started = &started;
    first->release = &release;
    first->sawCancel = &sawCancel;
    q.addOperation(first);
    for (int i = 0; i < 5; ++i) q.addOperationWithBlock([&] { ++laterRan; });
    // Without this wait the cancel could reach the first operation before it started, and it would
    // be skipped like the others.
    ASSERT_TRUE(started.wait());
    EXPECT_TRUE(first->isExecuting());
    q.cancelAllOperations();
    release.signal();
    q.waitUntilAllOperationsAreFinished();
    EXPECT_EQ(laterRan, 0);
    EXPECT_TRUE(sawCancel);
    EXPECT_TRUE(first->isFinished());
}

TEST(OperationQueue, SuspendedQueueStartsNothing) {
    OperationQueue q;
    // Suspended before anything is added, or the operation could run at once.
    q.setSuspended(true);
    std::atomic<int> ran{0};
    auto op = BlockOperation::create([&] { ++ran; });
    q.addOperation(op);
    q.addOperation(op);  // twice: ignored
    EXPECT_EQ(q.operationCount(), 1u);
    EXPECT_FALSE(op->isFinished());
    q.setSuspended(false);
    q.waitUntilAllOperationsAreFinished();
    EXPECT_EQ(ran, 1);
    EXPECT_TRUE(op->isFinished());
}

// The count a window reads before drawing: every queue's operations from being added until they
// finish, also those cancelled or held by a suspended queue, and an operation added twice once.
TEST(OperationQueue, OperationsInFlightCountsEveryQueueUntilItsOperationsFinish) {
    // The count covers every queue in the process, so the checks compare against this starting
    // value.
    const std::size_t before = OperationQueue::operationsInFlight();
    OperationQueue held, busy;
    held.setSuspended(true);
    auto op = BlockOperation::create([] {});
    held.addOperation(op);
    held.addOperation(op);
    held.addOperationWithBlock([] {});
    DispatchSemaphore started(0), release(0);
    busy.addOperationWithBlock([&] {
        started.signal();
        release.wait();
    });
    ASSERT_TRUE(started.wait());
    // Two in the held queue, as the repeated add does not count, plus the one blocked in the busy
    // queue.
    EXPECT_EQ(OperationQueue::operationsInFlight(), before + 3);
    held.cancelAllOperations();
    // Resumed before the wait, since a suspended queue starts nothing. Afterwards only the blocked
    // operation is left in the count.
    held.setSuspended(false);
    held.waitUntilAllOperationsAreFinished();
    EXPECT_EQ(OperationQueue::operationsInFlight(), before + 1);
    release.signal();
    busy.waitUntilAllOperationsAreFinished();
    EXPECT_EQ(OperationQueue::operationsInFlight(), before);
}

}  // namespace
