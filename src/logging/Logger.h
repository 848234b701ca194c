// What a logger and a log formatter are to the logging facade.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "logging/LogMessage.h"
#include "platform/Dispatch.h"

namespace zr {

/// Turns a message into the text a logger writes.
class LogFormatter {
public:
    virtual ~LogFormatter() = default;
    /// The text to write, or nothing to drop the message.
    virtual std::optional<std::string> formatLogMessage(const LogMessage& logMessage) = 0;
};

/// A destination of log messages. The facade makes every call into a logger
/// on the logger's own serial queue, one call at a time, messages in the order
/// they were logged.
class Logger {
public:
    virtual ~Logger() = default;

    virtual void logMessage(const std::shared_ptr<const LogMessage>& logMessage) = 0;
    /// Several messages at once, in order: the facade hands over whatever
    /// accumulated since the last hand-out. A logger that can write them in
    /// one go (one system call instead of one per message) overrides it.
    virtual void logMessages(const std::vector<std::shared_ptr<const LogMessage>>& logMessages) {
        for (const auto& message : logMessages) logMessage(message);
    }
    virtual std::shared_ptr<LogFormatter> logFormatter() = 0;
    virtual void setLogFormatter(std::shared_ptr<LogFormatter> formatter) = 0;

    /// After the logger joined the facade's list.
    virtual void didAddLogger() {}
    /// Before it leaves the list.
    virtual void willRemoveLogger() {}
    /// Writes out anything buffered.
    virtual void flush() {}
    /// The serial queue the logger wants its calls on; null lets the facade
    /// make one named by `loggerName`.
    virtual std::shared_ptr<platform::DispatchQueue> loggerQueue() { return nullptr; }
    virtual std::optional<std::string> loggerName() { return std::nullopt; }
};

}  // namespace zr
