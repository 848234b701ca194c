#include "logging/AbstractLogger.h"

#include "logging/Log.h"

namespace zr {

AbstractLogger::AbstractLogger(std::string loggerName)
    : loggerName_(std::move(loggerName)), loggerQueue_(platform::DispatchQueue::create(loggerName_)) {
    // Timers on this queue count as logging work too.
    Log::markLoggingQueue(loggerQueue_);
}

AbstractLogger::~AbstractLogger() = default;

void AbstractLogger::logMessage(const std::shared_ptr<const LogMessage>&) {}

std::shared_ptr<LogFormatter> AbstractLogger::currentFormatter() const {
    std::lock_guard lock(formatterMutex_);
    return formatter_;
}

std::shared_ptr<LogFormatter> AbstractLogger::logFormatter() {
    // Outside the machinery the read waits for the logging queue, so that it
    // sees a change this thread asked for before. Inside, waiting could wait
    // for itself; the value at hand is returned.
    if (!isOnLoggerQueue() && !Log::isInsideLogging()) Log::loggingQueue()->sync([] {});
    return currentFormatter();
}

void AbstractLogger::setLogFormatter(std::shared_ptr<LogFormatter> formatter) {
    std::weak_ptr<AbstractLogger> weak = weak_from_this();
    auto store = [this, formatter = std::move(formatter)] {
        std::lock_guard lock(formatterMutex_);
        if (formatter_ != formatter) formatter_ = formatter;
    };
    if (isOnLoggerQueue() || weak.expired()) {
        store();
        return;
    }
    Log::enqueueOnLoggingQueue([weak, store] {
        if (auto self = weak.lock()) store();
    });
}

void AbstractLogger::runSettingChange(std::function<void()> work) {
    std::weak_ptr<AbstractLogger> weak = weak_from_this();
    if (isOnLoggerQueue() || weak.expired()) {
        work();
        return;
    }
    Log::enqueueOnLoggingQueue([weak, work = std::move(work)] {
        if (auto self = weak.lock()) self->loggerQueue_->sync(work);
    });
}

std::optional<std::string> AbstractLogger::textForMessage(const LogMessage& logMessage) const {
    if (auto formatter = currentFormatter()) return formatter->formatLogMessage(logMessage);
    return logMessage.logMsg;
}

}  // namespace zr
