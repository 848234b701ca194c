/*
 * Runs operations one after another by handing a closure for each to a serial dispatch queue,
 * while a list of its own records which are queued or running. The closure runs or skips its
 * operation, marks it finished, takes it off the list and wakes waiters. Counting, cancelling and
 * waiting work on that list, and a process-wide counter follows the lists of all queues.
 */
#include "platform/OperationQueue.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "platform/Clock.h"
#include "platform/Dispatch.h"

namespace zr::platform {

namespace {

// Every queue's operations added and not yet finished.
std::atomic<std::size_t> operationQueueInFlight{0};

}  // namespace

struct OperationQueue::Impl {
    std::string name;
    std::shared_ptr<DispatchQueue> queue;
    mutable std::mutex m;
    std::condition_variable idle;
    std::vector<std::shared_ptr<Operation>> ops;  // guarded by m: queued or running, in order
    bool suspended = false;                       // guarded by m
};

OperationQueue::OperationQueue(std::string name) : impl_(std::make_shared<Impl>()) {
    impl_->name = std::move(name);
    impl_->queue = DispatchQueue::create(impl_->name);
}

OperationQueue::~OperationQueue() {
    // Cancelling comes first so that resuming runs none of the waiting operations; without the
    // resume, a suspended queue would never empty and the wait would not end.
    cancelAllOperations();
    setSuspended(false);
    waitUntilAllOperationsAreFinished();
}

const std::string& OperationQueue::name() const { return impl_->name; }

void OperationQueue::addOperation(std::shared_ptr<Operation> op) {
    if (!op) return;
    {
        std::lock_guard g(impl_->m);
        if (op->executing_ || op->finished_ ||
            std::find(impl_->ops.begin(), impl_->ops.end(), op) != impl_->ops.end()) {
            return;
        }
        impl_->ops.push_back(op);
        operationQueueInFlight.fetch_add(1, std::memory_order_relaxed);
    }
    // The closure shares ownership of the state: a destructor waiting on the list may return once
    // it is empty, before the closure has notified.
    impl_->queue->async([impl = impl_, op] {
        if (!op->isCancelled()) {
            op->executing_ = true;
            op->main();
            op->executing_ = false;
        }
        // Set before the operation leaves the list, so that addOperation, under the lock, finds it
        // either listed or finished and refuses it.
        op->finished_ = true;
        {
            std::lock_guard g(impl->m);
            std::erase(impl->ops, op);
            // Under the lock: whoever sees the queue empty sees the count without it.
            operationQueueInFlight.fetch_sub(1, std::memory_order_release);
        }
        impl->idle.notify_all();
    });
}

std::size_t OperationQueue::operationsInFlight() { return operationQueueInFlight.load(std::memory_order_acquire); }

void OperationQueue::addOperationWithBlock(std::function<void()> block) {
    addOperation(BlockOperation::create(std::move(block)));
}

void OperationQueue::cancelAllOperations() {
    std::lock_guard g(impl_->m);
    for (auto& op : impl_->ops) op->cancel();
}

void OperationQueue::waitUntilAllOperationsAreFinished() {
    std::unique_lock lk(impl_->m);
    while (!impl_->ops.empty()) Clock::current().waitUntil(lk, impl_->idle, kForever);
}

std::size_t OperationQueue::operationCount() const {
    std::lock_guard g(impl_->m);
    return impl_->ops.size();
}

void OperationQueue::setSuspended(bool suspended) {
    std::lock_guard g(impl_->m);
    // Only changes reach the dispatch queue, which keeps suspends and resumes paired: true, true,
    // false gives one suspend and one resume.
    if (suspended == impl_->suspended) return;
    impl_->suspended = suspended;
    if (suspended) {
        impl_->queue->suspend();
    } else {
        impl_->queue->resume();
    }
}

bool OperationQueue::isSuspended() const {
    std::lock_guard g(impl_->m);
    return impl_->suspended;
}

}  // namespace zr::platform
