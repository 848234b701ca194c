// A logger for tests: records what it receives, in order, with its name.
#pragma once

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "logging/AbstractLogger.h"
#include "common/RunawayBound.h"

namespace zr::test {

/// Shared between loggers that write into one journal, so that tests see
/// the order across loggers.
struct Journal {
    std::mutex mutex;
    std::vector<std::string> entries;

    void add(std::string entry) {
        std::lock_guard lock(mutex);
        entries.push_back(std::move(entry));
    }
    std::vector<std::string> snapshot() {
        std::lock_guard lock(mutex);
        return entries;
    }
};

/// Records "<name>:<text>" for each message and "<name>:flush" for each flush.
/// When `hold` is set, the first message waits until `release()`.
class RecordingLogger : public AbstractLogger {
public:
    RecordingLogger(std::string name, std::shared_ptr<Journal> journal)
        : AbstractLogger("test." + name), name_(std::move(name)), journal_(std::move(journal)) {}

    void logMessage(const std::shared_ptr<const LogMessage>& message) override {
        {
            std::unique_lock lock(gateMutex_);
            if (holdFirst_) {
                holdFirst_ = false;
                holding_ = true;
                gateCv_.notify_all();
                gateCv_.wait(lock, [this] { return !holding_; });
            }
        }
        auto text = textForMessage(*message);
        if (text) journal_->add(name_ + ":" + *text);
    }
    void flush() override { journal_->add(name_ + ":flush"); }
    void didAddLogger() override { journal_->add(name_ + ":added"); }
    void willRemoveLogger() override { journal_->add(name_ + ":removing"); }

    void holdFirstMessage() {
        std::lock_guard lock(gateMutex_);
        holdFirst_ = true;
    }
    /// Waits until the logger holds a message (bounded only against a runaway).
    bool waitUntilHolding() {
        std::unique_lock lock(gateMutex_);
        return gateCv_.wait_for(lock, std::chrono::duration<double>(testing::kRunawaySeconds),
                                [this] { return holding_; });
    }
    void release() {
        std::lock_guard lock(gateMutex_);
        holding_ = false;
        gateCv_.notify_all();
    }

private:
    const std::string name_;
    const std::shared_ptr<Journal> journal_;
    std::mutex gateMutex_;
    std::condition_variable gateCv_;
    bool holdFirst_ = false;
    bool holding_ = false;
};

}  // namespace zr::test
