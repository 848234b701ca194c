// What a logger and a log formatter are to the logging facade.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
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

/// The messages of one hand-out, in the order they were logged. Their times
/// and texts are at hand; their records are made when a logger first asks for
/// them, so that a logger that writes only the time and the text costs no
/// record per message.
class LogMessageChunk {
public:
    struct Line {
        platform::Date timestamp;
        std::string_view text;
    };
    virtual ~LogMessageChunk() = default;
    /// Valid for the duration of the logger's call.
    virtual const std::vector<Line>& lines() const = 0;
    /// The records of the same messages, made on the first call; loggers may
    /// call it from their queues at the same time, and keep the records.
    virtual const std::vector<std::shared_ptr<const LogMessage>>& records() const = 0;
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
    /// What the facade calls with each hand-out; by default logMessages with
    /// the chunk's records. A logger that needs no more than the times and
    /// texts overrides it.
    virtual void logMessageChunk(const LogMessageChunk& chunk) { logMessages(chunk.records()); }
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
