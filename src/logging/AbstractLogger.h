// The common base of the loggers: their own serial queue and their formatter.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "logging/Logger.h"
#include "platform/Dispatch.h"

namespace zr {

/// Owns the logger's serial queue (named by `loggerName`) and its formatter.
/// Formatter changes keep their order with the messages logged before them:
/// from outside the logger's queue they go through the facade's logging queue.
class AbstractLogger : public Logger, public std::enable_shared_from_this<AbstractLogger> {
public:
    /// `loggerName` names the queue; subclasses pass theirs.
    explicit AbstractLogger(std::string loggerName = "AbstractLogger");
    ~AbstractLogger() override;

    void logMessage(const std::shared_ptr<const LogMessage>& logMessage) override;
    std::shared_ptr<LogFormatter> logFormatter() override;
    void setLogFormatter(std::shared_ptr<LogFormatter> formatter) override;
    std::shared_ptr<platform::DispatchQueue> loggerQueue() override { return loggerQueue_; }
    std::optional<std::string> loggerName() override { return loggerName_; }

protected:
    /// Whether the calling thread runs a block of this logger's queue.
    bool isOnLoggerQueue() const { return loggerQueue_->isCurrent(); }
    /// The formatter as the logger's own work reads it.
    std::shared_ptr<LogFormatter> currentFormatter() const;
    /// The text to write for a message: its own text, or the formatter's
    /// result (nothing when the formatter drops it).
    std::optional<std::string> textForMessage(const LogMessage& logMessage) const;

    /// Runs `work` now when called on this logger's queue; otherwise queues it
    /// on the logging queue (so it keeps its order with earlier messages),
    /// from where it runs on this logger's queue.
    void runSettingChange(std::function<void()> work);

private:
    const std::string loggerName_;
    const std::shared_ptr<platform::DispatchQueue> loggerQueue_;
    mutable std::mutex formatterMutex_;
    std::shared_ptr<LogFormatter> formatter_;  // guarded by formatterMutex_
};

}  // namespace zr
