// Helpers for the platform tests: waiting for other threads without sleeping.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

#include "common/RunawayBound.h"

namespace zr::platform::testing {

/// A record of events from any thread that a test can wait on (real time, bounded).
template <class T>
class Recorder {
public:
    void add(T v) {
        // Notify under the lock: the waiter may destroy the recorder as soon as it sees the item.
        std::lock_guard g(m_);
        items_.push_back(std::move(v));
        cv_.notify_all();
    }
    std::vector<T> items() const {
        std::lock_guard g(m_);
        return items_;
    }
    std::size_t size() const {
        std::lock_guard g(m_);
        return items_.size();
    }
    /// Waits until at least n items are recorded (at most `seconds` of real time; by default
    /// only a runaway ends the wait).
    bool waitFor(std::size_t n, double seconds = zr::testing::kRunawaySeconds) const {
        std::unique_lock lk(m_);
        return cv_.wait_for(lk, std::chrono::duration<double>(seconds), [&] { return items_.size() >= n; });
    }

private:
    mutable std::mutex m_;
    mutable std::condition_variable cv_;
    std::vector<T> items_;
};

}  // namespace zr::platform::testing
