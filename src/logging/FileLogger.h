// The file logger: one line per message in the current log file, rolled by size and by age.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "logging/AbstractLogger.h"
#include "logging/LogFileInfo.h"
#include "logging/LogFileManager.h"
#include "platform/Dispatch.h"

namespace zr {

/// The file logger's default formatter: "yyyy/MM/dd HH:mm:ss:SSS" (local
/// time), two blanks, the message text.
class LogFileFormatterDefault final : public LogFormatter {
public:
    std::optional<std::string> formatLogMessage(const LogMessage& logMessage) override;
};

/// Writes each message as one line to the current log file, which it keeps
/// open between messages. The file is rolled (closed and marked archived) when
/// a write takes it to `maximumFileSize` or beyond, and when it reaches
/// `rollingFrequency` seconds of age: a one-shot timer source on the logger's
/// own queue, on the platform clock, watches the age. The next message then
/// starts a new file. A new logger continues the newest file when it is not
/// archived and still small and young enough.
///
/// File state is touched only on the logger's queue (messages, timer,
/// setting changes); the settings may be read and written from any thread.
class FileLogger final : public AbstractLogger {
public:
    /// A logger on a default log file manager (Documents/Logs).
    FileLogger();
    explicit FileLogger(std::shared_ptr<LogFileManager> logFileManager);
    ~FileLogger() override;

    static constexpr std::uint64_t kDefaultMaximumFileSize = 1048576;
    static constexpr double kDefaultRollingFrequency = 86400;

    std::uint64_t maximumFileSize();
    /// A size below the current file's rolls at once; 0 rolls after every message.
    void setMaximumFileSize(std::uint64_t size);
    double rollingFrequency();
    /// An age above the new frequency rolls at once; otherwise the timer is
    /// rearmed for the new moment.
    void setRollingFrequency(double seconds);

    /// Rolls the current file (asynchronously, after the messages logged before).
    void rollLogFile();

    const std::shared_ptr<LogFileManager>& logFileManager() const { return logFileManager_; }

    void logMessage(const std::shared_ptr<const LogMessage>& logMessage) override;
    /// Writes the messages' lines with one system call (more when the file
    /// rolls in between).
    void logMessages(const std::vector<std::shared_ptr<const LogMessage>>& logMessages) override;
    /// With the default formatter, writes the lines from the messages' times
    /// and texts (no records), in one system call as above.
    void logMessageChunk(const LogMessageChunk& chunk) override;

    // The steps below run on the logger's queue only.
    /// The file being written, chosen or created when there is none.
    std::shared_ptr<LogFileInfo> currentLogFileInfo();
    /// The open descriptor of the current file (opened when needed), or -1.
    int currentLogFileHandle();
    void rollLogFileNow();
    void maybeRollLogFileDueToSize();
    void maybeRollLogFileDueToAge();
    void scheduleTimerToRollLogFileDueToAge();

private:
    void closeFile();

    const std::shared_ptr<LogFileManager> logFileManager_;
    std::atomic<std::uint64_t> maximumFileSize_{kDefaultMaximumFileSize};
    std::atomic<double> rollingFrequency_{kDefaultRollingFrequency};

    // On the logger's queue only.
    std::shared_ptr<LogFileInfo> currentLogFileInfo_;
    /// Writes the lines that `appendLine(i, buffer)` appends for i below
    /// `count` (false: no line), each ended by a line break, rolling by size.
    template <class AppendLine>
    void writeLines(std::size_t count, AppendLine appendLine);
    /// Writes `bytes` at the end of the open file, counting them.
    void writeOut(const char* bytes, std::size_t size);

    std::string writeBuffer_;  // the lines of a batch not yet written; logger queue only
    int fd_ = -1;
    std::uint64_t offset_ = 0;  // the handle's offset: bytes in the file
    std::shared_ptr<platform::DispatchSource> rollingTimer_;
};

}  // namespace zr
