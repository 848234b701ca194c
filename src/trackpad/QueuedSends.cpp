/*
 * Drops a marker operation into the queue behind the work already there and sleeps on a condition
 * variable until the marker reports in.
 */
#include "trackpad/QueuedSends.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace zr {

void waitForQueuedSends(platform::OperationQueue& queue) {
    struct Done {
        std::mutex m;
        std::condition_variable cv;
        bool done = false;
    };
    // Shared ownership, because the marker's block may still be unlocking when the waiter returns.
    auto done = std::make_shared<Done>();
    auto marker = platform::BlockOperation::create([done] {
        std::lock_guard lock(done->m);
        done->done = true;
        done->cv.notify_all();
    });
    queue.addOperation(marker);
    std::unique_lock lock(done->m);
    // A cancelled marker never runs; it still finishes.
    while (!done->done && !marker->isFinished()) done->cv.wait_for(lock, std::chrono::milliseconds(10));
}

}  // namespace zr
