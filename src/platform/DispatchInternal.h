// What the dispatch files share: the worker pool's entry points, the waiter of a serial
// queue's sync, and a queue's state (sources read whether their queue is suspended).
// Internal to the platform library.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "platform/Dispatch.h"

namespace zr::platform {

namespace detail {

/// Runs `job` on a pool worker (an idle one, or a new one; see DispatchPool.cpp).
void poolSubmit(std::function<void()> job);
/// Hands `job` to the calling worker's run-next slot when the caller is a pool worker with the
/// slot free; false (the job untouched) otherwise.
bool poolSubmitNext(std::function<void()>& job);
/// The calling worker is about to block: the pool may start another thread for queued jobs.
void poolReleaseSlot();

/// A sync on a serial queue that waits for its turn.
struct SyncWaiter {
    std::mutex m;
    std::condition_variable cv;
    bool granted = false;  // guarded by m
    bool done = false;     // guarded by m
};

}  // namespace detail

struct DispatchQueue::Impl {
    enum class Kind { Serial, Main, Global };
    struct Item {
        DispatchBlock block;
        std::shared_ptr<detail::SyncWaiter> sync;  // a serial-queue sync waiting for its turn
    };

    Impl(Kind k, std::string l) : kind(k), label(std::move(l)) {}

    const Kind kind;
    const std::string label;
    mutable std::mutex m;
    std::deque<Item> items;  // guarded by m
    bool running = false;    // guarded by m: a drainer or a sync caller owns the queue
    // guarded by m: the queue, from the moment a drain is started until that drain begins (it
    // then holds it for its run); the drain's job itself holds only the queue's address.
    std::shared_ptr<DispatchQueue> drainKeep;
    int suspendCount = 0;    // guarded by m
    std::atomic<bool> suspended{false};  // suspendCount > 0, for settle predicates
    std::unordered_map<const void*, std::shared_ptr<void>> specifics;  // guarded by m
};

}  // namespace zr::platform
