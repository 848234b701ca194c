/*
 * Appends each message as a line to the current log file and rolls to a new file once a size or
 * age limit is reached. The file is chosen and opened lazily: currentLogFileHandle asks
 * currentLogFileInfo, which takes up the newest unarchived file or creates one. Rolling only
 * archives the file and forgets it, so the next message opens its successor. Single messages,
 * batches and chunks share writeOut and the same size check. Setting changes and the age timer run
 * on the logger's queue, like the messages, so the file state has no lock.
 */
#include "logging/FileLogger.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "logging/Console.h"
#include "logging/Log.h"
#include "logging/LogFileManagerDefault.h"
#include "logging/LogTime.h"
#include "platform/NoDestructor.h"

namespace zr {

std::optional<std::string> LogFileFormatterDefault::formatLogMessage(const LogMessage& message) {
    char timestamp[logging::kTimestampLength + 1];
    std::size_t n = logging::formatTimestamp(message.timestamp, '/', timestamp);
    std::string text;
    // Two spaces join the parts; the extra byte leaves room for the line break logMessage adds.
    text.reserve(n + 2 + message.logMsg.size() + 1);
    text.append(timestamp, n).append("  ").append(message.logMsg);
    return text;
}

FileLogger::FileLogger() : FileLogger(std::make_shared<LogFileManagerDefault>()) {}

FileLogger::FileLogger(std::shared_ptr<LogFileManager> logFileManager)
    : AbstractLogger("zorvo.logging.fileLogger"), logFileManager_(std::move(logFileManager)) {
    // No shared_ptr owns the object yet, so the formatter is stored directly instead of being
    // queued.
    setLogFormatter(std::make_shared<LogFileFormatterDefault>());
}

FileLogger::~FileLogger() {
    if (rollingTimer_) rollingTimer_->cancel();
    // The file is closed but not archived, so a later logger can go on appending to it while it is
    // within the limits.
    closeFile();
}

std::uint64_t FileLogger::maximumFileSize() {
    // Setting changes pass through the logging queue, which waits for each to finish on the
    // logger's queue; an empty block there is enough to see them.
    if (!isOnLoggerQueue() && !Log::isInsideLogging()) Log::loggingQueue()->sync([] {});
    return maximumFileSize_.load();
}

void FileLogger::setMaximumFileSize(std::uint64_t size) {
    runSettingChange([this, size] {
        maximumFileSize_ = size;
        // A maximum lowered to or below the bytes already in the open file rolls it now, without
        // waiting for a message.
        maybeRollLogFileDueToSize();
    });
}

double FileLogger::rollingFrequency() {
    if (!isOnLoggerQueue() && !Log::isInsideLogging()) Log::loggingQueue()->sync([] {});
    return rollingFrequency_.load();
}

void FileLogger::setRollingFrequency(double seconds) {
    runSettingChange([this, seconds] {
        rollingFrequency_ = seconds;
        maybeRollLogFileDueToAge();
    });
}

void FileLogger::rollLogFile() {
    runSettingChange([this] { rollLogFileNow(); });
}

std::shared_ptr<LogFileInfo> FileLogger::currentLogFileInfo() {
    if (currentLogFileInfo_) return currentLogFileInfo_;
    auto infos = logFileManager_->sortedLogFileInfos();
    if (!infos.empty()) {
        auto& newest = infos.front();
        if (!newest->isArchived()) {
            // Both limits are strict: with a maximum of 1000, a file of exactly 1000 bytes is
            // archived here and a new one created below.
            if (newest->fileSize() < maximumFileSize_.load() && newest->age() < rollingFrequency_.load()) {
                currentLogFileInfo_ = newest;
            } else {
                newest->setIsArchived(true);
                logFileManager_->didArchiveLogFile(newest->filePath());
            }
        }
    }
    if (!currentLogFileInfo_) {
        // The file is born now: its age counts on the program's clock from here.
        if (auto path = logFileManager_->createNewLogFile())
            currentLogFileInfo_ = std::make_shared<LogFileInfo>(*path, logging::currentDate());
    }
    return currentLogFileInfo_;
}

int FileLogger::currentLogFileHandle() {
    if (fd_ >= 0) return fd_;
    auto info = currentLogFileInfo();
    if (!info) return -1;
    // There is no O_CREAT, as currentLogFileInfo has already chosen or created the file; a missing
    // one fails here. O_NOFOLLOW also refuses a path that ends in a symbolic link.
    fd_ = ::open(info->filePath().c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC);
    if (fd_ < 0) {
        logging::consoleMessage("FileLogger: Error opening log file %s: %s", info->filePath().c_str(),
                                std::strerror(errno));
        // The file is gone or unusable: the next message chooses or creates
        // another one instead of failing on this one for ever.
        currentLogFileInfo_.reset();
        return -1;
    }
    // A file taken up again already holds lines, and they must count towards the maximum size.
    off_t end = ::lseek(fd_, 0, SEEK_END);
    offset_ = end > 0 ? static_cast<std::uint64_t>(end) : 0;
    scheduleTimerToRollLogFileDueToAge();
    return fd_;
}

// A short write goes on with the remaining bytes and an interrupted one is repeated; any other
// failure gives up the rest of the text. offset_ grows only by what was really written, so it can
// stand for the file size in the roll checks.
void FileLogger::writeOut(const char* p, std::size_t left) {
    while (fd_ >= 0 && left > 0) {
        ssize_t n = ::write(fd_, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        p += n;
        left -= static_cast<std::size_t>(n);
        offset_ += static_cast<std::uint64_t>(n);
    }
}

void FileLogger::logMessage(const std::shared_ptr<const LogMessage>& message) {
    auto text = textForMessage(*message);
    if (!text) return;
    if (text->empty() || text->back() != '\n') text->push_back('\n');
    if (currentLogFileHandle() >= 0) writeOut(text->data(), text->size());
    maybeRollLogFileDueToSize();
}

namespace {

/// Appends the default formatter's line without its line break.
void appendDefaultLine(std::string& buffer, platform::Date timestamp, std::string_view text) {
    // Has to give the same text as LogFileFormatterDefault::formatLogMessage, which single
    // messages use; change the two together.
    char stamp[logging::kTimestampLength + 1];
    std::size_t n = logging::formatTimestamp(timestamp, '/', stamp);
    buffer.append(stamp, n).append("  ").append(text);
}

}  // namespace

// Gathers lines in one buffer so that a batch needs few writes. appendLine returns false, having
// added nothing, to skip a line. For example, at offset 900 with a maximum of 1000 and lines of 60
// bytes, the second line brings the sum to 1020: both are written, the file rolls, and the third
// line starts the next file.
template <class AppendLine>
void FileLogger::writeLines(std::size_t count, AppendLine appendLine) {
    std::string& buffer = writeBuffer_;
    buffer.clear();
    for (std::size_t i = 0; i < count; ++i) {
        // Asked for each line because a roll inside the loop closes the file. The buffer is empty
        // whenever a new file is needed, so no line meant for the old file is lost; a line that
        // finds no file is dropped.
        if (currentLogFileHandle() < 0) {
            maybeRollLogFileDueToSize();
            continue;
        }
        const std::size_t lineStart = buffer.size();
        if (!appendLine(i, buffer)) continue;
        // The size test comes first: for an empty line, back() would see the break of the line
        // before, or read an empty buffer.
        if (buffer.size() == lineStart || buffer.back() != '\n') buffer.push_back('\n');
        // The file rolls after the line that reaches the maximum size, as it
        // does for a single message.
        if (offset_ + buffer.size() >= maximumFileSize_.load()) {
            writeOut(buffer.data(), buffer.size());
            buffer.clear();
            maybeRollLogFileDueToSize();
        }
    }
    writeOut(buffer.data(), buffer.size());
    buffer.clear();
    // The buffer is kept between batches for its storage, but one that grew past 1048576 bytes is
    // not held on to.
    if (buffer.capacity() > (1u << 20)) buffer.shrink_to_fit();
}

void FileLogger::logMessages(const std::vector<std::shared_ptr<const LogMessage>>& messages) {
    // The formatter is read once per batch; the default one writes straight
    // into the buffer, without a string per line.
    auto formatter = currentFormatter();
    auto* defaultFormatter = dynamic_cast<LogFileFormatterDefault*>(formatter.get());
    writeLines(messages.size(), [&](std::size_t i, std::string& buffer) {
        const LogMessage& message = *messages[i];
        if (defaultFormatter) {
            appendDefaultLine(buffer, message.timestamp, message.logMsg);
        } else if (formatter) {
            auto text = formatter->formatLogMessage(message);
            if (!text) return false;
            buffer.append(*text);
        } else {
            buffer.append(message.logMsg);
        }
        return true;
    });
}

void FileLogger::logMessageChunk(const LogMessageChunk& chunk) {
    // The default formatter needs only the time and the text: no records.
    auto formatter = currentFormatter();
    // The cast also gives null when no formatter is set; logMessages then writes the bare text.
    if (!dynamic_cast<LogFileFormatterDefault*>(formatter.get())) {
        logMessages(chunk.records());
        return;
    }
    const auto& lines = chunk.lines();
    writeLines(lines.size(), [&](std::size_t i, std::string& buffer) {
        appendDefaultLine(buffer, lines[i].timestamp, lines[i].text);
        return true;
    });
}

void FileLogger::maybeRollLogFileDueToSize() {
    // With no open file the size counts as 0, so only a maximum of 0 rolls.
    std::uint64_t offset = fd_ >= 0 ? offset_ : 0;
    if (offset >= maximumFileSize_.load()) rollLogFileNow();
}

void FileLogger::maybeRollLogFileDueToAge() {
    double age = currentLogFileInfo_ ? currentLogFileInfo_->age() : 0;
    // The age is checked again when the timer fires, so a firing that comes too early just sets a
    // new timer.
    if (age < rollingFrequency_.load()) {
        scheduleTimerToRollLogFileDueToAge();
    } else {
        rollLogFileNow();
    }
}

void FileLogger::scheduleTimerToRollLogFileDueToAge() {
    if (rollingTimer_) {
        rollingTimer_->cancel();
        rollingTimer_.reset();
    }
    if (!currentLogFileInfo_) return;
    double frequency = rollingFrequency_.load();
    auto created = currentLogFileInfo_->creationDate();
    // What is left of the file's life: created at 1000 s with a frequency of 86400, at 50000 s it
    // has 37400 s to go. An overdue file gives a negative delay, which becomes 0 below.
    double delay =
        created ? created->secondsSinceReferenceDate + frequency - logging::currentDate().secondsSinceReferenceDate
                : frequency;
    rollingTimer_ = platform::DispatchSource::makeTimerSource(loggerQueue());
    std::weak_ptr<AbstractLogger> weak = weak_from_this();
    rollingTimer_->setEventHandler([weak] {
        if (auto self = weak.lock()) static_cast<FileLogger&>(*self).maybeRollLogFileDueToAge();
    });
    rollingTimer_->setTimer(platform::DispatchTime::afterSeconds(delay > 0 ? delay : 0));
    rollingTimer_->resume();
}

namespace {

void syncAndClose(int fd) {
    ::fsync(fd);
    ::close(fd);
}

/// Rolled files reach the disk on a queue of their own: waiting there for the
/// disk (milliseconds, more on a busy disk) would hold up every message behind
/// the roll, while the lines are already written and readable. A few files at
/// most wait for it; beyond that the logger syncs in place, so a logger that
/// rolls very often cannot pile up open descriptors.
class RolledFileSyncer {
public:
    void syncAndCloseLater(int fd) {
        // The place is taken before the test, so two threads cannot both get the last one.
        // fetch_add returns the old count: with 8 waiting, the ninth caller gets 8, gives its
        // place back and syncs the file itself.
        if (waiting_.fetch_add(1, std::memory_order_relaxed) >= kMaximumWaiting) {
            waiting_.fetch_sub(1, std::memory_order_relaxed);
            syncAndClose(fd);
            return;
        }
        queue_->async([this, fd] {
            syncAndClose(fd);
            waiting_.fetch_sub(1, std::memory_order_relaxed);
        });
    }

private:
    static constexpr int kMaximumWaiting = 8;
    const std::shared_ptr<platform::DispatchQueue> queue_ =
        platform::DispatchQueue::create("zorvo.logging.fileLogger.sync");
    std::atomic<int> waiting_{0};
};

RolledFileSyncer& rolledFileSyncer() {
    static platform::NoDestructor<RolledFileSyncer> syncer;  // its queue may run while the process ends
    return *syncer;
}

}  // namespace

void FileLogger::closeFile() {
    if (fd_ < 0) return;
    syncAndClose(fd_);
    fd_ = -1;
    offset_ = 0;
}

void FileLogger::rollLogFileNow() {
    if (fd_ >= 0) {
        rolledFileSyncer().syncAndCloseLater(fd_);
        // The syncer owns the descriptor from here and closes it; forgetting it prevents a second
        // close and makes the next message open a file.
        fd_ = -1;
        offset_ = 0;
    }
    if (rollingTimer_) {
        rollingTimer_->cancel();
        rollingTimer_.reset();
    }
    // Before the first message there is no current file, and a requested roll archives nothing.
    if (!currentLogFileInfo_) return;
    // The archived mark is what stops currentLogFileInfo from taking up this file again.
    currentLogFileInfo_->setIsArchived(true);
    logFileManager_->didRollAndArchiveLogFile(currentLogFileInfo_->filePath());
    currentLogFileInfo_.reset();
}

}  // namespace zr
