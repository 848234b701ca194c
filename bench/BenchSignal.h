// A counting signal a benchmark thread waits on (spinning would flatter every contender).
#pragma once

#include <condition_variable>
#include <mutex>

namespace zr::bench {

class Signal {
public:
    // Notified once the lock is released: a waiter woken while the setter still holds it
    // would only block again on the lock (two more thread switches, each a chance for
    // another thread to take the processor on a busy machine).
    void set() {
        {
            std::lock_guard g(m_);
            ++count_;
        }
        cv_.notify_one();
    }
    void waitFor(long n) {
        std::unique_lock lk(m_);
        cv_.wait(lk, [&] { return count_ >= n; });
        count_ -= n;
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    long count_ = 0;
};

}  // namespace zr::bench
