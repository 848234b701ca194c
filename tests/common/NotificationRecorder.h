// Records the notifications of the names it is given that are posted on the default center while
// it lives, in order; its observers go with it, also when a test fails.
#pragma once

#include <algorithm>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "common/RunawayBound.h"
#include "platform/NotificationCenter.h"
#include "platform/RunLoop.h"

namespace zr::testing {

class NotificationRecorder {
public:
    explicit NotificationRecorder(std::initializer_list<std::string> names) {
        for (const auto& name : names)
            platform::NotificationCenter::defaultCenter().addObserver(
                token_, name, {}, [this](const platform::Notification& n) { posted_.push_back(n); });
    }
    ~NotificationRecorder() { platform::NotificationCenter::defaultCenter().removeObserver(token_); }
    NotificationRecorder(const NotificationRecorder&) = delete;
    NotificationRecorder& operator=(const NotificationRecorder&) = delete;

    /// Every notification so far, with its object and user info.
    const std::vector<platform::Notification>& posted() const { return posted_; }
    /// The names posted so far, in order.
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& n : posted_) out.push_back(n.name);
        return out;
    }
    int count(const std::string& name) const {
        return static_cast<int>(
            std::count_if(posted_.begin(), posted_.end(), [&](const auto& n) { return n.name == name; }));
    }
    /// Runs the main run loop until `name` has been posted `times` times in all (bounded only
    /// against a runaway).
    bool waitFor(const std::string& name, int times = 1, double seconds = kRunawaySeconds) {
        return platform::RunLoop::main().runUntil([&] { return count(name) >= times; }, seconds);
    }
    void clear() { posted_.clear(); }

private:
    std::shared_ptr<int> token_ = std::make_shared<int>(0);
    std::vector<platform::Notification> posted_;
};

}  // namespace zr::testing
