// The process-wide logging facade.
//
// A caller hands the facade one formatted message with a level, a flag, a
// context number and its source position; the facade stamps it with the time
// and the calling thread, queues it on the serial logging queue
// "zorvo.logging", and hands it, in queue order, to every attached logger on
// the logger's own serial queue. At most 1000 messages are between callers and
// loggers, each counting as one whatever its length: a caller that finds none
// of the 1000 permits left waits until a message has been handed to every
// logger, which gives its permit back.
//
// Levels, flags and contexts are plain numbers to the facade. This program's
// callers use the flags 1 (error), 2 (warning) and 4 (info), level masks of
// those flags, and log errors synchronously, the rest asynchronously.
//
// Calls made from inside the logging machinery (the logging queue, or any
// attached logger's queue, including a logger's timers) never wait for that
// machinery, since it could be waiting for them: a synchronous log becomes
// asynchronous and does not wait for a permit, a flush is queued instead of
// waited for, and a setting read returns the current value at once.
//
// Thread safety: every operation may be called from any thread.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "logging/LogMessage.h"
#include "logging/Logger.h"
#include "platform/Dispatch.h"

namespace zr {

struct LogMessageBatch;
struct LogEntryHeader;

/// A class with its own log level, as the per-class registry knows it.
struct LogClass {
    std::string name;
    std::function<int()> fileLogLevel;
    std::function<void(int)> setClassLogLevel;
};

class Log {
public:
    Log() = delete;

    /// The serial logging queue; loggers serialise their settings on it.
    /// Messages reach it in batches: work that must run in order with the
    /// messages logged before and after it is queued with enqueueOnLoggingQueue.
    static std::shared_ptr<platform::DispatchQueue> loggingQueue();
    /// Queues `work` on the logging queue after every message logged before
    /// this call and before every message logged after it.
    static void enqueueOnLoggingQueue(platform::DispatchBlock work);

    /// The application is about to end: flushes.
    static void applicationWillTerminate();

    /// Attaches a logger (asynchronously, in order with messages). A logger
    /// already attached is not attached again; null is ignored.
    static void addLogger(std::shared_ptr<Logger> logger);
    /// Detaches a logger; its willRemoveLogger runs even when it is not attached.
    static void removeLogger(std::shared_ptr<Logger> logger);
    static void removeAllLoggers();

    /// Takes a permit (waiting while none is left) and hands the message to
    /// the loggers, queued or waited for.
    static void queueLogMessageAsynchronously(std::shared_ptr<LogMessage> logMessage, bool asynchronously);

    /// Builds the text from a printf format (a null format does nothing) and
    /// queues a new message.
    static void logLevelFlagContextFileFunctionLineFormat(bool asynchronous, int level, int flag, int context,
                                                          const char* file, const char* function, int line,
                                                          const char* format, ...)
        __attribute__((format(printf, 8, 9)));

    /// Returns once every message queued before has been handed to every
    /// logger and every logger has flushed.
    static void flushLog();

    /// Whether the calling thread is running work of the logging queue or of
    /// an attached logger's queue (where waiting for the facade would wait for
    /// itself).
    static bool isInsideLogging();
    /// Marks `queue` as part of the logging machinery (see isInsideLogging).
    static void markLoggingQueue(const std::shared_ptr<platform::DispatchQueue>& queue);

    // Per-class levels. Classes are registered explicitly.
    static void registerClass(LogClass logClass);
    /// True when the class has both level operations.
    static bool isRegisteredClass(const LogClass& logClass);
    static std::vector<LogClass> registeredClasses();
    static std::vector<std::string> registeredClassNames();
    /// The class's level, or -1 when it is not registered.
    static int logLevelForClass(const LogClass& logClass);
    static int logLevelForClassWithName(const std::string& name);
    static void setLogLevelForClass(int level, const LogClass& logClass);
    static void setLogLevelForClassWithName(int level, const std::string& name);

    /// The number of processors the facade plans for (hand-out is sequential
    /// below 2). Tests may set it; 0 restores the machine's count.
    static int processorCount();
    static void setProcessorCountForTesting(int count);
    /// The limit on messages between callers and loggers: the permits, one
    /// per message whatever its length, given back once the message has been
    /// handed to every logger.
    static constexpr long kMaximumQueuedMessages = 1000;

private:
    static void lt_addLogger(const std::shared_ptr<Logger>& logger);
    static void lt_removeLogger(const std::shared_ptr<Logger>& logger);
    static void lt_removeAllLoggers();
    static void lt_log(const LogMessageChunk& chunk);
    static void lt_flush();
    /// Hands the messages of a batch to the loggers, taking those that arrive
    /// meanwhile too, until the batch is empty.
    static void drainBatch(LogMessageBatch& batch);
    /// Takes a permit (as queueLogMessageAsynchronously) and adds a message
    /// to the open batch: the header and text, or (with `record`) the record.
    static void queueEntry(const LogEntryHeader& header, std::string_view text, std::shared_ptr<LogMessage> record,
                           bool asynchronously);
};

}  // namespace zr
