// Groups and semaphores.
#include "platform/DispatchInternal.h"


#include <fcntl.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <deque>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/Reactor.h"
#include "platform/Thread.h"
#include "platform/TimeInternal.h"


namespace zr::platform {

// ---------------------------------------------------------------------------------------------
// Groups and semaphores

struct DispatchGroup::Impl {
    std::mutex m;
    std::condition_variable cv;
    long count = 0;  // guarded by m
    // Holds entries only while count is above zero: notify() appends under that condition, and the
    // drop to zero empties the list.
    std::vector<std::pair<std::shared_ptr<DispatchQueue>, DispatchBlock>> notifies;  // guarded by m
};

// Shared, because blocks queued by async() hold their own reference and may finish after the group
// object is gone.
DispatchGroup::DispatchGroup() : impl_(std::make_shared<Impl>()) {}
DispatchGroup::~DispatchGroup() = default;

void DispatchGroup::enter() {
    std::lock_guard g(impl_->m);
    ++impl_->count;
}

void DispatchGroup::leave() {
    std::vector<std::pair<std::shared_ptr<DispatchQueue>, DispatchBlock>> run;
    {
        std::lock_guard g(impl_->m);
        if (impl_->count == 0) {
            std::fprintf(stderr, "dispatch: group left more often than entered\n");
            return;
        }
        if (--impl_->count > 0) return;
        // Taken under the same lock as the drop to zero, so each block goes out once and a later
        // enter() starts with an empty list.
        run.swap(impl_->notifies);
        impl_->cv.notify_all();
    }
    // Submitted with m released, so no queue is called while the group's lock is held.
    for (auto& [q, b] : run) q->async(std::move(b));
    detail::pokeSettle();
}

void DispatchGroup::async(const std::shared_ptr<DispatchQueue>& queue, DispatchBlock block) {
    // Counted before the block is queued, so a wait() or notify() right after this call already
    // sees the work.
    enter();
    queue->async([impl = impl_, b = std::move(block)] {
        b();
        std::vector<std::pair<std::shared_ptr<DispatchQueue>, DispatchBlock>> run;
        {
            std::lock_guard g(impl->m);
            if (--impl->count == 0) {
                run.swap(impl->notifies);
                impl->cv.notify_all();
            }
        }
        for (auto& [q, nb] : run) q->async(std::move(nb));
        detail::pokeSettle();
    });
}

bool DispatchGroup::wait(DispatchTime timeout) {
    Clock& clock = Clock::current();
    std::unique_lock lk(impl_->m);
    while (impl_->count > 0) {
        // Tested only while work is outstanding: with a deadline already past, an empty group
        // still gives true and a busy one false, without blocking.
        if (!timeout.isForever() && clock.now() >= timeout.nanos) return false;
        clock.waitUntil(lk, impl_->cv, timeout.nanos);
    }
    return true;
}

void DispatchGroup::notify(const std::shared_ptr<DispatchQueue>& queue, DispatchBlock block) {
    {
        std::lock_guard g(impl_->m);
        // Test and append share one lock; otherwise the last leave could fall between them and the
        // block would stay queued with nothing to send it.
        if (impl_->count > 0) {
            impl_->notifies.emplace_back(queue, std::move(block));
            return;
        }
    }
    queue->async(std::move(block));
}

struct DispatchSemaphore::Impl {
    std::mutex m;
    std::condition_variable cv;
    long count = 0;    // guarded by m
    long waiters = 0;  // guarded by m
    long wakeups = 0;  // guarded by m: permits handed to waiters, not yet taken
};

DispatchSemaphore::DispatchSemaphore(long value) : impl_(std::make_unique<Impl>()) { impl_->count = value; }
DispatchSemaphore::~DispatchSemaphore() = default;

bool DispatchSemaphore::wait(DispatchTime timeout) {
    Clock& clock = Clock::current();
    std::unique_lock lk(impl_->m);
    if (impl_->count > 0) {
        --impl_->count;
        return true;
    }
    ++impl_->waiters;
    for (;;) {
        // Looked at before the deadline, so a waiter that wakes late still takes a permit that is
        // there. A timeout therefore finds wakeups at zero, and lowering waiters cannot bring it
        // below wakeups.
        if (impl_->wakeups > 0) {
            --impl_->wakeups;
            --impl_->waiters;
            return true;
        }
        if (!timeout.isForever() && clock.now() >= timeout.nanos) {
            --impl_->waiters;
            return false;
        }
        clock.waitUntil(lk, impl_->cv, timeout.nanos);
    }
}

bool DispatchSemaphore::signal() {
    std::lock_guard g(impl_->m);
    // Waiters without a permit come first; count grows only when none is left. With two waiters
    // blocked, three signals set wakeups to 1, then 2 (both true), then count to 1 (false), if
    // neither has run yet.
    if (impl_->waiters > impl_->wakeups) {
        ++impl_->wakeups;
        impl_->cv.notify_all();
        detail::pokeSettle();
        return true;
    }
    ++impl_->count;
    return false;
}

}  // namespace zr::platform
