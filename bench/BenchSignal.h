// A counting signal a benchmark thread waits on (spinning would flatter every contender).
#pragma once

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <climits>

namespace zr::bench {

/// A futex of its own rather than a mutex and condition variable: the waiter sleeps in one
/// call and is woken by one, as a thread blocked in recv is. A condition variable adds a lock
/// round and, in glibc, a second wake-up call after every wait, which the harness would charge
/// to whichever contender it measures. Nor std::atomic's wait, which spins and yields first.
class Signal {
public:
    void set() {
        count_.fetch_add(1, std::memory_order_seq_cst);
        if (waiters_.load(std::memory_order_seq_cst) > 0) futex(FUTEX_WAKE_PRIVATE, INT_MAX);
    }
    void waitFor(int n) {
        for (;;) {
            int c = count_.load(std::memory_order_acquire);
            while (c >= n)
                if (count_.compare_exchange_weak(c, c - n, std::memory_order_acquire)) return;
            waiters_.fetch_add(1, std::memory_order_seq_cst);
            // Sleeps only while the count is still what was read: a set() in between fails the wait.
            futex(FUTEX_WAIT_PRIVATE, c);
            waiters_.fetch_sub(1, std::memory_order_relaxed);
        }
    }

private:
    void futex(int op, int value) {
        ::syscall(SYS_futex, reinterpret_cast<int*>(&count_), op, value, nullptr, nullptr, 0);
    }
    std::atomic<int> count_{0};
    std::atomic<int> waiters_{0};
};

}  // namespace zr::bench
