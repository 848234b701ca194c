// Operations and operation queues: the stand-in for NSOperation, NSBlockOperation and
// NSOperationQueue, serial only (maxConcurrentOperationCount 1), which is what this program
// uses: the touch views' queues must never let a release overtake its press.
//
// Operations run one at a time in the order added, on pool threads (through a serial
// DispatchQueue). Cancelling marks an operation; one that has not started is then skipped
// (it finishes without running), one that runs can look at isCancelled() and stop early.
//
// Thread safety: every member may be called from any thread.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

namespace zr::platform {

class OperationQueue;

/// NSOperation. Subclass and override main(), or use BlockOperation.
class Operation : public std::enable_shared_from_this<Operation> {
public:
    virtual ~Operation() = default;
    /// The work. Runs on a pool thread of the queue, unless the operation was cancelled first.
    virtual void main() = 0;

    void cancel() { cancelled_.store(true); }
    bool isCancelled() const { return cancelled_.load(); }
    bool isExecuting() const { return executing_.load(); }
    bool isFinished() const { return finished_.load(); }

private:
    friend class OperationQueue;
    std::atomic<bool> cancelled_{false};
    std::atomic<bool> executing_{false};
    std::atomic<bool> finished_{false};
};

/// NSBlockOperation with one block.
class BlockOperation final : public Operation {
public:
    explicit BlockOperation(std::function<void()> block) : block_(std::move(block)) {}
    static std::shared_ptr<BlockOperation> create(std::function<void()> block) {
        return std::make_shared<BlockOperation>(std::move(block));
    }
    void main() override {
        if (block_) block_();
    }

private:
    std::function<void()> block_;
};

class OperationQueue {
public:
    explicit OperationQueue(std::string name = "OperationQueue");
    /// Waits for the operation that runs (if any); the ones not started are dropped unrun.
    ~OperationQueue();
    OperationQueue(const OperationQueue&) = delete;
    OperationQueue& operator=(const OperationQueue&) = delete;

    const std::string& name() const;

    /// -addOperation:. An operation is added to one queue once; adding it again is ignored.
    void addOperation(std::shared_ptr<Operation> operation);
    /// -addOperationWithBlock:.
    void addOperationWithBlock(std::function<void()> block);
    /// -cancelAllOperations: cancels every operation queued or running.
    void cancelAllOperations();
    /// -waitUntilAllOperationsAreFinished: blocks until the queue is empty (also counting
    /// operations added while waiting). Must not be called from one of its own operations.
    void waitUntilAllOperationsAreFinished();
    /// Operations queued or running.
    std::size_t operationCount() const;
    /// Operations added to any queue of the process and not yet finished: the work input has
    /// started and not yet done (the touch views' sends), which a window lets go first before
    /// it draws.
    static std::size_t operationsInFlight();

    /// -setSuspended:: a suspended queue starts no operation (a running one finishes).
    void setSuspended(bool suspended);
    bool isSuspended() const;

private:
    struct Impl;
    std::shared_ptr<Impl> impl_;
};

}  // namespace zr::platform
