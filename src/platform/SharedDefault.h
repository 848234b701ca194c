// A process-wide default object that can be replaced: what the platform's
// shared instances (+defaultManager, +standardUserDefaults, the keychain)
// are, made replaceable so that tests and the simulator can install their own.
#pragma once

#include <memory>
#include <mutex>
#include <utility>

namespace zr::platform {

template <class T>
class SharedDefault {
public:
    /// The current object; made with `make()` on first use (or after take()).
    template <class Make>
    std::shared_ptr<T> get(Make&& make) {
        std::lock_guard lock(mutex_);
        if (!value_) value_ = make();
        return value_;
    }
    void set(std::shared_ptr<T> value) {
        std::lock_guard lock(mutex_);
        value_ = std::move(value);
    }
    /// Removes and returns the current object (null when there is none).
    std::shared_ptr<T> take() {
        std::lock_guard lock(mutex_);
        return std::exchange(value_, nullptr);
    }

private:
    std::mutex mutex_;
    std::shared_ptr<T> value_;  // guarded by mutex_
};

}  // namespace zr::platform
